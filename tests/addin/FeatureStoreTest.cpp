// The feature store in the part file: the layout it writes, what it makes of odd or damaged
// storages, the ids it hands out, and the reading and writing that the host's load and save
// events drive for a part document.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"

#include "addin/AddinFiles.h"
#include "addin/Feature.h"
#include "addin/FeatureStore.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsText.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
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
using ::testing::UnorderedElementsAre;

// STGM_CREATE replaces an element of the same name instead of failing, and structured storage
// requires exclusive sharing for elements inside a storage.
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kOpenRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

// Least significant byte first, shifted out by hand so that the result does not depend on the
// machine's byte order: le32(512) is 00 02 00 00.
std::string le32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// The bytes of a surface stream: length, then text.
std::string surfaceBytes(const std::string& text) { return le32(static_cast<uint32_t>(text.size())) + text; }

// Made once on first use and shared, so what the tests put into a storage and what they compare
// with it come from the same string.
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

// A fatal assertion here ends this function, not the calling test. The stream is released on
// return, which matters because exclusive sharing does not let the same stream be opened a second
// time meanwhile.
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

// An element that cannot be opened as a stream gives no value, while an empty stream gives an
// empty string, so a test can tell the two apart.
std::optional<std::string> streamBytes(IStorage* storage, const wchar_t* name)
{
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, kOpenRead, 0, stream.put())))
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    ULONG read = 0;
    // Read may deliver less than a full buffer, so just the bytes reported are appended; the loop
    // ends at a count of 0 or at an error.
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
    // A record whose surface list is empty shows up with 0; it is not left out, so the expected
    // maps below also tell whether a record was made at all.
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
    // Record 1 counts two surfaces although one is empty: emptiness matters when saving, not when
    // adding. Id 0 and the null surface added nothing.
    ASSERT_EQ(surfaceCounts(store), (std::map<uint32_t, std::size_t>{{1, 2}, {4, 1}}));

    const ComPtr<IStorage> root = newRoot();
    store.Save(root.get());
    EXPECT_THAT(elementNames(root.get()), ElementsAre(L"_Main", L"cxFeature_1", L"cxFeature_4"));
    // _Main holds the version and then the number of features, 4 bytes each: 01 00 00 00 02 00 00
    // 00.
    EXPECT_EQ(streamBytes(root.get(), L"_Main"), le32(1) + le32(2));
    {
        // The inner scope releases this storage before Load opens it again, as exclusive sharing
        // demands.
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

// Every element below a storage by path ("a/b"), streams with their bytes, storages as
// "<storage>"; with root, "_Main" too.
std::map<std::wstring, std::string> treeOf(IStorage* storage, bool withMain = true, const std::wstring& at = L"")
{
    // at is empty at the root and ends in a slash below it, so withMain has an effect at the root
    // alone. A stream in a feature gets a key such as cxFeature_1/cxSurface_1.
    std::map<std::wstring, std::string> tree;
    ComPtr<IEnumSTATSTG> enumerator;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, enumerator.put()), S_OK);
    STATSTG stat;
    ULONG fetched = 0;
    while (enumerator && enumerator->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        const std::wstring name = stat.pwcsName;
        std::free(stat.pwcsName);
        if (at.empty() && !withMain && name == L"_Main")
            continue;
        const std::wstring path = at + name;
        if (stat.type == STGTY_STORAGE) {
            tree[path] = "<storage>";
            const ComPtr<IStorage> inner = openStorage(storage, name.c_str());
            if (inner)
                tree.merge(treeOf(inner.get(), true, path + L"/"));
        } else {
            tree[path] = streamBytes(storage, name.c_str()).value_or("<unreadable>");
        }
    }
    return tree;
}

// The text of a surface without elements holding one line of a type no build reads.
std::string emptyWithUnreadLines()
{
    cx4::CorvexSurface surface;
    // isEmpty is true although the 4000000q line is held, so a save that skips empty surfaces
    // without looking further would lose that line.
    EXPECT_TRUE(surface.readFromString("#CX0200\ntol 1e-05\nver 1\n4000000q 1\n"));
    EXPECT_TRUE(surface.isEmpty());
    return modelText(surface);
}

// One case: build fills a new storage, surfaces gives the expected number of surfaces per record
// id after loading, and version the state the store should end in. version also chooses which of
// the two save checks the loop makes.
struct OddStorage {
    const char* what;
    std::function<void(IStorage*)> build;
    std::map<uint32_t, std::size_t> surfaces;
    // A store that would not write every element back whole reads as a later version and
    // never writes; any other writes back every element it found, "_Main" aside.
    uint32_t version = cxFeatureStore::kCurrentVersion;
};

TEST(FeatureStoreFile, OddAndDamagedStoragesReadWhatCanBeReadAndKeepTheRest)
{
    // The count of 1 is used even where it does not match the storages beside it. Reading goes by
    // the elements found: the last case yields three records from a count of 1.
    const std::string main = le32(1) + le32(1);
    const OddStorage cases[] = {
        {"a later version",
         [&](IStorage* s) {
             // Version 2 is later than the current 1. The feature can be read all the same, but
             // the store is marked unknown and so will not write.
             putStream(s, L"_Main", le32(2) + le32(1));
             putFeature(s, L"cxFeature_1");
         },
         {{1, 1}},
         cxFeatureStore::kUnknownVersion},
        {"no _Main", [&](IStorage* s) { putFeature(s, L"cxFeature_3"); }, {}, cxFeatureStore::kUnknownVersion},
        {"a storage named _Main",
         [&](IStorage* s) {
             // A storage cannot be read as the _Main stream, so the outcome is the same as without
             // _Main: no record is made and nothing is written.
             putStorage(s, L"_Main");
             putFeature(s, L"cxFeature_3");
         },
         {},
         cxFeatureStore::kUnknownVersion},
        {"nothing at all", [&](IStorage*) {}, {}},
        {"a stream where a feature storage should be",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             putFeature(s, L"cxFeature_1");
             // The name is a feature's but the element is a stream. Feature 1 is still read;
             // number 7 would not be put back as it was, so the whole store gives up writing.
             putStream(s, L"cxFeature_7", surfaceBytes(gridText()));
         },
         {{1, 1}},
         cxFeatureStore::kUnknownVersion},
        {"a storage where a surface stream should be",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_2");
             putStream(feature.get(), L"cxSurface_2", surfaceBytes(gridText()));
             putStorage(feature.get(), L"cxSurface_1");
         },
         {{2, 1}},
         cxFeatureStore::kUnknownVersion},
        {"two storages of one id",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             putFeature(s, L"cxFeature_2");
             // 02 and 2 scan to the same id, so both surfaces land in record 2. One record cannot
             // be written back under two storage names, hence no writing.
             putFeature(s, L"cxFeature_02");
         },
         {{2, 2}},
         cxFeatureStore::kUnknownVersion},
        {"bytes after the surface text",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_1");
             // The length covers the grid text, so the surface is read; the four bytes after it
             // would be lost in a rewrite, which rules out writing.
             putStream(feature.get(), L"cxSurface_1", surfaceBytes(gridText()) + "more");
         },
         {{1, 1}},
         cxFeatureStore::kUnknownVersion},
        {"feature id 0",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             // Id 0 makes no record, but the storage is still written back as it was found, so
             // this store stays writable.
             putFeature(s, L"cxFeature_0");
         },
         {}},
        {"an empty surface that carries lines of an unread type",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_3");
             putStream(feature.get(), L"cxSurface_1", surfaceBytes(emptyWithUnreadLines()));
         },
         {{3, 1}}},
        {"a short _Main",
         [&](IStorage* s) {
             // One byte of the eight is there, too few for a version. The store then counts as
             // current, feature 2 is read, and the save writes a full _Main of eight bytes.
             putStream(s, L"_Main", "\x01");
             putFeature(s, L"cxFeature_2");
         },
         {{2, 1}}},
        {"lengths beyond the stream, short lengths and texts that do not parse",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_1");
             // The length must be checked against what the stream holds: here it claims 4294967295
             // bytes and 8 follow. The next stream is wrong by a single byte, and the one after is
             // shorter than the length field itself.
             putStream(feature.get(), L"cxSurface_1", le32(0xFFFFFFFFu) + "#CX0200\n");
             putStream(feature.get(), L"cxSurface_2", le32(uint32_t(gridText().size()) + 1) + gridText());
             putStream(feature.get(), L"cxSurface_3", std::string("\x10\x00", 2));
             putStream(feature.get(), L"cxSurface_4", surfaceBytes("not a model"));
             putStream(feature.get(), L"cxSurface_5", surfaceBytes("#CX0102\n"));
             // The one stream of the seven that is read. The comparison at the end of the loop
             // wants the other six back unchanged under their own names.
             putStream(feature.get(), L"cxSurface_6", surfaceBytes(gridText()));
             putStream(feature.get(), L"cxSurface_7", "");
             // A feature whose only surface is not read keeps its storage.
             const ComPtr<IStorage> unread = putStorage(s, L"cxFeature_4");
             putStream(unread.get(), L"cxSurface_1", surfaceBytes("#CX0101\n"));
         },
         {{1, 1}}},
        {"names that scan and names that do not, and storages of a later version",
         [&](IStorage* s) {
             putStream(s, L"_Main", main);
             // The number is scanned from the front and the rest of the name ignored, so 2x means
             // id 2. The storage is nevertheless written back under its full name, cxHistory and
             // cxSurfaceX included.
             const ComPtr<IStorage> feature = putStorage(s, L"cxFeature_2x");
             putStream(feature.get(), L"cxSurface_9", surfaceBytes(gridText()));
             putStream(feature.get(), L"cxSurfaceX", surfaceBytes(gridText()));
             putStream(feature.get(), L"cxHistory", std::string("\x00\x01\x02", 3));
             // -1 scans and wraps to 0xFFFFFFFF, and the blank in the next name is skipped, giving
             // id 5. The number after that does not fit in 32 bits and makes no record; nor do a
             // missing number or capital letters.
             putFeature(s, L"cxFeature_-1");
             putFeature(s, L"cxFeature_ 5");
             putFeature(s, L"cxFeature_99999999999");
             putFeature(s, L"cxFeature_");
             putFeature(s, L"CXFEATURE_6");
             putStream(s, L"cxSettings", "later");
             const ComPtr<IStorage> nested = putStorage(s, L"cxSymmetry");
             // The temporary pointers to a and b live until the end of the statement, so both
             // storages stay open while the stream is written.
             putStream(putStorage(putStorage(nested.get(), L"a").get(), L"b").get(), L"c", "deep");
             putStorage(nested.get(), L"empty");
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

        const ComPtr<IStorage> saved = newRoot();
        store.Save(saved.get());
        // A store that cannot give back what it found writes not even _Main, and the target stays
        // empty.
        if (odd.version == cxFeatureStore::kUnknownVersion) {
            EXPECT_THAT(elementNames(saved.get()), IsEmpty());
            continue;
        }
        // The count is rewritten from the records, so it can differ from the one loaded, as in the
        // last case: 1 in, 3 out. This is why the tree comparison leaves _Main aside.
        EXPECT_EQ(streamBytes(saved.get(), L"_Main"), le32(odd.version) + le32(uint32_t(odd.surfaces.size())));
        EXPECT_EQ(treeOf(saved.get(), false), treeOf(root.get(), false));
    }
}

TEST(FeatureStoreFile, NewSurfacesAndFeaturesTakeNamesThatAreFree)
{
    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"_Main", le32(1) + le32(1));
    {
        const ComPtr<IStorage> feature = putStorage(root.get(), L"cxFeature_5");
        // An unread stream still occupies its name. A new surface that took cxSurface_1 would
        // overwrite it.
        putStream(feature.get(), L"cxSurface_1", surfaceBytes("#CX0102\n"));
        putStream(feature.get(), L"cxSurface_2", surfaceBytes(gridText()));
        putStorage(root.get(), L"CXFEATURE_9");
        const ComPtr<IStorage> unread = putStorage(root.get(), L"cxFeature_8");
        putStream(unread.get(), L"cxSurface_1", "garbage");
    }

    cxFeatureStore store;
    store.Load(root.get());
    ASSERT_TRUE(store.IsWritable());
    EXPECT_FALSE(store.ChangedSinceLoad());
    // Records 5 and 8 (one without a surface read) and a kept "CXFEATURE_9" hold 5, 8 and 9.
    EXPECT_EQ(store.NextFeatureId(), 10u);
    // Set to the largest id by hand: one more would wrap to 0, which is not an id, so the search
    // starts over and finds 1 free.
    store.mLastId = 0xFFFFFFFFu;
    EXPECT_EQ(store.NextFeatureId(), 1u);
    store.AddFeature(5, gridSurface(2, 2));
    store.AddFeature(10, gridSurface(2, 2));
    EXPECT_TRUE(store.ChangedSinceLoad());

    const ComPtr<IStorage> saved = newRoot();
    store.Save(saved.get());
    EXPECT_THAT(elementNames(saved.get()),
                UnorderedElementsAre(L"_Main", L"CXFEATURE_9", L"cxFeature_5", L"cxFeature_10", L"cxFeature_8"));
    // The count is of records 5 and 10; the storage of feature 8, with no surface read, is written
    // but not counted.
    EXPECT_EQ(streamBytes(saved.get(), L"_Main"), le32(1) + le32(2));
    const ComPtr<IStorage> five = openStorage(saved.get(), L"cxFeature_5");
    EXPECT_EQ(streamBytes(five.get(), L"cxSurface_1"), surfaceBytes("#CX0102\n"));
    EXPECT_EQ(streamBytes(five.get(), L"cxSurface_2"), surfaceBytes(gridText()));
    // Names 1 and 2 are held by the unread and the read stream, so the added surface takes 3.
    EXPECT_EQ(streamBytes(five.get(), L"cxSurface_3"), surfaceBytes(modelText(*gridSurface(2, 2))));
    EXPECT_THAT(elementNames(openStorage(saved.get(), L"cxFeature_10").get()), ElementsAre(L"cxSurface_1"));
    EXPECT_EQ(streamBytes(openStorage(saved.get(), L"cxFeature_8").get(), L"cxSurface_1"), "garbage");
}

TEST(FeatureStoreFile, ChangesSinceLoadingAreSeen)
{
    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"_Main", le32(1) + le32(1));
    putFeature(root.get(), L"cxFeature_1");
    cxFeatureStore store;
    store.Load(root.get());
    EXPECT_FALSE(store.ChangedSinceLoad());
    store.FindFeature(1)->FirstSurface()->touch();
    EXPECT_TRUE(store.ChangedSinceLoad());

    cxFeatureStore emptied;
    emptied.Load(root.get());
    // The record stays, with an empty list. No remaining surface could report a change, so the
    // store has to notice the missing one itself.
    emptied.FindFeature(1)->mSurfaces.clear();
    EXPECT_TRUE(emptied.ChangedSinceLoad()) << "a surface gone";

    cxFeatureStore fresh;
    EXPECT_FALSE(fresh.ChangedSinceLoad());
    fresh.AddFeature(fresh.NextFeatureId(), gridSurface(1, 1));
    EXPECT_TRUE(fresh.ChangedSinceLoad());
}

TEST(FeatureStoreFile, AnUnknownElementNestedTooDeepKeepsTheStorageUnwritten)
{
    // The limit itself and one beyond it, so a check that is off by one fails in one of the two
    // rounds.
    for (const uint32_t depth : {cxFeatureStore::kMaxKeptDepth, cxFeatureStore::kMaxKeptDepth + 1}) {
        const ComPtr<IStorage> root = newRoot();
        putStream(root.get(), L"_Main", le32(1) + le32(0));
        ComPtr<IStorage> at = putStorage(root.get(), L"later");
        // later is level 1 and the loop adds depth - 1 more, so the storages are nested exactly
        // depth deep, with a stream in the innermost.
        for (uint32_t level = 1; level < depth; ++level)
            at = putStorage(at.get(), L"x");
        putStream(at.get(), L"bytes", "deepest");
        at.reset();
        cxFeatureStore store;
        store.Load(root.get());
        EXPECT_EQ(store.IsWritable(), depth <= cxFeatureStore::kMaxKeptDepth) << depth;
        const ComPtr<IStorage> saved = newRoot();
        store.Save(saved.get());
        if (store.IsWritable())
            EXPECT_EQ(treeOf(saved.get(), false), treeOf(root.get(), false));
    }
}

TEST(FeatureStoreFile, OnlyTheFirst512ElementsOfAStorageAreRead)
{
    const ComPtr<IStorage> root = newRoot();
    putStream(root.get(), L"_Main", le32(1) + le32(512));
    // 512 features and _Main make 513 elements, one over the limit. cxFeature_512 comes last in
    // the order and is the one that is not looked at.
    for (int id = 1; id <= 512; ++id)
        putFeature(root.get(), (L"cxFeature_" + std::to_wstring(id)).c_str());
    cxFeatureStore store;
    store.Load(root.get());
    // "_Main" is one of the 512 elements; names run shortest first.
    EXPECT_EQ(store.mFeatures.size(), 511u);
    EXPECT_NE(store.FindFeature(511), nullptr);
    EXPECT_EQ(store.FindFeature(512), nullptr);
    // What was not looked at cannot be written back: the storage stays as it is.
    EXPECT_FALSE(store.IsWritable());

    // The counterpart: 511 features and _Main are exactly 512 elements, so the whole storage was
    // seen and may be written.
    const ComPtr<IStorage> full = newRoot();
    putStream(full.get(), L"_Main", le32(1) + le32(511));
    for (int id = 1; id <= 511; ++id)
        putFeature(full.get(), (L"cxFeature_" + std::to_wstring(id)).c_str());
    cxFeatureStore all;
    all.Load(full.get());
    EXPECT_EQ(all.mFeatures.size(), 511u);
    EXPECT_TRUE(all.IsWritable());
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
    // Writing left the position at the end of the stream; reading starts at the current position,
    // so it must go back to 0.
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    const auto read = ReadSurfaceStream(stream.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(modelText(*read), gridText());
}

// A surface that parses but is not sound is dropped like one that does not parse, and the
// check's sentences go to the debugger output; the feature keeps its sound surfaces.
TEST(FeatureStoreFile, SurfacesThatFailTheValidityCheckAreNotReadButKept)
{
    std::string unsound = gridText();
    const std::string degree = "degree 3\n";
    const std::size_t at = unsound.find(degree);
    ASSERT_NE(at, std::string::npos);
    // The replacement changes one digit and no length, so the text still parses and it is the
    // validity check that has to refuse it.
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
    // The pieces are joined first because a sentence may be spread over several outputs.
    for (const std::string& text : debug.texts())
        said += text;
    EXPECT_NE(said.find("fails the validity check"), std::string::npos) << said;
    EXPECT_NE(said.find("Surface has degree of 2, which is not presently legal.\n"), std::string::npos) << said;

    // Not read is not lost: the unsound stream goes back out as it came.
    const ComPtr<IStorage> saved = newRoot();
    store.Save(saved.get());
    EXPECT_EQ(treeOf(saved.get(), false), treeOf(root.get(), false));
}

TEST(FeatureStoreIds, NewIdsComeAfterEveryRecordAndNeverZero)
{
    struct IdCase {
        std::vector<uint32_t> records;
        uint32_t lastId;
        uint32_t expected;
    };
    // The new id is one more than the larger of the last id and the highest record: 1 and 5 with
    // last 0 give 6, 1 with last 9 gives 10. After 0xFFFFFFFF the sum would wrap to 0, so the
    // lowest free id is taken; with 1 and 2 in use that is 3.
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
        // The id is remembered when it is handed out, so a second call moves on even if no record
        // was added in between.
        EXPECT_EQ(store.mLastId, c.expected);
    }
}

// Part files through the simulated host.
class FeatureStorageTest : public AddinFixture {
protected:
    // Null when there is no add-in instance, so callers assert the result before they use it.
    cxSwPartDoc* partDocOf(cxplat::HostModelDoc* document)
    {
        cxSwAddin* addin = cxSwAddin::Instance();
        return addin ? addin->FindPartDoc(document) : nullptr;
    }

    // A host part file whose add-in storage fill writes.
    std::filesystem::path partFileWith(const std::string& name, const std::function<void(IStorage*)>& fill)
    {
        const std::filesystem::path path = files.file(name);
        // The tests call this before connect(), so the host writes a plain part file without the
        // add-in taking part. The add-in storage is then put in by rewriting the file, which the
        // host has closed by then.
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

    // The elements of the add-in storage of a part file.
    std::map<std::wstring, std::string> addinTreeOf(const std::filesystem::path& path)
    {
        ComPtr<IStorage> root;
        const ComPtr<IStorage> storage = addinStorageIn(path, root);
        return storage ? treeOf(storage.get()) : std::map<std::wstring, std::string>{};
    }

    // Texts of the message boxes shown so far.
    static std::vector<std::wstring> messageTexts()
    {
        std::vector<std::wstring> texts;
        for (const cxplat::MessageBoxRecord& box : cxplat::messageBoxLog())
            texts.push_back(box.text);
        return texts;
    }

    cxtest::TempDirectory files;
};

// An edit that changes the surface, made and committed by a transaction gone on return.
void changeSurface(cx4::CorvexSurface& surface)
{
    cx4::TopologyManip edit(surface);
    edit.setInterval(0, 2.0);
    edit.commitStep();
}

TEST_F(FeatureStorageTest, ASavedPartReadsItsSurfacesBackOnce)
{
    // Capturing starts before the add-in connects, so the count of 0 at the end covers connecting,
    // saving, loading and saving again.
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
        // This scope ends, and with it the hold on the file's storages, before the file is opened
        // again below.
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
    // Opening the file already read the storage. A second reading would append the same surface
    // again, giving 2 in record 1 and two streams in the next save.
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
    // The bytes still say version 2 in a file of a new name: the storage was carried over whole,
    // not rewritten as version 1.
    EXPECT_EQ(streamBytes(storage.get(), L"_Main"), main);
    EXPECT_EQ(streamBytes(openStorage(storage.get(), L"cxFeature_1").get(), L"cxSurface_1"), surfaceBytes(gridText()));
}

TEST_F(FeatureStorageTest, APartOpenBeforeTheAddinConnectedKeepsItsSurfacesWhenSaved)
{
    const std::filesystem::path path = partFileWith("early.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", le32(1) + le32(1));
        putFeature(storage, L"cxFeature_3");
    });
    // The host opens the file first, without the add-in, so the add-in meets the document when it
    // connects and not through an open event.
    ASSERT_EQ(startHost().openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    ASSERT_EQ(connect(), S_OK);
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);
    EXPECT_FALSE(partDoc->storageLoaded()) << "attached at connection without reading";

    const std::filesystem::path saved = files.file("saved.prt");
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    // The save itself has to load the store before it writes. Writing from the still empty store
    // would lose the surface of feature 3.
    EXPECT_EQ(surfaceCounts(partDoc->mStore), (std::map<uint32_t, std::size_t>{{3, 1}}));
    ComPtr<IStorage> root;
    const ComPtr<IStorage> storage = addinStorageIn(saved, root);
    ASSERT_TRUE(storage);
    EXPECT_EQ(streamBytes(openStorage(storage.get(), L"cxFeature_3").get(), L"cxSurface_1"), surfaceBytes(gridText()));
}

TEST_F(FeatureStorageTest, WhatTheAddinCannotReadComesBackByteForByteAndChangesAreTold)
{
    // A surface with lines of an extension type no build knows, in the placement the writer
    // gives them.
    std::string withLines = gridText();
    withLines.insert(withLines.rfind("\ntol ") + 1, "4000000q 3 1 4\n4000000q 1 5\n");
    std::string written;
    {
        // The text is passed through the reader and the writer once, so that written has the
        // writer's own layout and the byte comparison below does not fail over mere formatting.
        cx4::CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(withLines));
        surface.writeToString(written);
    }
    ASSERT_NE(written.find("4000000q 3 1 4\n4000000q 1 5\n"), std::string::npos) << written;
    const std::string oldFormat = "#CX0102\n0 0 0\n";

    const std::filesystem::path path = partFileWith("mixed.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", le32(1) + le32(2));
        {
            const ComPtr<IStorage> feature = putStorage(storage, L"cxFeature_1");
            putStream(feature.get(), L"cxSurface_1", surfaceBytes(gridText()));
            putStream(feature.get(), L"cxSurface_2", surfaceBytes(oldFormat));
        }
        const ComPtr<IStorage> feature = putStorage(storage, L"cxFeature_2");
        putStream(feature.get(), L"cxSurface_1", surfaceBytes(written));
    });
    const std::map<std::wstring, std::string> stored = addinTreeOf(path);
    ASSERT_EQ(stored.size(), 6u);

    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);
    ASSERT_EQ(surfaceCounts(partDoc->mStore), (std::map<uint32_t, std::size_t>{{1, 1}, {2, 1}}));

    cxtest::ConsoleCapture console;
    const std::filesystem::path saved = files.file("saved.prt");
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    // Equal down to the stream in the old format and the 4000000q lines, and with nothing lost
    // there is no message.
    EXPECT_EQ(addinTreeOf(saved), stored);
    EXPECT_THAT(messageTexts(), IsEmpty());

    // Changed, the surface loses the lines it carried for another build: the user hears of
    // it once, however often the part is saved.
    changeSurface(*partDoc->mStore.FindFeature(2)->FirstSurface());
    const std::filesystem::path changed = files.file("changed.prt");
    ASSERT_EQ(host->saveDocument(*opened, changed), S_OK);
    ASSERT_EQ(host->saveDocument(*opened, changed), S_OK);
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_THAT(cxplat::toUtf8(messageTexts()[0]), ::testing::HasSubstr("that data was not saved with them"));
    EXPECT_EQ(console.text(), cxplat::toUtf8(messageTexts()[0]) + "\n");

    std::map<std::wstring, std::string> expected = stored;
    // The one element that may differ from the file as it was; the old-format stream and feature 1
    // must still match byte for byte.
    expected[L"cxFeature_2/cxSurface_1"] = surfaceBytes(modelText(*partDoc->mStore.FindFeature(2)->FirstSurface()));
    EXPECT_EQ(addinTreeOf(changed), expected);
    EXPECT_EQ(expected[L"cxFeature_2/cxSurface_1"].find("4000000q"), std::string::npos);
}

TEST_F(FeatureStorageTest, ChangesToSurfacesOfALaterVersionAreToldOnceAndTheStorageKept)
{
    const std::filesystem::path path = partFileWith("later.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", le32(2) + le32(1));
        putFeature(storage, L"cxFeature_1");
        putStream(storage, L"cxSomethingNew", "new");
    });
    const std::map<std::wstring, std::string> stored = addinTreeOf(path);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);

    cxtest::ConsoleCapture console;
    const std::filesystem::path saved = files.file("saved.prt");
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    EXPECT_THAT(messageTexts(), IsEmpty()) << "nothing changed, nothing lost";

    changeSurface(*partDoc->mStore.FindFeature(1)->FirstSurface());
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    // A second, different change after the first message: it is not saved either, but the message
    // is not repeated for it.
    partDoc->mStore.AddFeature(partDoc->mStore.NextFeatureId(), gridSurface(1, 1));
    ASSERT_EQ(host->saveDocument(*opened, saved), S_OK);
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_THAT(cxplat::toUtf8(messageTexts()[0]), ::testing::HasSubstr("the changes made to them were not saved"));
    EXPECT_EQ(console.text(), cxplat::toUtf8(messageTexts()[0]) + "\n");
    // After three saves and two changes the storage is as it came, the unknown stream
    // cxSomethingNew included.
    EXPECT_EQ(addinTreeOf(saved), stored);
}

TEST_F(FeatureStorageTest, ALanguageFileWithoutTheTextStillTellsTheUser)
{
    // Cuts the language file down to one string, id 8001. The temporary stream closes at the end
    // of the statement, so the file is complete before connect() is called.
    std::ofstream(installation.path() / "lang" / "English" / "cxSwAddinResU.dll", std::ios::trunc)
        << "cxSwAddin strings 1\n8001 = Corvex Model Files (*.cxm)\n";
    const std::filesystem::path path = partFileWith("later.prt", [&](IStorage* storage) {
        putStream(storage, L"_Main", le32(2) + le32(1));
        putFeature(storage, L"cxFeature_1");
    });
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(LoadResourceString(8001), L"Corvex Model Files (*.cxm)");
    // The precondition: a missing text comes back empty, so the message checked below has to come
    // from somewhere else than the language file.
    ASSERT_EQ(LoadResourceString(8061), L"");
    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* opened = host->activeDocument();
    cxSwPartDoc* partDoc = partDocOf(opened);
    ASSERT_NE(partDoc, nullptr);
    changeSurface(*partDoc->mStore.FindFeature(1)->FirstSurface());
    cxtest::ConsoleCapture console;
    ASSERT_EQ(host->saveDocument(*opened, files.file("saved.prt")), S_OK);
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_THAT(cxplat::toUtf8(messageTexts()[0]), ::testing::HasSubstr("the changes made to them were not saved"));
}

} // namespace
} // namespace addintest
