// The accessor of a surface's guarantee cache: finds the cx4::ExGuarantee, creating it when
// missing, and asks it one guarantee at a time. The body build, the OBJ import, NURBS
// conversion, refinement and the blending-function checks use it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class ExGuarantee;
class Geometry;

class FnGuarantee {
public:
    explicit FnGuarantee(Geometry& surface) : mSurface(&surface) {}

    // The extension, created (and the surface touched) when missing.
    ExGuarantee& getExtension();
    bool isGuaranteed(int32_t bit);
    // Manifold vertices; matching knots.
    bool check1();
    bool check4();
    bool hasZeroIntervalEdges();
    bool hasNunurbsFaces();
    // No star data (guarantee 1024).
    bool isClean();
    // Valid stars (512); Bezier end conditions (2048).
    bool hasValidStars();
    bool hasBezierEndConditions();
    // Appends the faces that are not four-cornered, ascending.
    void collectNGonFaces(std::vector<int32_t>& out);

private:
    Geometry* mSurface;
    ExGuarantee* mGuarantee = nullptr;
    int32_t mStamp = 0;
};

// The faces that are not four-cornered, as the guarantee cache finds them; the set form
// goes through the list.
void collectNGonFaces(Geometry& surface, std::vector<int32_t>& out);
void collectNGonFaces(Geometry& surface, std::set<int32_t>& out);

} // namespace cx4
