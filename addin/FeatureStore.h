// A part document's imported-surface features by id, and their storage in the part file:
// the add-in's storage holds "_Main" (version, record count) and one storage per feature
// with one stream of model text per surface. The part document's companion owns one.
#pragma once

#include "platform/HResult.h"

#include <cstdint>
#include <map>
#include <memory>

class cxFeature;
struct IStorage;
struct IStream;

namespace cx4 {
class CorvexSurface;
}

class cxFeatureStore {
public:
    // The version this add-in writes; a file's larger one reads as kUnknownVersion.
    static constexpr uint32_t kCurrentVersion = 1;
    static constexpr uint32_t kUnknownVersion = 0xFFFFFFFFu;
    // Elements looked at per storage.
    static constexpr uint32_t kMaxElements = 512;

    cxFeatureStore();
    ~cxFeatureStore();
    cxFeatureStore(const cxFeatureStore&) = delete;
    cxFeatureStore& operator=(const cxFeatureStore&) = delete;

    // Gives the surface to the record of the id, made when the id has none. Id 0 or a null
    // surface: nothing (the surface is dropped).
    void AddFeature(uint32_t id, std::unique_ptr<cx4::CorvexSurface> surface);
    // The record of the id; null when there is none.
    cxFeature* FindFeature(uint32_t id) const;
    // A new feature id: after the last one handed out and after every record's id (records
    // read from the file included), never 0. Becomes mLastId.
    uint32_t NextFeatureId();
    // Destroys every record.
    void Clear();

    // Whether Save writes: a file from a later version is left as it was.
    bool IsWritable() const { return mVersion <= kCurrentVersion; }

    // Writes "_Main" and the records; stops at the first failure, keeping what was written.
    void Save(IStorage* storage);
    // The records, in ascending id; E_FAIL when a feature storage cannot be made.
    HRESULT SaveFeatures(IStorage* storage);
    // Reads "_Main" and the records; without "_Main" nothing is read.
    void Load(IStorage* storage);
    // Adds every surface stream of every feature storage to its record; elements that
    // cannot be read are skipped.
    HRESULT LoadFeatures(IStorage* storage);

    uint32_t mVersion = kCurrentVersion;
    uint32_t mLastId = 0;
    std::map<uint32_t, std::unique_ptr<cxFeature>> mFeatures;
};

// The byte length (uint32) and the "#CX0200" text of the surface; E_FAIL for a null or
// textless surface or when a write fails or falls short.
HRESULT WriteSurfaceStream(IStream* stream, const cx4::CorvexSurface* surface);
// The surface of a stream written so; null when the length or the text cannot be read
// (a length beyond what the stream holds included) or the text does not parse.
std::unique_ptr<cx4::CorvexSurface> ReadSurfaceStream(IStream* stream);
