// The fitter's store of parameter points on the older mesh: sample points given by up to two
// face parameters, and the remap entries that face splits record so that points follow their
// faces. The mesh owns one; its copies start with an empty store.
#pragma once

#include "legacy/FaceParameter.h"
#include "legacy/LegacyIndices.h"
#include "legacy/ParamBox.h"

#include <cstdint>
#include <vector>

namespace cx {


// Where a point of the source face lies in the target face after a split.
struct RemapEntry {
    int32_t source = 0;
    int32_t target = 0;
    int32_t code = 0;
    double u = 0.0;
    double v = 0.0;
    ParamBox box;
};

struct ParamPointSet {
    static void add(std::vector<RemapEntry>& list, int32_t source, int32_t target, double u, double v, int32_t code,
                    const ParamBox& box)
    {
        list.push_back({source, target, code, u, v, box});
    }

    // Kept only while recording is on.
    void record(const std::vector<RemapEntry>& list)
    {
        if (mRecording)
            mRemaps.insert(mRemaps.end(), list.begin(), list.end());
    }

    std::vector<FaceParameterPoint> mPoints;
    std::vector<RemapEntry> mRemaps;
    bool mRecording = false; // remap entries are kept
    bool mRemapping = false; // face splits build remap entries (with mRecording)
};

} // namespace cx
