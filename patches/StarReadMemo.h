// What the star steps read of the mesh, kept for one thread while the surface stands: every
// grip round a star builds its key, and each walked the star's spokes anew (about 25 grips a
// star on a refined triangle mesh); the frames of the faces round the star, built again for
// each grip, walked the lines along the faces' sides anew; each grip's star correction made
// its own combinations, and each walked the grips round every face it weighed anew.
#pragma once

#include "patches/StarKey.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Open round code that reads the mesh between edits: entries are dropped when the surface's
// change counter moves (a grip edit moves it too, and the spokes are walked from the star's
// grip). Scopes nest; the innermost one of the surface answers.
class StarReadMemo {
public:
    explicit StarReadMemo(const CorvexSurface* surface);
    ~StarReadMemo();
    StarReadMemo(const StarReadMemo&) = delete;
    StarReadMemo& operator=(const StarReadMemo&) = delete;

    // The spans along a link's line behind its vertex, its own and beyond its far end.
    struct LineSpans {
        double before = 0.0;
        double own = 0.0;
        double after = 0.0;
    };

    // What is kept at the surface's present change count, or null (no memo of the surface on
    // this thread, or nothing kept there). leftAhead: the line walked ahead left-handed.
    static const std::vector<StarSpoke>* spokes(const CorvexSurface* surface, int32_t vert);
    static const LineSpans* lineSpans(const CorvexSurface* surface, int32_t link, bool leftAhead);
    // A grip's first step in a compass direction and the two turned steps after it, as the
    // combinations' face points read them.
    static const std::array<double, 3>* sideWalk(const CorvexSurface* surface, int32_t grip, int32_t compass);
    // Kept when a memo of the surface is open.
    static void keepSpokes(const CorvexSurface* surface, int32_t vert, const std::vector<StarSpoke>& spokes);
    static void keepLineSpans(const CorvexSurface* surface, int32_t link, bool leftAhead, const LineSpans& spans);
    static void keepSideWalk(const CorvexSurface* surface, int32_t grip, int32_t compass,
                             const std::array<double, 3>& steps);

private:
    struct Spokes {
        uint32_t generation = 0;
        std::vector<StarSpoke> spokes;
    };
    struct Spans {
        uint32_t generation = 0;
        LineSpans spans;
    };
    struct Walks {
        uint32_t generation = 0;
        std::vector<std::pair<int32_t, std::array<double, 3>>> byCompass; // a star's grip has many
    };
    static StarReadMemo* active(const CorvexSurface* surface);

    const CorvexSurface* mSurface;
    int32_t mStamp;
    uint32_t mGeneration = 1;
    StarReadMemo* mOuter;
    std::vector<Spokes> mVerts;
    std::vector<Spans> mLinks; // two per link: left-handed ahead first
    std::vector<Walks> mGrips;
};

} // namespace cx4
