#include "addin/FeatureStore.h"

#include "addin/Feature.h"
#include "foundation/Exception.h"
#include "platform/ComPtr.h"
#include "platform/DebugOutput.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsText.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <new>
#include <set>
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

// Streams are read and written in pieces of this size.
constexpr ULONG kReadChunk = 16u << 10;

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

// The first elements of a storage, up to the store's limit. False when the enumeration
// cannot be started or fails; complete tells whether that was every element. The names the
// enumerator hands out are freed here.
bool listElements(IStorage* storage, std::vector<Element>& elements, bool& complete)
{
    elements.clear();
    complete = true;
    cxplat::ComPtr<IEnumSTATSTG> enumerator;
    if (FAILED(storage->EnumElements(0, nullptr, 0, enumerator.put())) || !enumerator)
        return false;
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
    if (FAILED(hr))
        return false;
    for (ULONG i = 0; i < release.count; ++i)
        if (stats[i].pwcsName)
            elements.push_back({stats[i].pwcsName, stats[i].type});
    if (fetched == cxFeatureStore::kMaxElements) {
        STATSTG more{};
        ULONG extra = 0;
        if (SUCCEEDED(enumerator->Next(1, &more, &extra)) && extra == 1) {
            std::free(more.pwcsName);
            complete = false;
        }
    }
    return true;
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

// Everything from the stream's position to its end. False when a read fails or memory runs
// out (a stream larger than memory).
bool readRest(IStream* stream, std::string& bytes)
{
    bytes.clear();
    try {
        if (uint64_t left = 0; bytesLeft(stream, left) && left <= bytes.max_size())
            bytes.reserve(static_cast<std::size_t>(left));
        char buffer[kReadChunk];
        for (;;) {
            ULONG read = 0;
            if (FAILED(stream->Read(buffer, kReadChunk, &read)))
                break;
            if (read == 0)
                return true;
            bytes.append(buffer, std::min(read, kReadChunk));
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
}

// The surface of the bytes of a surface stream; null when the length does not fit or the
// text does not parse. trailing tells whether bytes follow the text. Why a stream gives no
// surface goes to the debugger output, naming the stream (where).
std::unique_ptr<cx4::CorvexSurface> surfaceFromStreamBytes(const std::string& bytes, bool& trailing,
                                                           const std::string& where)
{
    const auto keptUnread = [&](const std::string& why) {
        cxplat::outputDebugString(("The surface stream " + (where.empty() ? "" : where + " ") + "of the part file " + why
                                   + (why.ends_with('\n') ? "" : "\n")).c_str());
        return nullptr;
    };
    trailing = false;
    if (bytes.size() < 4)
        return keptUnread("holds " + std::to_string(bytes.size()) + " bytes, too few for its length; it is kept unread");
    const uint32_t length = getUint32(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (length > bytes.size() - 4)
        return keptUnread("gives a length of " + std::to_string(length) + " bytes, but holds "
                          + std::to_string(bytes.size() - 4) + "; it is kept unread");
    trailing = bytes.size() - 4 > length;
    auto surface = std::make_unique<cx4::CorvexSurface>();
    try {
        if (!surface->readFromString(bytes.substr(4, length)))
            return keptUnread("holds no model text (" + std::to_string(length) + " bytes); it is kept unread");
    } catch (const cxex& e) {
        // Text in a format that is not installed, or that the reader rejects: no surface.
        return keptUnread("cannot be read: " + e.getFullMessage() + "; it is kept unread");
    } catch (...) {
        return keptUnread("cannot be read; it is kept unread");
    }
    // A surface that is not sound is treated like one that does not parse (nothing may walk
    // it; its bytes are kept).
    std::ostringstream sentences;
    if (!cx4::checkSurface(*surface, sentences))
        return keptUnread("fails the validity check and is kept unread:\n" + sentences.str());
    return surface;
}

// A copy of the element of the storage, storages with everything below them; false when
// some of it cannot be read or it nests too deep.
bool copyElement(IStorage* parent, const Element& element, uint32_t depth, cxKeptElement& kept)
{
    kept.name = element.name;
    if (element.type == STGTY_STREAM) {
        kept.isStorage = false;
        cxplat::ComPtr<IStream> stream;
        return SUCCEEDED(parent->OpenStream(element.name.c_str(), nullptr, kOpenMode, 0, stream.put())) && stream
            && readRest(stream.get(), kept.bytes);
    }
    if (element.type != STGTY_STORAGE || depth >= cxFeatureStore::kMaxKeptDepth)
        return false;
    kept.isStorage = true;
    cxplat::ComPtr<IStorage> storage;
    if (FAILED(parent->OpenStorage(element.name.c_str(), nullptr, kOpenMode, nullptr, 0, storage.put())) || !storage)
        return false;
    std::vector<Element> inner;
    bool complete = true;
    if (!listElements(storage.get(), inner, complete) || !complete)
        return false;
    try {
        kept.elements.resize(inner.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < inner.size(); ++i)
        if (!copyElement(storage.get(), inner[i], depth + 1, kept.elements[i]))
            return false;
    return true;
}

// Writes a kept element back into the storage under its own name.
bool writeKept(IStorage* parent, const cxKeptElement& kept)
{
    if (kept.isStorage) {
        cxplat::ComPtr<IStorage> storage;
        if (FAILED(parent->CreateStorage(kept.name.c_str(), kCreateMode, 0, 0, storage.put())) || !storage)
            return false;
        for (const cxKeptElement& inner : kept.elements)
            if (!writeKept(storage.get(), inner))
                return false;
        return true;
    }
    cxplat::ComPtr<IStream> stream;
    if (FAILED(parent->CreateStream(kept.name.c_str(), kCreateMode, 0, 0, stream.put())) || !stream)
        return false;
    for (std::size_t done = 0; done < kept.bytes.size();) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(kReadChunk, kept.bytes.size() - done));
        if (!writeAll(stream.get(), kept.bytes.data() + done, chunk))
            return false;
        done += chunk;
    }
    return true;
}

using NameSet = std::set<std::wstring, cxplat::LessIgnoringCase>;

// Extension lines of types this build does not read go back out with their surface only
// while it is as read; the writer leaves them out once it changed.
bool dropsUnreadLines(const cx4::CorvexSurface& surface)
{
    return surface.unreadLinesStale();
}

// Whether the store writes the surface: one with nothing in it is left out, unless it
// carries lines the writer keeps.
bool isWritten(const cx4::CorvexSurface* surface)
{
    return surface && (!surface->isEmpty() || (!surface->unreadLines().empty() && !surface->unreadLinesStale()));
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

void cxFeatureStore::RemoveFeature(uint32_t id)
{
    mFeatures.erase(id);
    mLastId = std::max(mLastId, id);
}

bool cxFeatureStore::keptNameTaken(const std::wstring& name) const
{
    return std::any_of(mKept.begin(), mKept.end(),
                       [&](const cxKeptElement& kept) { return cxplat::equalsIgnoringCase(kept.name, name); });
}

uint32_t cxFeatureStore::NextFeatureId()
{
    uint32_t id = mLastId;
    if (!mFeatures.empty())
        id = std::max(id, mFeatures.rbegin()->first);
    if (!mStoredFeatures.empty())
        id = std::max(id, mStoredFeatures.rbegin()->first);
    const auto taken = [this](uint32_t candidate) {
        return candidate == 0 || mFeatures.count(candidate) || mStoredFeatures.count(candidate)
            || keptNameTaken(numberedName(kFeaturePrefix, static_cast<int32_t>(candidate)));
    };
    // Past the largest id the count wraps to 0, which names no feature: the search goes on
    // from 1. A run of taken ids is no longer than the records and kept elements together,
    // so this ends.
    do
        ++id;
    while (taken(id));
    mLastId = id;
    return id;
}

void cxFeatureStore::Clear()
{
    mFeatures.clear();
    mStoredFeatures.clear();
    mKept.clear();
    mLoadedStamps.clear();
}

bool cxFeatureStore::ChangedSinceLoad() const
{
    std::size_t surfaces = 0;
    for (const auto& [id, record] : mFeatures) {
        if (!record)
            continue;
        for (const auto& surface : record->mSurfaces) {
            if (!surface)
                continue;
            ++surfaces;
            const auto stamp = mLoadedStamps.find(surface.get());
            if (stamp == mLoadedStamps.end() || stamp->second != surface->changeCounter())
                return true;
        }
    }
    return surfaces != mLoadedStamps.size();
}

cxStoreSaveReport cxFeatureStore::Save(IStorage* storage)
{
    cxStoreSaveReport report;
    if (!storage || !IsWritable())
        return report;
    {
        cxplat::ComPtr<IStream> main;
        if (FAILED(storage->CreateStream(kMainStreamName, kCreateMode, 0, 0, main.put())) || !main)
            return report;
        unsigned char bytes[4];
        putUint32(bytes, mVersion);
        ULONG written = 0;
        if (FAILED(main->Write(bytes, 4, &written)))
            return report;
        if (written == 4) {
            putUint32(bytes, static_cast<uint32_t>(mFeatures.size()));
            if (FAILED(main->Write(bytes, 4, &written)))
                return report;
        }
    }
    SaveFeatures(storage, &report);
    return report;
}

HRESULT cxFeatureStore::SaveFeatures(IStorage* storage, cxStoreSaveReport* report)
{
    if (!storage)
        return E_FAIL;
    std::set<uint32_t> ids;
    for (const auto& [id, record] : mFeatures)
        ids.insert(id);
    for (const auto& [id, stored] : mStoredFeatures)
        ids.insert(id);
    for (const uint32_t id : ids) {
        const cxFeature* record = FindFeature(id);
        const auto storedAt = mStoredFeatures.find(id);
        const cxStoredFeature* stored = storedAt == mStoredFeatures.end() ? nullptr : &storedAt->second;
        // A storage read from the file keeps its name; a new one is named from the id.
        const std::wstring name =
            stored ? stored->storageName : numberedName(kFeaturePrefix, static_cast<int32_t>(id));
        cxplat::ComPtr<IStorage> featureStorage;
        if (FAILED(storage->CreateStorage(name.c_str(), kCreateMode, 0, 0, featureStorage.put())) || !featureStorage)
            return E_FAIL;

        // Streams read from the file keep their names; the others are numbered from 1 in
        // surface order past the names in use.
        NameSet taken;
        const auto streamOf = [stored](const cx4::CorvexSurface* surface) -> const std::wstring* {
            if (!stored)
                return nullptr;
            const auto found = stored->surfaceStreams.find(surface);
            return found == stored->surfaceStreams.end() ? nullptr : &found->second;
        };
        if (stored)
            for (const cxKeptElement& kept : stored->kept)
                taken.insert(kept.name);
        if (record)
            for (const auto& surface : record->mSurfaces)
                if (const std::wstring* streamName = streamOf(surface.get()); streamName && isWritten(surface.get()))
                    taken.insert(*streamName);
        int32_t k = 1;
        if (record) {
            for (const auto& surface : record->mSurfaces) {
                if (surface && report && dropsUnreadLines(*surface))
                    ++report->surfacesWithDroppedLines;
                if (!isWritten(surface.get()))
                    continue;
                std::wstring streamName;
                if (const std::wstring* read = streamOf(surface.get())) {
                    streamName = *read;
                } else {
                    do
                        streamName = numberedName(kSurfacePrefix, k++);
                    while (taken.count(streamName));
                    taken.insert(streamName);
                }
                cxplat::ComPtr<IStream> stream;
                if (SUCCEEDED(featureStorage->CreateStream(streamName.c_str(), kCreateMode, 0, 0, stream.put()))
                    && stream)
                    WriteSurfaceStream(stream.get(), surface.get());
            }
        }
        if (stored)
            for (const cxKeptElement& kept : stored->kept)
                if (!writeKept(featureStorage.get(), kept))
                    return E_FAIL;
    }
    for (const cxKeptElement& kept : mKept)
        if (!writeKept(storage, kept))
            return E_FAIL;
    return S_OK;
}

void cxFeatureStore::Load(IStorage* storage)
{
    if (!storage)
        return;
    {
        cxplat::ComPtr<IStream> main;
        if (FAILED(storage->OpenStream(kMainStreamName, nullptr, kOpenMode, 0, main.put())) || !main) {
            // Without "_Main" nothing is read; unless the storage is empty, its layout is not
            // this version's, so it is never written over.
            std::vector<Element> elements;
            bool complete = true;
            if (!listElements(storage, elements, complete) || !elements.empty())
                markReadOnly();
            return;
        }
        unsigned char bytes[4] = {};
        ULONG read = 0;
        if (FAILED(main->Read(bytes, 4, &read))) {
            markReadOnly();
            return;
        }
        if (read == 4) {
            const uint32_t version = getUint32(bytes);
            if (version > kCurrentVersion) {
                mVersion = kUnknownVersion;
            } else {
                mVersion = version;
                // The record count is not needed: the feature storages say what there is.
                if (FAILED(main->Read(bytes, 4, &read))) {
                    markReadOnly();
                    return;
                }
            }
        }
    }
    LoadFeatures(storage);
    // A storage that is never written needs no copies of what it holds.
    if (!IsWritable()) {
        mKept.clear();
        for (auto& [id, stored] : mStoredFeatures)
            stored.kept.clear();
    }
}

HRESULT cxFeatureStore::LoadFeatures(IStorage* storage)
{
    if (!storage)
        return E_FAIL;
    std::vector<Element> elements;
    bool complete = true;
    // What is not looked at cannot be written back.
    if (!listElements(storage, elements, complete) || !complete)
        markReadOnly();
    for (const Element& element : elements) {
        if (cxplat::equalsIgnoringCase(element.name, kMainStreamName)) {
            if (element.type != STGTY_STREAM)
                markReadOnly();
            continue;
        }
        int32_t id = 0;
        if (scanNumberedName(element.name, kFeaturePrefix, id) && id != 0) {
            // A stream where a feature storage should be: a layout this version does not know.
            if (element.type != STGTY_STORAGE) {
                markReadOnly();
                continue;
            }
            readFeatureStorage(storage, element.name, static_cast<uint32_t>(id));
            continue;
        }
        // Other elements, feature id 0 included, go back out as they came.
        cxKeptElement kept;
        if (copyElement(storage, element, 0, kept))
            mKept.push_back(std::move(kept));
        else
            markReadOnly();
    }
    return S_OK;
}

void cxFeatureStore::readFeatureStorage(IStorage* storage, const std::wstring& name, uint32_t id)
{
    cxplat::ComPtr<IStorage> featureStorage;
    if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kOpenMode, nullptr, 0, featureStorage.put()))
        || !featureStorage) {
        markReadOnly();
        return;
    }
    // Two storages naming one id ("cxFeature_2", "cxFeature_02") cannot both be written back.
    if (mStoredFeatures.count(id))
        markReadOnly();
    cxStoredFeature& stored = mStoredFeatures[id];
    if (stored.storageName.empty())
        stored.storageName = name;
    std::vector<Element> elements;
    bool complete = true;
    if (!listElements(featureStorage.get(), elements, complete) || !complete)
        markReadOnly();
    for (const Element& element : elements) {
        int32_t number = 0;
        if (!scanNumberedName(element.name, kSurfacePrefix, number)) {
            cxKeptElement kept;
            if (copyElement(featureStorage.get(), element, 0, kept))
                stored.kept.push_back(std::move(kept));
            else
                markReadOnly();
            continue;
        }
        // The number in the name only selects the stream; surfaces are read in the order of
        // the enumeration.
        std::string bytes;
        cxplat::ComPtr<IStream> stream;
        if (element.type != STGTY_STREAM
            || FAILED(featureStorage->OpenStream(element.name.c_str(), nullptr, kOpenMode, 0, stream.put())) || !stream
            || !readRest(stream.get(), bytes)) {
            markReadOnly();
            continue;
        }
        bool trailing = false;
        std::unique_ptr<cx4::CorvexSurface> surface =
            surfaceFromStreamBytes(bytes, trailing, cxplat::toUtf8(name) + "/" + cxplat::toUtf8(element.name));
        if (!surface) {
            // A format not read yet, or damage: kept as it is, for a build that reads it.
            stored.kept.push_back({element.name, false, std::move(bytes), {}});
            continue;
        }
        // Bytes after the text are nothing this version writes.
        if (trailing)
            markReadOnly();
        const cx4::CorvexSurface* read = surface.get();
        stored.surfaceStreams[read] = element.name;
        mLoadedStamps[read] = read->changeCounter();
        AddFeature(id, std::move(surface));
    }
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
    std::string bytes;
    if (!stream || !readRest(stream, bytes))
        return nullptr;
    bool trailing = false;
    return surfaceFromStreamBytes(bytes, trailing, {});
}
