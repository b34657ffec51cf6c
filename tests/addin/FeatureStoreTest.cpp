// The feature store in the part file: the layout it writes, what it makes of odd or damaged
// storages, the ids it hands out, and the reading and writing that the host's load and save
// events drive for a part document.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"

#include "addin/Feature.h"
#include "addin/FeatureStore.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsText.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace addintest {
namespace {

using cxplat::ComPtr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kOpenRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

std::string le32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// The bytes of a surface stream: length, then text.
std::string surfaceBytes(const std::string& text) { return le32(static_cast<uint32_t>(text.size())) + text; }

const std::string& gridText()
{
    static const std::string text = modelText(*gridSurface(1, 1));
    return text;
}

ComPtr<IStorage> newRoot()
{
    ComPtr<IStorage> root;
    EXPECT_EQ(cxplat::createPartStorage(root), S_OK);
    return root;
}

void putStream(IStorage* storage, const wchar_t* name, const std::string& bytes)
{
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, stream.put()), S_OK) << cxplat::toUtf8(name);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
}

ComPtr<IStorage> putStorage(IStorage* parent, const wchar_t* name)
{
    ComPtr<IStorage> storage;
    EXPECT_EQ(parent->CreateStorage(name, kCreate, 0, 0, storage.put()), S_OK) << cxplat::toUtf8(name);
    return storage;
}

// A feature storage holding one readable surface stream.
void putFeature(IStorage* parent, const wchar_t* name)
{
    const ComPtr<IStorage> feature = putStorage(parent, name);
    putStream(feature.get(), L"cxSurface_1", surfaceBytes(gridText()));
}

ComPtr<IStorage> openStorage(IStorage* parent, const wchar_t* name)
{
    ComPtr<IStorage> storage;
    EXPECT_EQ(parent->OpenStorage(name, nullptr, kOpenRead, nullptr, 0, storage.put()), S_OK) << cxplat::toUtf8(name);
    return storage;
}

std::optional<std::string> streamBytes(IStorage* storage, const wchar_t* name)
{
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, kOpenRead, 0, stream.put())))
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

std::vector<std::wstring> elementNames(IStorage* storage)
{
    ComPtr<IEnumSTATSTG> enumerator;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, enumerator.put()), S_OK);
    std::vector<std::wstring> names;
    STATSTG stat;
    ULONG fetched = 0;
    while (enumerator && enumerator->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        names.emplace_back(stat.pwcsName);
        std::free(stat.pwcsName);
    }
    return names;
}

// Surfaces per record.
std::map<uint32_t, std::size_t> surfaceCounts(const cxFeatureStore& store)
{
    std::map<uint32_t, std::size_t> counts;
    for (const auto& [id, record] : store.mFeatures)
        counts[id] = record->mSurfaces.size();
    return counts;
}

TEST(FeatureStoreFile, WritesMainAndOneStreamPerNonEmptySurfaceAndReadsThemBack)
{
    cxFeatureStore store;
    store.AddFeature(1, gridSurface(2, 2));
    store.AddFeature(1, std::make_unique<cx4::CorvexSurface>()); // empty: not written
    store.AddFeature(4, gridSurface(1, 1));
    store.AddFeature(0, gridSurface(1, 1));                       // no feature has id 0
    store.AddFeature(5, nullptr);
    ASSERT_EQ(surfaceCounts(store), (std::map<uint32_t, std::size_t>{{1, 2}, {4, 1}}));

    const ComPtr<IStorage> root = newRoot();
    store.Save(root.get());
    EXPECT_THAT(elementNames(root.get()), ElementsAre(L"_Main", L"cxFeature_1", L"cxFeature_4"));
    EXPECT_EQ(streamBytes(root.get(), L"_Main"), le32(1) + le32(2));
    {
        const ComPtr<IStorage> first = openStorage(root.get(), L"cxFeature_1");
        EXPECT_THAT(elementNames(first.get()), ElementsAre(L"cxSurface_1"));
        EXPECT_EQ(streamBytes(first.get(), L"cxSurface_1"), surfaceBytes(modelText(*gridSurface(2, 2))));
    }

    cxFeatureStore read;
    read.Load(root.get());
    EXPECT_EQ(read.mVersion, 1u);
    ASSERT_EQ(surfaceCounts(read), (std::map<uint32_t, std::size_t>{{1, 1}, {4, 1}}));
    EXPECT_EQ(modelText(*read.FindFeature(1)->FirstSurface()), modelText(*gridSurface(2, 2)));
    EXPECT_EQ(modelText(*read.FindFeature(4)->FirstSurface()), gridText());
    EXPECT_EQ(read.FindFeature(2), nullptr);
}

struct OddStorage {
    const char* what;
    std::function<void(IStorage*)> build;
    std::map<uint32_t, std::size_t> surfaces;
    uint32_t version = cxFeatureStore::kCurrentVersion;
};

TEST(FeatureStoreFile, OddAndDamagedStoragesReadWhatCanBeRead)
{
    const std::string main = le32(1) + le32(1);
    const OddStorage cases[] = {
        {"a later version",
         [&](IStorage* s) {
             putStream(s, L"_Main", le32(2) + le32(1));
             putFeature(s, L"cxFeature_1");
         },
         {{1, 1}},
         cxFeatureStore::kUnknownVersion},
        {"no _Main", [&](IStorage* s) { putFeature(s, L"cxFeature_3"); }, {}},
        {"feature id 0",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             putFeature(s, L"cxFeature_0");
         },
         {}},
        {"a short _Main",
         [&](IStorage* s) {
             putStream(s, L"_Main", "\x01");
             putFeature(s, L"cxFeature_2");
         },
         {{2, 1}}},
        {"lengths beyond the stream, short lengths and texts that do not parse",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_1");
             putStream(feature.get(), L"cxSurface_1", le32(0xFFFFFFFFu) + "#CX0200\n");
             putStream(feature.get(), L"cxSurface_2", le32(uint32_t(gridText().size()) + 1) + gridText());
             putStream(feature.get(), L"cxSurface_3", std::string("\x10\x00", 2));
             putStream(feature.get(), L"cxSurface_4", surfaceBytes("not a model"));
             putStream(feature.get(), L"cxSurface_5", surfaceBytes("#CX0101\n"));
             putStream(feature.get(), L"cxSurface_6", surfaceBytes(gridText()));
         },
         {{1, 1}}},
        {"names that scan and names that do not",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_2x");
             putStream(feature.get(), L"cxSurface_9", surfaceBytes(gridText()));
             putStream(feature.get(), L"cxSurfaceX", surfaceBytes(gridText()));
             putStorage(feature.get(), L"cxSurface_1");
             putFeature(s, L"cxFeature_-1");
             putFeature(s, L"cxFeature_ 5");
             putFeature(s, L"cxFeature_99999999999");
             putFeature(s, L"cxFeature_");
             putFeature(s, L"CXFEATURE_6");
             putStream(s, L"cxFeature_7", surfaceBytes(gridText()));
         },
         {{2, 1}, {5, 1}, {0xFFFFFFFFu, 1}}},
    };
    for (const OddStorage& odd : cases) {
        SCOPED_TRACE(odd.what);
        const ComPtr<IStorage> root = newRoot();
        odd.build(root.get());
        cxFeatureStore store;
        store.Load(root.get());
        EXPECT_EQ(surfaceCounts(store), odd.surfaces);
        EXPECT_EQ(store.mVersion, odd.version);

        // A store read from a later version never writes.
        const ComPtr<IStorage> saved = newRoot();
        store.Save(saved.get());
        if (odd.version == cxFeatureStore::kUnknownVersion)
            EXPECT_THAT(elementNames(saved.get()), IsEmpty());
        else
            EXPECT_EQ(streamBytes(saved.get(), L"_Main"), le32(odd.version) + le32(uint32_t(odd.surfaces.size())));
    }
}

TEST(FeatureStoreFile, OnlyTheFirst512ElementsOfAStorageAreRead)
{
    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"_Main", le32(1) + le32(512));
    for (int id = 1; id <= 512; ++id)
        putFeature(root.get(), (L"cxFeature_" + std::to_wstring(id)).c_str());
    cxFeatureStore store;
    store.Load(root.get());
    // "_Main" is one of the 512 elements; names run shortest first.
    EXPECT_EQ(store.mFeatures.size(), 511u);
    EXPECT_NE(store.FindFeature(511), nullptr);
    EXPECT_EQ(store.FindFeature(512), nullptr);
}

TEST(FeatureStoreFile, SurfaceStreamsRefuseWhatCannotBeWrittenOrRead)
{
    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"s", "");
    ComPtr<IStream> readOnly;
    ASSERT_EQ(root->OpenStream(L"s", nullptr, kOpenRead, 0, readOnly.put()), S_OK);
    const auto surface = gridSurface(1, 1);
    EXPECT_EQ(WriteSurfaceStream(readOnly.get(), surface.get()), E_FAIL);
    EXPECT_EQ(WriteSurfaceStream(readOnly.get(), nullptr), E_FAIL);
    EXPECT_EQ(ReadSurfaceStream(readOnly.get()), nullptr) << "an empty stream";
    EXPECT_EQ(ReadSurfaceStream(nullptr), nullptr);
    readOnly.reset();

    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(L"t", kCreate, 0, 0, stream.put()), S_OK);
    EXPECT_EQ(WriteSurfaceStream(stream.get(), surface.get()), S_OK);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    const auto read = ReadSurfaceStream(stream.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(modelText(*read), gridText());
}

// A surface that parses but is not sound is dropped like one that does not parse, and the
// check's sentences go to the debugger output; the feature keeps its sound surfaces.
TEST(FeatureStoreFile, SurfacesThatFailTheValidityCheckAreDropped)
{
    std::string unsound = gridText();
    const std::string degree = "degree 3\n";
    const std::size_t at = unsound.find(degree);
    ASSERT_NE(at, std::string::npos);
    unsound.replace(at, degree.size(), "degree 2\n");

    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"_Main", le32(1) + le32(1));
    {
        const ComPtr<IStorage> feature = putStorage(root.get(), L"cxFeature_3");
        putStream(feature.get(), L"cxSurface_1", surfaceBytes(unsound));
        putStream(feature.get(), L"cxSurface_2", surfaceBytes(gridText()));
    }

    cxtest::DebugCapture debug;
    cxFeatureStore store;
    store.Load(root.get());
    ASSERT_NE(store.FindFeature(3), nullptr);
    EXPECT_EQ(store.FindFeature(3)->mSurfaces.size(), 1u);
    EXPECT_EQ(modelText(*store.FindFeature(3)->FirstSurface()), gridText());
    std::string said;
    for (const std::string& text : debug.texts())
        said += text;
    EXPECT_NE(said.find("fails the validity check"), std::string::npos) << said;
    EXPECT_NE(said.find("Surface has degree of 2, which is not presently legal.\n"), std::string::npos) << said;
}

TEST(FeatureStoreIds, NewIdsComeAfterEveryRecordAndNeverZero)
{
    struct IdCase {
        std::vector<uint32_t> records;
        uint32_t lastId;
        uint32_t expected;
    };
    const IdCase cases[] = {
        {{}, 0, 1},
        {{1, 5}, 0, 6},     // records read from a file, none handed out yet
        {{1}, 9, 10},       // handed out beyond the records
        {{0xFFFFFFFFu, 1, 2}, 0, 3}, // past the largest id: the lowest free one
    };
    for (const IdCase& c : cases) {
        cxFeatureStore store;
        for (const uint32_t id : c.records)
            store.AddFeature(id, gridSurface(1, 1));
        store.mLastId = c.lastId;
        EXPECT_EQ(store.NextFeatureId(), c.expected);
        EXPECT_EQ(store.mLastId, c.expected);
    }
}

// Part files through the simulated host.
class FeatureStorageTest : public AddinFixture {
protected:
    cxSwPartDoc* partDocOf(cxplat::HostModelDoc* document)
    {
        cxSwAddin* addin = cxSwAddin::Instance();
        return addin ? addin->FindPartDoc(document) : nullptr;
    }

    // A host part file whose add-in storage fill writes.
    std::filesystem::path partFileWith(const std::string& name, const std::function<void(IStorage*)>& fill)
    {
        const std::filesystem::path path = files.file(name);
        cxplat::HostModelDoc* part = startHost().newPart();
        EXPECT_EQ(host->saveDocument(*part, path), S_OK);
        host->closeDocument(*part);
        ComPtr<IStorage> root;
        EXPECT_EQ(cxplat::loadPartStorage(path, root), S_OK);
        fill(putStorage(root.get(), L"CorvexAddinStorage").get());
        EXPECT_EQ(cxplat::savePartStorage(root.get(), path), S_OK);
        return path;
    }

    // The add-in storage of a part file, kept open by root.
    ComPtr<IStorage> addinStorageIn(const std::filesystem::path& path, ComPtr<IStorage>& root)
    {
        EXPECT_EQ(cxplat::loadPartStorage(path, root), S_OK);
        return root ? openStorage(root.get(), L"CorvexAddinStorage") : nullptr;
    }

    cxtest::TempDirectory files;
};

TEST_F(FeatureStorageTest, ASavedPartReadsItsSurfacesBackOnce)
{
    cxtest::DebugCapture debug;
    ASSERT_EQ(connect(), S_OK);
    cxplat::HostModelDoc* part = host->newPart();
    cxSwPartDoc* partDoc = partDocOf(part);
    ASSERT_NE(partDoc, nullptr);
    const uint32_t id = partDoc->mStore.NextFeatureId();
    ASSERT_EQ(id, 1u);
    partDoc->mStore.AddFeature(id, gridSurface());
    const std::string text = modelText(*gridSurface());

    const std::filesystem::path path = files.file("part.prt");
    ASSERT_EQ(host->saveDocument(*part, path), S_OK);
    {
        ComPtr<IStorage> root;
        const ComPtr<IStorage> storage = addinStorageIn(path, root);
        ASSERT_TRUE(storage);
        EXPECT_THAT(elementNames(storage.get()), ElementsAre(L"_Main", L"cxFeature_1"));
        EXPECT_EQ(streamBytes(storage.get(), L"_Main"), le32(1) + le32(1));
        const ComPtr<IStorage> feature = openStorage(storage.get(), L"cxFeature_1");
        EXPECT_THAT(elementNames(feature.get()), ElementsAre(L"cxSurface_1"));
        EXPECT_EQ(streamBytes(feature.get(), L"cxSurface_1"), surfaceBytes(text));
    }
    host->closeDocument(*part);

    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    cxSwPartDoc* reopened = partDocOf(opened);
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->storageLoaded());
    // The host's load event after the add-in's own reading adds nothing.
    host->firePartEvent(*opened, cxplat::kPartEventLoadStorage);
    ASSERT_EQ(surfaceCounts(reopened->mStore), (std::map<uint32_t, std::size_t>{{1, 1}}));
    EXPECT_EQ(modelText(*reopened->mStore.FindFeature(1)->FirstSurface()), text);
    EXPECT_EQ(reopened->mStore.NextFeatureId(), 2u) << "id 1 belongs to the record read";

    // Saved again: still one stream, not a second copy.
    const std::filesystem::path again = files.file("again.prt");
    ASSERT_EQ(host->saveDocument(*opened, again), S_OK);
    ComPtr<IStorage> root;
    const ComPtr<IStorage> storage = addinStorageIn(again, root);
    ASSERT_TRUE(storage);
    EXPECT_THAT(elementNames(openStorage(storage.get(), L"cxFeature_1").get()), ElementsAre(L"cxSurface_1"));
    EXPECT_EQ(debug.count(), 0u) << (debug.count() ? debug.texts()[0] : "");
}

TEST_F(FeatureStorageTest, AFileOfALaterVersionIsReadAndItsStorageKept)
{
    const std::string main = le32(2) + le32(1);
    const std::filesystem::path path = partFileWith("later.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", main);
        putFeature(storage, L"cxFeature_1");
    });
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);
    EXPECT_EQ(partDoc->mStore.mVersion, cxFeatureStore::kUnknownVersion);
    EXPECT_EQ(surfaceCounts(partDoc->mStore), (std::map<uint32_t, std::size_t>{{1, 1}}));

    const std::filesystem::path saved = files.file("saved.prt");
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    ComPtr<IStorage> root;
    const ComPtr<IStorage> storage = addinStorageIn(saved, root);
    ASSERT_TRUE(storage);
    EXPECT_EQ(streamBytes(storage.get(), L"_Main"), main);
    EXPECT_EQ(streamBytes(openStorage(storage.get(), L"cxFeature_1").get(), L"cxSurface_1"), surfaceBytes(gridText()));
}

TEST_F(FeatureStorageTest, APartOpenBeforeTheAddinConnectedKeepsItsSurfacesWhenSaved)
{
    const std::filesystem::path path = partFileWith("early.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", le32(1) + le32(1));
        putFeature(storage, L"cxFeature_3");
    });
    ASSERT_EQ(startHost().openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    ASSERT_EQ(connect(), S_OK);
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);
    EXPECT_FALSE(partDoc->storageLoaded()) << "attached at connection without reading";

    const std::filesystem::path saved = files.file("saved.prt");
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    EXPECT_EQ(surfaceCounts(partDoc->mStore), (std::map<uint32_t, std::size_t>{{3, 1}}));
    ComPtr<IStorage> root;
    const ComPtr<IStorage> storage = addinStorageIn(saved, root);
    ASSERT_TRUE(storage);
    EXPECT_EQ(streamBytes(openStorage(storage.get(), L"cxFeature_3").get(), L"cxSurface_1"), surfaceBytes(gridText()));
}

} // namespace
} // namespace addintest
