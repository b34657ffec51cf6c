/*
 * Checks that a storage tree saved as a compound file reads back with the same names and bytes,
 * and that failed loads and saves return a specific code. partTree builds a sample in memory,
 * savePartStorage and loadPartStorage carry it through a temporary directory, and dump flattens a
 * tree into a map so that two trees compare with ==. The damage test saves one good file, then
 * loads cut or patched copies of it. The save tests also look at what is left in the directory.
 */
#include "platform/PartStorage.h"

#include "fixtures/FileSizeLimit.h"
#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using cxplat::ComPtr;

// Compound storages want their child elements opened exclusively, so both modes carry
// STGM_SHARE_EXCLUSIVE. STGM_CREATE replaces an element of the same name instead of failing.
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kOpenRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

std::string readFile(const std::filesystem::path& path)
{
    // A file that can't be opened reads as an empty string, so a missing file shows up as a failed
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next call opens it. Earlier contents are truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

void addStream(IStorage* storage, const wchar_t* name, const std::string& bytes)
{
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, stream.put()), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
}

// Uses EXPECT because gtest's fatal assertions compile only in functions returning void; on
// failure the caller still gets the pointer as it stands.
ComPtr<IStorage> addStorage(IStorage* storage, const wchar_t* name)
{
    ComPtr<IStorage> made;
    EXPECT_EQ(storage->CreateStorage(name, kCreate, 0, 0, made.put()), S_OK);
    return made;
}

// Lowest byte first, whatever the host's byte order: 0x7FFFFFF0 becomes F0 FF FF 7F.
std::string le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A part file's tree: the add-in's storage beside a few elements of the host's own, with
// an empty stream, an empty storage, a stream past the small-stream limit and names outside
// ASCII.
ComPtr<IStorage> partTree()
{
    ComPtr<IStorage> root;
    EXPECT_EQ(cxplat::createPartStorage(root), S_OK);
    const ComPtr<IStorage> addin = addStorage(root.get(), L"CorvexAddinStorage");
    addStream(addin.get(), L"_Main", le32(1) + le32(1));
    const std::string text = "#CX0200\nsurface text\n";
    // The text is 21 bytes, so the stream holds 15 00 00 00 and then the text, 25 bytes in all.
    // The temporary storage pointer lives until the whole call ends, so get() stays valid inside
    // addStream.
    addStream(addStorage(addin.get(), L"cxFeature_1").get(), L"cxSurface_1", le32(uint32_t(text.size())) + text);
    addStorage(addin.get(), L"cxFeature_2");
    std::string big(100000, '\0');
    // i * 31 alone repeats after 256 bytes, which would make all 512-byte blocks alike. Adding i /
    // 977, which reaches 102 at most, shifts the pattern along the stream, so blocks read back in
    // the wrong order change the contents.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + i / 977);
    addStream(root.get(), L"big", big);
    addStream(root.get(), L"empty", "");
    // The last character lies above U+FFFF and takes two UTF-16 units, so the name also tests
    // surrogate pairs.
    addStream(root.get(), L"Größe \u03a9 \U0001F600", "unicode");
    return root;
}

// The whole tree as path -> contents; storages end in '/' and hold nothing.
void dump(IStorage* storage, const std::wstring& prefix, std::map<std::wstring, std::string>& out)
{
    ComPtr<IEnumSTATSTG> enumerator;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, enumerator.put()), S_OK);
    STATSTG stat;
    while (enumerator->Next(1, &stat, nullptr) == S_OK) {
        // The enumerator hands over ownership of the name, so it is copied before being freed.
        const std::wstring name = stat.pwcsName;
        std::free(stat.pwcsName);
        if (stat.type == STGTY_STORAGE) {
            // Indexing alone inserts the key with an empty value, so an empty storage still counts
            // as an entry.
            out[prefix + name + L"/"];
            ComPtr<IStorage> child;
            ASSERT_EQ(storage->OpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, child.put()), S_OK);
            dump(child.get(), prefix + name + L"/", out);
        } else {
            ComPtr<IStream> child;
            ASSERT_EQ(storage->OpenStream(name.c_str(), nullptr, kOpenRead, 0, child.put()), S_OK);
            std::string bytes(stat.cbSize, '\0');
            ULONG read = 0;
            ASSERT_EQ(child->Read(bytes.data(), ULONG(bytes.size()), &read), S_OK);
            // A short read leaves a shorter value, which then differs from the expected contents.
            bytes.resize(read);
            out[prefix + name] = bytes;
        }
    }
}

std::map<std::wstring, std::string> dump(IStorage* storage)
{
    std::map<std::wstring, std::string> out;
    dump(storage, L"", out);
    return out;
}

// The 128-byte directory entry of an element in a saved file, found by its UTF-16 name.
std::size_t directoryEntryOf(const std::string& file, const std::u16string& name)
{
    std::string encoded;
    for (char16_t c : name)
        encoded += {char(c & 0xFF), char(c >> 8)};
    // The terminating zero unit keeps the search from stopping at a longer name that merely starts
    // with this one.
    encoded += std::string(2, '\0');
    const std::size_t at = file.find(encoded);
    EXPECT_NE(at, std::string::npos);
    // The name is the entry's first field, so a true hit falls on a multiple of 128; a chance
    // match in stream data probably would not.
    EXPECT_EQ(at % 128, 0u);
    return at;
}

TEST(StorageFile, SavedPartIsACompoundFileThatLoadsBackWhole)
{
    cxtest::TempDirectory dir;
    const ComPtr<IStorage> original = partTree();
    const auto expected = dump(original.get());
    // Three storages and five streams; the count guards against comparing two equally incomplete
    // dumps.
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_EQ(cxplat::savePartStorage(original.get(), dir.file("part.sldprt")), S_OK);
    EXPECT_EQ(readFile(dir.file("part.sldprt")).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");

    ComPtr<IStorage> loaded;
    ASSERT_EQ(cxplat::loadPartStorage(dir.file("part.sldprt"), loaded), S_OK);
    EXPECT_EQ(dump(loaded.get()), expected);

    // Saving a loaded part over its own file, then loading again, changes nothing.
    ComPtr<IStorage> addin;
    ASSERT_EQ(loaded->OpenStorage(L"CorvexAddinStorage", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0, addin.put()), S_OK);
    ASSERT_EQ(cxplat::savePartStorage(addin.get(), dir.file("addin.bin")), S_OK) << "any storage saves as a root";
    // The add-in storage is still open here, and the tree being saved came from the very file
    // being replaced.
    ASSERT_EQ(cxplat::savePartStorage(loaded.get(), dir.file("part.sldprt")), S_OK);
    ComPtr<IStorage> again;
    ASSERT_EQ(cxplat::loadPartStorage(dir.file("part.sldprt"), again), S_OK);
    EXPECT_EQ(dump(again.get()), expected);
    // The two are part.sldprt and addin.bin.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no partial file left";
}

TEST(StorageFile, MissingOrForeignFilesFailClearly)
{
    cxtest::TempDirectory dir;
    writeFile(dir.file("text.sldprt"), "just some text, long enough to hold a header of sorts......");
    writeFile(dir.file("empty.sldprt"), "");
    // An existing file that isn't a compound file, even one of zero bytes, has its own code,
    // distinct from the STG_E_DOCFILECORRUPT of a damaged one.
    const struct {
        const char* what;
        std::filesystem::path path;
        HRESULT expected;
    } cases[] = {
        {"missing", dir.file("missing.sldprt"), STG_E_FILENOTFOUND},
        {"a folder", dir.path(), STG_E_ACCESSDENIED},
        {"text", dir.file("text.sldprt"), STG_E_FILEALREADYEXISTS},
        {"empty", dir.file("empty.sldprt"), STG_E_FILEALREADYEXISTS},
    };
    for (const auto& c : cases) {
        ComPtr<IStorage> root = partTree(); // a failure must clear it
        EXPECT_EQ(cxplat::loadPartStorage(c.path, root), c.expected) << c.what;
        EXPECT_FALSE(root) << c.what;
    }
}

TEST(StorageFile, DamagedCompoundFilesFailAsCorruptRatherThanLoseElements)
{
    cxtest::TempDirectory dir;
    ASSERT_EQ(cxplat::savePartStorage(partTree().get(), dir.file("good.sldprt")), S_OK);
    const std::string good = readFile(dir.file("good.sldprt"));
    const std::size_t surface = directoryEntryOf(good, u"cxSurface_1");
    const std::size_t big = directoryEntryOf(good, u"big");
    const std::size_t rootEntry = directoryEntryOf(good, u"Root Entry");

    // Works on a copy and overwrites four bytes in place, so the length and the entry offsets
    // found above hold for each case.
    auto patched = [&](std::size_t at, uint32_t value) {
        std::string bytes = good;
        bytes.replace(at, 4, le32(value));
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header only", good.substr(0, 512)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"stream larger than the file", patched(surface + 0x78, 0x7FFFFFF0u)},
        {"big stream larger than the file", patched(big + 0x78, uint32_t(good.size()))},
        {"stream starting past the end", patched(big + 0x74, 0x00FFFFF0u)},
        {"root its own child", patched(rootEntry + 0x4C, 0)},
        {"directory in the wrong sector", patched(0x30, 0)},
        {"sector sizes absurd", patched(0x1E, 0x0040)},
    };
    for (const auto& c : cases) {
        writeFile(dir.file("bad.sldprt"), c.bytes);
        ComPtr<IStorage> root;
        EXPECT_EQ(cxplat::loadPartStorage(dir.file("bad.sldprt"), root), STG_E_DOCFILECORRUPT) << c.what;
        EXPECT_FALSE(root) << c.what;
    }
}

TEST(StorageFile, SaveFailsWhereNoFileCanBeWrittenAndKeepsThePreviousOne)
{
    cxtest::TempDirectory dir;
    const ComPtr<IStorage> root = partTree();
    EXPECT_EQ(cxplat::savePartStorage(root.get(), dir.file("no/such/folder/part.sldprt")), STG_E_PATHNOTFOUND);
    EXPECT_EQ(cxplat::savePartStorage(root.get(), dir.path()), STG_E_ACCESSDENIED);
    EXPECT_EQ(cxplat::savePartStorage(nullptr, dir.file("part.sldprt")), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(dir.file("part.sldprt")));

    // A save that fails part-way (the file may not grow past 4 KiB) leaves the previous file
    // as it was, and nothing beside it.
    writeFile(dir.file("part.sldprt"), "previous");
    // The big stream alone is 100,000 bytes, so the limit is bound to be hit. The callback returns
    // 0 only for STG_E_WRITEFAULT, so another error or a success fails the test too.
    const int status = cxtest::runWithFileSizeLimit(4096, [&] {
        return cxplat::savePartStorage(root.get(), dir.file("part.sldprt")) == STG_E_WRITEFAULT ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(dir.file("part.sldprt")), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Names a temporary file once had are nobody's business now: a folder there is left
    // alone and the save goes through.
    std::filesystem::create_directory(dir.file("part.sldprt.partial"));
    // The inner folder makes the outer one non-empty, so a plain remove could not clear it away.
    std::filesystem::create_directory(dir.file("part.sldprt.partial/inside"));
    EXPECT_EQ(cxplat::savePartStorage(root.get(), dir.file("part.sldprt")), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.file("part.sldprt.partial/inside")));
}

TEST(StorageFile, SaveWritesThroughALinkAndKeepsTheFileMode)
{
    cxtest::TempDirectory dir;
    const ComPtr<IStorage> root = partTree();
    writeFile(dir.file("real.sldprt"), "previous");
    // Owner-only access differs from the usual default for new files, so a replacement created
    // without copying the mode would show.
    ASSERT_EQ(::chmod(dir.file("real.sldprt").c_str(), 0600), 0);
    // A relative target resolves against the link's own directory, so the link leads to the real
    // file beside it.
    std::filesystem::create_symlink("real.sldprt", dir.file("part.sldprt"));
    ASSERT_EQ(cxplat::savePartStorage(root.get(), dir.file("part.sldprt")), S_OK);
    // Renaming a new file over the link's path would have turned it into a regular file and left
    // the real one with its old contents.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("part.sldprt")));
    EXPECT_EQ(readFile(dir.file("real.sldprt")).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    EXPECT_EQ(std::filesystem::status(dir.file("real.sldprt")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ComPtr<IStorage> loaded;
    ASSERT_EQ(cxplat::loadPartStorage(dir.file("part.sldprt"), loaded), S_OK);
    EXPECT_EQ(dump(loaded.get()), dump(root.get()));
}

} // namespace
