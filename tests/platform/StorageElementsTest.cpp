/*
 * Tests the in-memory structured storage through its COM-style interfaces: streams, nested
 * storages, open modes, enumeration and removal. Each test builds a fresh root with newRoot, fills
 * it with createStream and inspects it with readSome, sizeOf and elementsOf. An element stays open
 * for as long as a pointer to it is held, and a second opener is refused, so the tests release
 * pointers deliberately before opening, replacing or destroying. Names returned by Stat and by
 * enumeration belong to the caller and are released with std::free.
 */
#include "platform/PartStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using cxplat::ComPtr;

constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE; // 0x1012
constexpr DWORD kOpenRead = STGM_SHARE_EXCLUSIVE | STGM_READ;                  // 0x10
// Without STGM_CREATE this mode opens an existing element for writing and never asks for one to be
// replaced.
constexpr DWORD kOpenWrite = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

ComPtr<IStorage> newRoot()
{
    ComPtr<IStorage> root;
    EXPECT_EQ(cxplat::createPartStorage(root), S_OK);
    return root;
}

// The returned stream keeps the element open; a caller that ignores the result closes it at once,
// so it can be opened again. After writing, the position is at the end, so a caller must seek back
// before reading.
ComPtr<IStream> createStream(IStorage* storage, const wchar_t* name, const std::string& bytes = "")
{
    ComPtr<IStream> stream;
    EXPECT_EQ(storage->CreateStream(name, kCreate, 0, 0, stream.put()), S_OK);
    ULONG written = 0;
    // A failed EXPECT does not stop the function, so the pointer is tested before it is used.
    if (stream && !bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    }
    return stream;
}

std::string readSome(IStream* stream, ULONG count, HRESULT expected = S_OK)
{
    std::string bytes(count, '\0');
    // The odd starting value shows whether Read stores a count. If it did not, even on a refused
    // read, the result would be 12345 bytes long and the caller's comparison would fail.
    ULONG read = 12345;
    EXPECT_EQ(stream->Read(bytes.data(), count, &read), expected);
    bytes.resize(read);
    return bytes;
}

ULONGLONG sizeOf(IStream* stream)
{
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // With STATFLAG_NONAME no name is allocated, so there is nothing to free here.
    EXPECT_EQ(stat.pwcsName, nullptr);
    return stat.cbSize;
}

// Every element of a storage as (name, type, size), in enumeration order.
struct Element {
    std::wstring name;
    DWORD type;
    ULONGLONG size;
    // Memberwise equality lets a whole listing be compared with an expected vector, order
    // included.
    bool operator==(const Element&) const = default;
};

std::vector<Element> elementsOf(IStorage* storage)
{
    ComPtr<IEnumSTATSTG> enumerator;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, enumerator.put()), S_OK);
    std::vector<STATSTG> stats(512);
    ULONG fetched = 0;
    // Asking for more elements than exist returns S_FALSE with the real count in fetched. A
    // storage with 512 or more would fail this check.
    EXPECT_EQ(enumerator->Next(512, stats.data(), &fetched), S_FALSE);
    std::vector<Element> elements;
    for (ULONG i = 0; i < fetched; ++i) {
        elements.push_back({stats[i].pwcsName, stats[i].type, stats[i].cbSize});
        // The name was copied into the element just above, so the enumerator's allocation can be
        // released now.
        std::free(stats[i].pwcsName);
    }
    return elements;
}

TEST(StorageStream, ReadsWritesSeeksAndSizesLikeAFile)
{
    const ComPtr<IStorage> root = newRoot();
    const ComPtr<IStream> stream = createStream(root.get(), L"_Main", "hello world");
    EXPECT_EQ(sizeOf(stream.get()), 11u);

    ULONGLONG position = 99;
    ASSERT_EQ(stream->Seek(6, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 6u);
    // Ten bytes are asked for at position 6 of 11, so five arrive. The next read starts at the end
    // and succeeds with none.
    EXPECT_EQ(readSome(stream.get(), 10), "world") << "a short read at the end still succeeds";
    EXPECT_EQ(readSome(stream.get(), 4), "");
    // Five back from the end of 11 is 6, and two back from there is 4. Reading three bytes gives
    // "o w" and leaves the position at 7.
    ASSERT_EQ(stream->Seek(-5, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(readSome(stream.get(), 3), "o w");

    // Eight back from 7 would be -1, before the start. The next call passes an origin that does
    // not exist.
    EXPECT_EQ(stream->Seek(-8, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(0, 7, &position), STG_E_INVALIDFUNCTION);
    // A move of zero from the current position only reports where the stream is.
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 7u) << "a refused seek leaves the position";

    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(stream->Seek(13, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("!", 1, &written), S_OK);
    EXPECT_EQ(written, 1u);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readSome(stream.get(), 100), std::string("hello world\0\0!", 14));

    ASSERT_EQ(stream->SetSize(5), S_OK);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readSome(stream.get(), 100), "hello");
    // Four gigabytes is one byte more than a 32-bit size can express, and the request is refused.
    EXPECT_EQ(stream->SetSize(0x100000000ull), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::wstring(stat.pwcsName), L"_Main");
    EXPECT_EQ(stat.type, STGTY_STREAM);
    std::free(stat.pwcsName);

    // The stream also answers for its base interface, but not for an unrelated one.
    EXPECT_TRUE(stream.as<ISequentialStream>());
    EXPECT_FALSE(stream.as<IStorage>());
}

TEST(StorageElement, CreateAndOpenFollowTheirModes)
{
    const ComPtr<IStorage> root = newRoot();
    createStream(root.get(), L"_Main", "12345678");
    ComPtr<IStorage> feature;
    ASSERT_EQ(root->CreateStorage(L"cxFeature_1", kCreate, 0, 0, feature.put()), S_OK);
    // The created storage must be released, or the rows that open it would be refused because it
    // is in use.
    feature.reset();

    struct Case {
        const char* what;
        bool storage, create;
        const wchar_t* name;
        DWORD mode;
        HRESULT expected;
    };
    // Each row is one call on the same root. Creating over an element uses a mode without
    // STGM_CREATE, and "_main" still collides with "_Main" because names ignore case. The longest
    // name allowed has 31 characters; the alphabet plus six digits makes 32 and is refused.
    const Case cases[] = {
        {"open a stream for reading", false, false, L"_Main", kOpenRead, S_OK},
        {"open a stream under another case", false, false, L"_MAIN", kOpenRead, S_OK},
        {"open a storage", true, false, L"cxFeature_1", kOpenRead, S_OK},
        {"open a missing stream", false, false, L"cxSurface_1", kOpenRead, STG_E_FILENOTFOUND},
        {"open a storage as a stream", false, false, L"cxFeature_1", kOpenRead, STG_E_FILENOTFOUND},
        {"open a stream as a storage", true, false, L"_Main", kOpenRead, STG_E_FILENOTFOUND},
        {"create over an element", false, true, L"_main", STGM_SHARE_EXCLUSIVE | STGM_READWRITE, STG_E_FILEALREADYEXISTS},
        {"open without exclusive sharing", false, false, L"_Main", STGM_READ, STG_E_INVALIDFLAG},
        {"create sharing with others", false, true, L"n", STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE, STG_E_INVALIDFLAG},
        {"open with the create bit", false, false, L"_Main", kCreate, STG_E_INVALIDFLAG},
        {"no such access", true, true, L"n", STGM_CREATE | STGM_SHARE_EXCLUSIVE | 3, STG_E_INVALIDFLAG},
        {"unknown mode bits", true, false, L"cxFeature_1", kOpenRead | 0x10000, STG_E_INVALIDFLAG},
        {"empty name", false, true, L"", kCreate, STG_E_INVALIDNAME},
        {"32 characters", false, true, L"abcdefghijklmnopqrstuvwxyz012345", kCreate, STG_E_INVALIDNAME},
        {"31 characters", false, true, L"abcdefghijklmnopqrstuvwxyz01234", kCreate, S_OK},
        {"slash", true, true, L"a/b", kCreate, STG_E_INVALIDNAME},
        {"backslash", true, true, L"a\\b", kCreate, STG_E_INVALIDNAME},
        {"colon", false, true, L"a:b", kCreate, STG_E_INVALIDNAME},
        {"exclamation mark", false, true, L"a!b", kCreate, STG_E_INVALIDNAME},
        {"no name", false, true, nullptr, kCreate, STG_E_INVALIDPOINTER},
    };
    for (const Case& c : cases) {
        IUnknown* out = root.get(); // a failure must clear it
        HRESULT hr;
        if (c.storage) {
            // The output pointer starts out non-null so that the check after the call can tell
            // whether a failure cleared it.
            IStorage* s = root.get();
            hr = c.create ? root->CreateStorage(c.name, c.mode, 0, 0, &s) : root->OpenStorage(c.name, nullptr, c.mode, nullptr, 0, &s);
            out = s;
        } else {
            // This value only has to be non-null before the call; a stream pointer replaces it on
            // success.
            IStream* s = reinterpret_cast<IStream*>(root.get());
            hr = c.create ? root->CreateStream(c.name, c.mode, 0, 0, &s) : root->OpenStream(c.name, nullptr, c.mode, 0, &s);
            out = s;
        }
        EXPECT_EQ(hr, c.expected) << c.what;
        // Releasing the element lets a later row open it again: two rows open "_Main"
        // successfully, and each needs it free.
        if (SUCCEEDED(hr))
            out->Release();
        else
            EXPECT_EQ(out, nullptr) << c.what;
    }
    // A missing output pointer and non-null or non-zero reserved arguments are refused even though
    // the name and mode are good.
    EXPECT_EQ(root->CreateStream(L"n", kCreate, 0, 0, nullptr), STG_E_INVALIDPOINTER);
    IStream* stream = nullptr;
    EXPECT_EQ(root->CreateStream(L"n", kCreate, 1, 0, &stream), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(root->OpenStream(L"_Main", &stream, kOpenRead, 0, &stream), STG_E_INVALIDPARAMETER);
}

TEST(StorageElement, OneOpenerAtATimeAndAccessAsOpened)
{
    const ComPtr<IStorage> root = newRoot();
    // Holding the creating pointer is what blocks the second opener, even one that only wants to
    // read.
    ComPtr<IStream> held = createStream(root.get(), L"_Main", "data");
    ComPtr<IStream> second;
    EXPECT_EQ(root->OpenStream(L"_Main", nullptr, kOpenRead, 0, second.put()), STG_E_ACCESSDENIED);
    held.reset();

    ComPtr<IStream> readOnly;
    ASSERT_EQ(root->OpenStream(L"_Main", nullptr, kOpenRead, 0, readOnly.put()), S_OK);
    EXPECT_EQ(readOnly->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(readOnly->SetSize(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(readSome(readOnly.get(), 4), "data");
    // Released before the next open, which would otherwise be refused for sharing rather than
    // testing write-only access.
    readOnly.reset();
    ComPtr<IStream> writeOnly;
    ASSERT_EQ(root->OpenStream(L"_Main", nullptr, STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, writeOnly.put()), S_OK);
    EXPECT_EQ(readSome(writeOnly.get(), 4, STG_E_ACCESSDENIED), "");
    writeOnly.reset();

    // Inside a storage opened for reading nothing can be written.
    ComPtr<IStorage> feature;
    ASSERT_EQ(root->CreateStorage(L"cxFeature_1", kCreate, 0, 0, feature.put()), S_OK);
    createStream(feature.get(), L"cxSurface_1", "text");
    feature.reset();
    // The storage's own mode limits what is done through it: creating, opening for writing and
    // destroying all fail, while opening a stream for reading still works.
    ASSERT_EQ(root->OpenStorage(L"cxFeature_1", nullptr, kOpenRead, nullptr, 0, feature.put()), S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(feature->CreateStream(L"cxSurface_2", kCreate, 0, 0, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(feature->OpenStream(L"cxSurface_1", nullptr, kOpenWrite, 0, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(feature->DestroyElement(L"cxSurface_1"), STG_E_ACCESSDENIED);
    ASSERT_EQ(feature->OpenStream(L"cxSurface_1", nullptr, kOpenRead, 0, stream.put()), S_OK);
    EXPECT_EQ(readSome(stream.get(), 10), "text");
}

TEST(StorageElement, EnumerationListsKindsAndSizesInDirectoryOrder)
{
    const ComPtr<IStorage> root = newRoot();
    ComPtr<IStorage> storage;
    ASSERT_EQ(root->CreateStorage(L"cxFeature_12", kCreate, 0, 0, storage.put()), S_OK);
    ASSERT_EQ(root->CreateStorage(L"cxFeature_3", kCreate, 0, 0, storage.put()), S_OK);
    createStream(root.get(), L"_Main", "12345678");
    createStream(root.get(), L"z");
    createStream(root.get(), L"CXA", "abc");

    // The order comes from name length, not creation: 1, 3, 5, 11 and 12 characters. That is why
    // cxFeature_3 precedes cxFeature_12 although it was made later.
    const std::vector<Element> expected = {
        {L"z", STGTY_STREAM, 0},
        {L"CXA", STGTY_STREAM, 3},
        {L"_Main", STGTY_STREAM, 8},
        {L"cxFeature_3", STGTY_STORAGE, 0},
        {L"cxFeature_12", STGTY_STORAGE, 0},
    };
    EXPECT_EQ(elementsOf(root.get()), expected) << "shorter names first, then without regard to case";
    EXPECT_TRUE(elementsOf(storage.get()).empty());

    ComPtr<IEnumSTATSTG> enumerator;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, enumerator.put()), S_OK);
    // Added after the enumerator exists, to show that the enumerator works on the list as it was
    // when it was made.
    createStream(root.get(), L"later");
    STATSTG stats[2];
    ULONG fetched = 0;
    // The count pointer may be null only when a single element is asked for; the call for one
    // element below is accepted without it.
    EXPECT_EQ(enumerator->Next(2, stats, nullptr), STG_E_INVALIDPARAMETER);
    // This passes z and CXA, so the next element is _Main.
    EXPECT_EQ(enumerator->Skip(2), S_OK);
    ASSERT_EQ(enumerator->Next(1, stats, nullptr), S_OK);
    EXPECT_EQ(std::wstring(stats[0].pwcsName), L"_Main");
    std::free(stats[0].pwcsName);
    // Only the two storages are left, so skipping five falls short, returns S_FALSE and leaves the
    // enumerator at its end.
    EXPECT_EQ(enumerator->Skip(5), S_FALSE);
    EXPECT_EQ(enumerator->Next(2, stats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u) << "elements made after the enumeration began are not in it";
    ASSERT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(2, stats, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(std::wstring(stats[1].pwcsName), L"CXA");
    // Next allocated a name for both entries, including the first, which is not checked.
    std::free(stats[0].pwcsName);
    std::free(stats[1].pwcsName);
}

TEST(StorageElement, DestroyAndReplaceLeaveOpenElementsAlone)
{
    const ComPtr<IStorage> root = newRoot();
    ComPtr<IStorage> feature;
    ASSERT_EQ(root->CreateStorage(L"cxFeature_1", kCreate, 0, 0, feature.put()), S_OK);
    ComPtr<IStream> surface = createStream(feature.get(), L"cxSurface_1", "text");
    // The storage is closed but its stream is not, so the refusals below come from the open stream
    // inside.
    feature.reset();

    EXPECT_EQ(root->DestroyElement(L"missing"), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->DestroyElement(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root->DestroyElement(L"cxFeature_1"), STG_E_ACCESSDENIED) << "a stream inside is open";
    // Creating with STGM_CREATE would replace the storage and its contents, so the open stream
    // blocks it just as it blocks destruction.
    EXPECT_EQ(root->CreateStorage(L"cxFeature_1", kCreate, 0, 0, feature.put()), STG_E_ACCESSDENIED);

    // The stream works on after the storage it was made in has been released.
    ASSERT_EQ(surface->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readSome(surface.get(), 10), "text");
    surface.reset();

    // With the stream closed the same call succeeds, and the empty listing shows that the old
    // contents are gone.
    ASSERT_EQ(root->CreateStorage(L"cxFeature_1", kCreate, 0, 0, feature.put()), S_OK) << "replaced";
    EXPECT_TRUE(elementsOf(feature.get()).empty());
    // The new storage must be closed too before it can be destroyed.
    feature.reset();
    ASSERT_EQ(root->DestroyElement(L"CXFEATURE_1"), S_OK);
    EXPECT_TRUE(elementsOf(root.get()).empty());
}

} // namespace
