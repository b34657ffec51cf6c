#include "addin/FeatureStore.h"

#include "addin/Feature.h"
#include "platform/ComPtr.h"
#include "platform/DebugOutput.h"
#include "platform/PartStorage.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE; // 0x1012
constexpr DWORD kOpenMode = STGM_SHARE_EXCLUSIVE | STGM_READ;                      // 0x10

constexpr const wchar_t* kMainStreamName = L"_Main";
constexpr std::wstring_view kFeaturePrefix = L"cxFeature_";
constexpr std::wstring_view kSurfacePrefix = L"cxSurface_";

// Surface text is read in pieces of this size, so that a length field only sizes memory
// for bytes the stream actually delivered.
constexpr ULONG kReadChunk = 1u << 20;

// prefix followed by the number in signed decimal ("%d").
std::wstring numberedName(std::wstring_view prefix, int32_t number)
{
    return std::wstring(prefix) + std::to_wstring(number);
}

// A leading match of prefix followed by a decimal integer as "%d" reads it (blanks, a sign,
// digits); a number outside int32 does not match, as no name this store writes holds one.
bool scanNumberedName(std::wstring_view name, std::wstring_view prefix, int32_t& number)
{
    if (name.substr(0, prefix.size()) != prefix)
        return false;
    std::size_t at = prefix.size();
    while (at < name.size() && std::iswspace(static_cast<wint_t>(name[at])))
        ++at;
    bool negative = false;
    if (at < name.size() && (name[at] == L'+' || name[at] == L'-'))
        negative = name[at++] == L'-';
    const std::size_t digits = at;
    int64_t value = 0;
    for (; at < name.size() && name[at] >= L'0' && name[at] <= L'9'; ++at) {
        value = value * 10 + (name[at] - L'0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (at == digits)
        return false;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        return false;
    number = static_cast<int32_t>(value);
    return true;
}

struct Element {
    std::wstring name;
    DWORD type = 0;
};

// The first elements of a storage, up to the store's limit; none when the enumeration
// cannot be started. The names the enumerator hands out are freed here.
std::vector<Element> listElements(IStorage* storage)
{
    std::vector<Element> elements;
    cxplat::ComPtr<IEnumSTATSTG> enumerator;
    if (FAILED(storage->EnumElements(0, nullptr, 0, enumerator.put())) || !enumerator)
        return elements;
    std::vector<STATSTG> stats(cxFeatureStore::kMaxElements);
    ULONG fetched = 0;
    const HRESULT hr = enumerator->Next(cxFeatureStore::kMaxElements, stats.data(), &fetched);
    fetched = std::min<ULONG>(fetched, cxFeatureStore::kMaxElements);
    struct NameRelease {
        std::vector<STATSTG>& stats;
        ULONG count;
        ~NameRelease()
        {
            for (ULONG i = 0; i < count; ++i)
                std::free(stats[i].pwcsName);
        }
    } release{stats, SUCCEEDED(hr) ? fetched : 0};
    for (ULONG i = 0; i < release.count; ++i)
        if (stats[i].pwcsName)
            elements.push_back({stats[i].pwcsName, stats[i].type});
    return elements;
}

bool writeAll(IStream* stream, const void* bytes, ULONG count)
{
    ULONG written = 0;
    return SUCCEEDED(stream->Write(bytes, count, &written)) && written == count;
}

// Numbers in the file are 32-bit little-endian.
uint32_t getUint32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool readUint32(IStream* stream, uint32_t& value)
{
    unsigned char bytes[4] = {};
    ULONG read = 0;
    if (FAILED(stream->Read(bytes, sizeof bytes, &read)) || read != sizeof bytes)
        return false;
    value = getUint32(bytes);
    return true;
}

void putUint32(unsigned char* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// What the stream holds after its position, when it can tell.
bool bytesLeft(IStream* stream, uint64_t& left)
{
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    std::free(stat.pwcsName);
    ULONGLONG position = 0;
    if (FAILED(stream->Seek(0, STREAM_SEEK_CUR, &position)))
        return false;
    left = stat.cbSize > position ? stat.cbSize - position : 0;
    return true;
}

} // namespace

cxFeatureStore::cxFeatureStore() = default;

cxFeatureStore::~cxFeatureStore() = default;

void cxFeatureStore::AddFeature(uint32_t id, std::unique_ptr<cx4::CorvexSurface> surface)
{
    if (id == 0 || !surface)
        return;
    std::unique_ptr<cxFeature>& record = mFeatures[id];
    if (!record)
        record = std::make_unique<cxFeature>();
    record->AddSurface(std::move(surface));
}

cxFeature* cxFeatureStore::FindFeature(uint32_t id) const
{
    const auto found = mFeatures.find(id);
    return found == mFeatures.end() ? nullptr : found->second.get();
}

uint32_t cxFeatureStore::NextFeatureId()
{
    uint32_t id = mLastId;
    if (!mFeatures.empty())
        id = std::max(id, mFeatures.rbegin()->first);
    ++id;
    // Past the largest id the count wraps to 0, which names no feature: take the lowest
    // free one instead. The map never holds every id, so this ends.
    if (id == 0)
        for (id = 1; mFeatures.count(id); ++id) {
        }
    mLastId = id;
    return id;
}

void cxFeatureStore::Clear()
{
    mFeatures.clear();
}

void cxFeatureStore::Save(IStorage* storage)
{
    if (!storage || !IsWritable())
        return;
    {
        cxplat::ComPtr<IStream> main;
        if (FAILED(storage->CreateStream(kMainStreamName, kCreateMode, 0, 0, main.put())) || !main)
            return;
        unsigned char bytes[4];
        putUint32(bytes, mVersion);
        ULONG written = 0;
        if (FAILED(main->Write(bytes, 4, &written)))
            return;
        if (written == 4) {
            putUint32(bytes, static_cast<uint32_t>(mFeatures.size()));
            if (FAILED(main->Write(bytes, 4, &written)))
                return;
        }
    }
    SaveFeatures(storage);
}

HRESULT cxFeatureStore::SaveFeatures(IStorage* storage)
{
    if (!storage)
        return E_FAIL;
    for (const auto& [id, record] : mFeatures) {
        const std::wstring name = numberedName(kFeaturePrefix, static_cast<int32_t>(id));
        cxplat::ComPtr<IStorage> featureStorage;
        if (FAILED(storage->CreateStorage(name.c_str(), kCreateMode, 0, 0, featureStorage.put())) || !featureStorage)
            return E_FAIL;
        if (!record)
            continue;
        int32_t k = 1;
        for (const auto& surface : record->mSurfaces) {
            if (!surface || surface->isEmpty())
                continue;
            const std::wstring streamName = numberedName(kSurfacePrefix, k++);
            cxplat::ComPtr<IStream> stream;
            if (SUCCEEDED(featureStorage->CreateStream(streamName.c_str(), kCreateMode, 0, 0, stream.put())) && stream)
                WriteSurfaceStream(stream.get(), surface.get());
        }
    }
    return S_OK;
}

void cxFeatureStore::Load(IStorage* storage)
{
    if (!storage)
        return;
    {
        cxplat::ComPtr<IStream> main;
        if (FAILED(storage->OpenStream(kMainStreamName, nullptr, kOpenMode, 0, main.put())) || !main)
            return;
        unsigned char bytes[4] = {};
        ULONG read = 0;
        if (FAILED(main->Read(bytes, 4, &read)))
            return;
        if (read == 4) {
            const uint32_t version = getUint32(bytes);
            if (version > kCurrentVersion) {
                mVersion = kUnknownVersion;
            } else {
                mVersion = version;
                // The record count is not needed: the feature storages say what there is.
                if (FAILED(main->Read(bytes, 4, &read)))
                    return;
            }
        }
    }
    LoadFeatures(storage);
}

HRESULT cxFeatureStore::LoadFeatures(IStorage* storage)
{
    if (!storage)
        return E_FAIL;
    for (const Element& element : listElements(storage)) {
        int32_t id = 0;
        if (element.type != STGTY_STORAGE || !scanNumberedName(element.name, kFeaturePrefix, id))
            continue;
        cxplat::ComPtr<IStorage> featureStorage;
        if (FAILED(storage->OpenStorage(element.name.c_str(), nullptr, kOpenMode, nullptr, 0, featureStorage.put()))
            || !featureStorage)
            continue;
        for (const Element& inner : listElements(featureStorage.get())) {
            int32_t number = 0;
            if (inner.type != STGTY_STREAM || !scanNumberedName(inner.name, kSurfacePrefix, number))
                continue;
            cxplat::ComPtr<IStream> stream;
            if (FAILED(featureStorage->OpenStream(inner.name.c_str(), nullptr, kOpenMode, 0, stream.put())) || !stream)
                continue;
            AddFeature(static_cast<uint32_t>(id), ReadSurfaceStream(stream.get()));
        }
    }
    return S_OK;
}

HRESULT WriteSurfaceStream(IStream* stream, const cx4::CorvexSurface* surface)
{
    if (!stream || !surface)
        return E_FAIL;
    std::string text;
    surface->writeToString(text);
    // The length field has 32 bits.
    if (text.empty() || text.size() > std::numeric_limits<uint32_t>::max())
        return E_FAIL;
    const auto length = static_cast<uint32_t>(text.size());
    unsigned char bytes[4];
    putUint32(bytes, length);
    if (!writeAll(stream, bytes, 4) || !writeAll(stream, text.data(), length))
        return E_FAIL;
    return S_OK;
}

std::unique_ptr<cx4::CorvexSurface> ReadSurfaceStream(IStream* stream)
{
    if (!stream)
        return nullptr;
    uint32_t length = 0;
    if (!readUint32(stream, length))
        return nullptr;
    std::string text;
    try {
        uint64_t left = 0;
        if (bytesLeft(stream, left)) {
            if (length > left)
                return nullptr;
            text.reserve(length);
        }
        while (text.size() < length) {
            const std::size_t done = text.size();
            const ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(kReadChunk, length - done));
            text.resize(done + chunk);
            ULONG read = 0;
            if (FAILED(stream->Read(text.data() + done, chunk, &read)) || read == 0)
                return nullptr;
            text.resize(done + std::min(read, chunk));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    auto surface = std::make_unique<cx4::CorvexSurface>();
    try {
        if (!surface->readFromString(text))
            return nullptr;
    } catch (...) {
        // Text in a format that is not installed, or that the reader rejects: no surface.
        return nullptr;
    }
    // A surface that is not sound is dropped like one that does not parse: nothing may walk
    // it. Why goes to the debugger output.
    std::ostringstream sentences;
    if (!cx4::checkSurface(*surface, sentences)) {
        cxplat::outputDebugString(("A surface stream of the part file fails the validity check and is dropped:\n" +
                                   sentences.str()).c_str());
        return nullptr;
    }
    return surface;
}
