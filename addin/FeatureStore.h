// A part document's imported-surface features by id, and their storage in the part file:
// the add-in's storage holds "_Main" (version, record count) and one storage per feature
// with one stream of model text per surface. What the store reads there but does not
// understand is kept and written back unchanged. The part document's companion owns one.
#pragma once

#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class cxFeature;
struct IStorage;
struct IStream;

namespace cx4 {
class CorvexSurface;
}

// An element of the add-in's storage that the store does not read, held byte for byte so
// that a save writes it back under its name: a stream with its bytes, or a storage with its
// elements.
struct cxKeptElement {
    std::wstring name;
    bool isStorage = false;
    std::string bytes;
    std::vector<cxKeptElement> elements;
};

// What one feature storage of the file held: its name as stored, the stream each surface
// read was read from, and the elements that were not read.
struct cxStoredFeature {
    std::wstring storageName;
    std::map<const cx4::CorvexSurface*, std::wstring> surfaceStreams;
    std::vector<cxKeptElement> kept;
};

// What one save dropped; the part document tells the user.
struct cxStoreSaveReport {
    // Surfaces whose extension lines of unread types were dropped because the surface
    // changed after it was read.
    uint32_t surfacesWithDroppedLines = 0;
};

class cxFeatureStore {
public:
    // The version this add-in writes; a file's larger one reads as kUnknownVersion, and so
    // does a storage this add-in would not write back whole.
    static constexpr uint32_t kCurrentVersion = 1;
    static constexpr uint32_t kUnknownVersion = 0xFFFFFFFFu;
    // Elements looked at per storage; a storage holding more is never written.
    static constexpr uint32_t kMaxElements = 512;
    // Storages nested deeper than this inside an element kept unread make the store read-only.
    static constexpr uint32_t kMaxKeptDepth = 32;

    cxFeatureStore();
    ~cxFeatureStore();
    cxFeatureStore(const cxFeatureStore&) = delete;
    cxFeatureStore& operator=(const cxFeatureStore&) = delete;

    // Gives the surface to the record of the id, made when the id has none. Id 0 or a null
    // surface: nothing (the surface is dropped).
    void AddFeature(uint32_t id, std::unique_ptr<cx4::CorvexSurface> surface);
    // The record of the id; null when there is none.
    cxFeature* FindFeature(uint32_t id) const;
    // Destroys the record of the id and its surfaces; the id is not handed out again.
    void RemoveFeature(uint32_t id);
    // A new feature id: after the last one handed out and after every record's id (records
    // read from the file included), never 0, never one whose storage name an element kept
    // from the file holds. Becomes mLastId.
    uint32_t NextFeatureId();
    // Destroys every record and forgets what was kept from the file.
    void Clear();

    // Whether Save writes: a file from a later version is left as it was.
    bool IsWritable() const { return mVersion <= kCurrentVersion; }
    // Whether the records differ from what Load read: a surface added, removed or changed.
    bool ChangedSinceLoad() const;

    // Writes "_Main", the records and the elements kept from the file; stops at the first
    // failure, keeping what was written.
    cxStoreSaveReport Save(IStorage* storage);
    // The records and the kept feature storages, in ascending id, then the other kept
    // elements; E_FAIL when a storage cannot be made or a kept element written.
    HRESULT SaveFeatures(IStorage* storage, cxStoreSaveReport* report = nullptr);
    // Reads "_Main" and the records; without "_Main" nothing is read and a storage holding
    // anything is never written.
    void Load(IStorage* storage);
    // Adds every surface stream of every feature storage to its record and keeps every
    // element it does not read; S_OK.
    HRESULT LoadFeatures(IStorage* storage);

    uint32_t mVersion = kCurrentVersion;
    uint32_t mLastId = 0;
    std::map<uint32_t, std::unique_ptr<cxFeature>> mFeatures;
    // The feature storages read, by id.
    std::map<uint32_t, cxStoredFeature> mStoredFeatures;
    // The elements of the add-in's storage that are not feature storages of a usable id.
    std::vector<cxKeptElement> mKept;

private:
    // Names (case-blind) of the kept top-level elements.
    bool keptNameTaken(const std::wstring& name) const;
    void readFeatureStorage(IStorage* storage, const std::wstring& name, uint32_t id);
    // The storage of a file this store would not write back whole is kept as it is.
    void markReadOnly() { mVersion = kUnknownVersion; }

    // Change counter of every surface read, for ChangedSinceLoad.
    std::map<const cx4::CorvexSurface*, int32_t> mLoadedStamps;
};

// The byte length (uint32) and the "#CX0200" text of the surface; E_FAIL for a null or
// textless surface or when a write fails or falls short.
HRESULT WriteSurfaceStream(IStream* stream, const cx4::CorvexSurface* surface);
// The surface of a stream written so; null when the length or the text cannot be read
// (a length beyond what the stream holds included) or the text does not parse.
std::unique_ptr<cx4::CorvexSurface> ReadSurfaceStream(IStream* stream);
