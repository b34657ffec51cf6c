// Where a face's boundary links lie in its patch layout, and which patch corners lie on them,
// as fractions of the link. The tessellation's side walk (nurbs/PatchSideWalker.h) stops at the
// corners of the patches across every face edge, so that the two faces beside an edge sample
// it at the same points.
#pragma once

#include "cx4/mini_vector"
#include "nurbs/TessParam.h"

#include <cstdint>

namespace cx4 {

class GridEntry;
class IFacePos;

// A straight piece of a link in the face's grid, the face's inside on its left; it covers the
// fractions [start, end] of the link, counted from the link's vertex.
struct LinkRun {
    TessParam from;
    TessParam to;
    double start = 0.0;
    double end = 1.0;

    // The point at fraction f of the link (f within [start, end]).
    TessParam at(double f) const;
};

// One run per link on a four-sided face; on a face of other than four sides, a link over the
// middle of a side has a run in each of the two corner sectors that share it.
struct LinkRuns {
    LinkRun runs[2];
    int32_t count = 0;
};

// Fractions of a link, in no particular order; 16 stay inline.
using LinkFractions = mini_vector<double, 16>;

// The runs of the link at the face walk's iteration position; none on an unmapped face or for
// a link without length.
LinkRuns linkRuns(IFacePos& face, double tol);

// Appends the fractions at which a corner of a patch of the grid lies on the run: both ends of
// the run and every knot line between them where the patch inside the face changes.
void appendRunCorners(const GridEntry& grid, const LinkRun& run, double tol, LinkFractions& out);

} // namespace cx4
