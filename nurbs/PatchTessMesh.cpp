/*
 * Samples one patch in the unit square and joins the samples into quads and triangles. A walker
 * goes round the patch first, counting boundary segments; if there is just one per side, a regular
 * grid is enough. Otherwise the boundary is sampled segment by segment, a smaller regular grid
 * fills the interior, and corner quads and side strips stitch the two together. All steps share
 * the index layout in TessMeshData: boundary points first, in walk order from the lower-left
 * corner, then interior points row by row from the bottom.
 */
#include "nurbs/PatchTessMesh.h"

#include "nurbs/PatchSideWalker.h"
#include "patches/PatchHandle.h"

#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

int32_t opposite(int32_t d) { return (d + 2) % 4; }
// Side numbers count down in walk order: walkIndex maps 2, 1, 0, 3 to 0, 1, 2, 3. Adding 3 modulo
// 4 is thus one side on, without a negative operand for %.
int32_t sideAfter(int32_t d) { return (d + 3) % 4; }
int32_t sideBefore(int32_t d) { return (d + 1) % 4; }
// Walk index of a side: SOUTH 0, EAST 1, NORTH 2, WEST 3.
int32_t walkIndex(int32_t d) { return (6 - d) % 4; }

// Within 1e-14 of 0 or 1 lands exactly there, so that neighbours meet on the square's sides.
double snapUnit(double x)
{
    if (x == 0 || std::abs(x) <= 1e-14)
        return 0.0;
    if (x == 1 || (x >= 0.99999999999999 && x <= 1.00000000000001))
        return 1.0;
    // Not clamped: other values pass through even when outside the square.
    return x;
}

// The coordinate that runs along side d.
double along(const TessParam& p, int32_t d) { return d == TESS_SOUTH || d == TESS_NORTH ? p.u : p.v; }
double across(const TessParam& p, int32_t d) { return d == TESS_SOUTH || d == TESS_NORTH ? p.v : p.u; }

// Needs nu and nv of at least 1, since both are divisors; the sample counts from TessSettings
// never fall below that.
void buildPlainGrid(int32_t nu, int32_t nv, TessMeshData& mesh)
{
    mesh.mGridCountU = nu;
    mesh.mGridCountV = nv;
    mesh.mParams.reserve(static_cast<std::size_t>(nv + 1) * (nu + 1));
    for (int32_t r = 0; r <= nv; ++r)
        for (int32_t c = 0; c <= nu; ++c)
            mesh.mParams.push_back({static_cast<double>(c) / nu, static_cast<double>(r) / nv});
    // The grid itself starts at index 0 here, with no separate boundary run before it.
    mesh.mSideStarts.assign(1, 0);
    const auto row = static_cast<uint32_t>(nu + 1);
    for (int32_t r = 0; r < nv; ++r)
        for (int32_t c = 0; c < nu; ++c) {
            // Lower-left point of the cell. With nu = 4 a row has 5 points, so cell r = 1, c = 2
            // has b = 7 and the quad 7, 8, 13, 12, counter-clockwise.
            const uint32_t b = static_cast<uint32_t>(r) * row + static_cast<uint32_t>(c);
            mesh.addQuad(b, b + 1, b + row + 1, b + row);
        }
}

} // namespace

int32_t TessSettings::curveSamples(const Point<3, double, 1>*, int32_t, int32_t) const
{
    // A positive tolerance selects nothing finer: every segment of every patch must be
    // sampled alike, or neighbours would crack apart.
    return mDensity > 0 ? mDensity : 1;
}

int32_t TessSettings::samplesAlongU(const PatchHandle&) const { return curveSamples(nullptr, 0, 0); }

int32_t TessSettings::samplesAlongV(const PatchHandle&) const { return curveSamples(nullptr, 0, 0); }

// Index of the boundary point at the corner where side d begins. The segments of the sides walked
// earlier are summed to find the entry: with counts 2, 1, 1, 1, NORTH is entry 3.
uint32_t TessMeshData::sideStart(int32_t d) const
{
    const int32_t w = walkIndex(d);
    int32_t entry = 0;
    for (int32_t k = 0; k < w; ++k)
        entry += mSideCounts[k];
    // After a plain grid there is a single entry, so the sides after SOUTH end up here.
    if (entry < 0 || static_cast<std::size_t>(entry) >= mSideStarts.size())
        return 0;
    return mSideStarts[static_cast<std::size_t>(entry)];
}

// The interior point facing the start corner of side d: lower left for SOUTH, lower right for
// EAST, upper right for NORTH, upper left for WEST.
uint32_t TessMeshData::gridCorner(int32_t d) const
{
    const uint32_t nu = static_cast<uint32_t>(mGridCountU);
    const uint32_t nv = static_cast<uint32_t>(mGridCountV);
    const uint32_t c = d == TESS_EAST || d == TESS_NORTH ? nu : 0;
    const uint32_t r = d == TESS_NORTH || d == TESS_WEST ? nv : 0;
    return boundaryCount() + r * (nu + 1) + c;
}

// Index of the neighbour of i in direction d, or i itself at the grid's edge. i must be an
// interior index, as the unsigned subtraction below would wrap for a boundary point.
uint32_t TessMeshData::gridStep(uint32_t i, int32_t d) const
{
    const uint32_t row = static_cast<uint32_t>(mGridCountU) + 1;
    const uint32_t k = i - boundaryCount();
    const uint32_t c = k % row;
    const uint32_t r = k / row;
    switch (d) {
    case TESS_NORTH:
        return r < static_cast<uint32_t>(mGridCountV) ? i + row : i;
    case TESS_EAST:
        return c < static_cast<uint32_t>(mGridCountU) ? i + 1 : i;
    case TESS_SOUTH:
        return r > 0 ? i - row : i;
    default:
        return c > 0 ? i - 1 : i;
    }
}

void buildPatchTessMesh(const TessSettings& settings, int32_t patch, TessMeshData& mesh)
{
    mesh.mParams.clear();
    mesh.mSideStarts.clear();
    mesh.mTriangles.clear();
    mesh.mQuads.clear();
    for (int32_t& count : mesh.mSideCounts)
        count = 0;
    mesh.mGridCountU = 0;
    mesh.mGridCountV = 0;

    PatchSideWalker walker(settings.mSurface, patch);
    int32_t segments = 0;
    // Each advance either moves to the next stop or ends the walk; the bound only guards it.
    for (int32_t guard = 0; !walker.done() && guard <= PatchSideWalker::kMaxSegments; ++guard) {
        walker.advance();
        if (walker.side() < 0)
            break;
        ++mesh.mSideCounts[walker.side() % 4];
        ++segments;
    }
    for (int32_t& count : mesh.mSideCounts)
        if (count == 0)
            count = 1;

    const PatchHandle handle(settings.mSurface, patch);
    const int32_t nu = settings.samplesAlongU(handle);
    const int32_t nv = settings.samplesAlongV(handle);
    // Four segments mean no foreign corner inside a side. The plain grid then divides each side
    // into as many equal parts as the segment sampling below would, so both kinds of mesh meet
    // along a shared side.
    if (segments == 4 || walker.capped() || !walker.done()) {
        for (int32_t& count : mesh.mSideCounts)
            count = 1;
        buildPlainGrid(nu, nv, mesh);
        return;
    }

    // Segment ends, in the unit square.
    const int32_t density = settings.mDensity > 0 ? settings.mDensity : 1;
    const TessParam lo = walker.lowerCorner();
    const TessParam hi = walker.upperCorner();
    // A patch without extent is divided by 1 instead of 0.
    const double width = hi.u - lo.u != 0 ? hi.u - lo.u : 1.0;
    const double height = hi.v - lo.v != 0 ? hi.v - lo.v : 1.0;
    std::vector<TessParam> ends;
    ends.reserve(static_cast<std::size_t>(segments) + 1);
    // The second walk records positions; the first was needed for the segment count. The list ends
    // with the lower-left corner again, so it holds segments + 1 entries and closes the loop.
    walker.restart();
    auto addEnd = [&] {
        const TessParam p = walker.localPosition();
        ends.push_back({snapUnit(p.u / width), snapUnit(p.v / height)});
    };
    addEnd();
    while (!walker.done() && static_cast<int32_t>(ends.size()) <= segments) {
        walker.advance();
        addEnd();
    }

    // The outermost ring of cells is left to the strips. For nu = 4, nuIn is 2 and the interior
    // columns lie at 1/4, 2/4 and 3/4; for nu of 1 or 2 a single column at 1/2 remains.
    const int32_t nuIn = nu >= 2 ? nu - 2 : 0;
    const int32_t nvIn = nv >= 2 ? nv - 2 : 0;
    mesh.mGridCountU = nuIn;
    mesh.mGridCountV = nvIn;
    mesh.mParams.reserve(static_cast<std::size_t>(segments) * density +
                         static_cast<std::size_t>(nvIn + 1) * (nuIn + 1));
    mesh.mSideStarts.reserve(static_cast<std::size_t>(segments) + 1);
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
        mesh.mSideStarts.push_back(mesh.pointCount());
        // A segment's end is left out, being the start of the next one. At j = 0 the weights are 1
        // and 0, so snapped ends stay exact.
        for (int32_t j = 0; j < density; ++j) {
            const double q = static_cast<double>(j) / density;
            mesh.mParams.push_back({(1 - q) * ends[k].u + q * ends[k + 1].u, (1 - q) * ends[k].v + q * ends[k + 1].v});
        }
    }
    // The closing entry marks where the boundary points stop and the interior ones begin.
    mesh.mSideStarts.push_back(mesh.pointCount());
    for (int32_t r = 1; r <= nvIn + 1; ++r)
        for (int32_t c = 1; c <= nuIn + 1; ++c)
            mesh.mParams.push_back({static_cast<double>(c) / (nuIn + 2), static_cast<double>(r) / (nvIn + 2)});

    // Corners come before strips, because each strip must know whether the quads at its two ends
    // already cover its first and last boundary step.
    const bool cS = addCornerQuad(settings, TESS_SOUTH, mesh);
    const bool cE = addCornerQuad(settings, TESS_EAST, mesh);
    const bool cN = addCornerQuad(settings, TESS_NORTH, mesh);
    const bool cW = addCornerQuad(settings, TESS_WEST, mesh);
    addSideStrip(settings, TESS_SOUTH, cS, cE, mesh);
    addSideStrip(settings, TESS_EAST, cE, cN, mesh);
    addSideStrip(settings, TESS_NORTH, cN, cW, mesh);
    addSideStrip(settings, TESS_WEST, cW, cS, mesh);

    const uint32_t nb = mesh.boundaryCount();
    const auto row = static_cast<uint32_t>(nuIn + 1);
    for (int32_t r = 0; r < nvIn; ++r)
        for (int32_t c = 0; c < nuIn; ++c) {
            const uint32_t b = nb + static_cast<uint32_t>(r) * row + static_cast<uint32_t>(c);
            mesh.addQuad(b, b + 1, b + row + 1, b + row);
        }
}

// Tries to fill the start corner of side d with one quad; false leaves that corner to the two
// adjoining strips.
bool addCornerQuad(const TessSettings&, int32_t d, TessMeshData& mesh)
{
    if (mesh.mGridCountU + mesh.mGridCountV == 0)
        return false;
    const uint32_t k = mesh.sideStart(d);
    const uint32_t before = mesh.boundaryPrev(k);
    const uint32_t after = mesh.boundaryNext(k);
    const uint32_t g = mesh.gridCorner(d);
    // gA is one step inward from side d, gB one step along it; for SOUTH that is up and to the
    // right. In a grid one point wide the step returns g itself and the matching test below
    // passes.
    const uint32_t gA = mesh.gridStep(g, opposite(d));
    const uint32_t gB = mesh.gridStep(g, opposite(sideBefore(d)));
    // A side with a single boundary step has no point between its corners, and the quad would use
    // up that whole side.
    if (before == mesh.sideStart(sideBefore(d)) || after == mesh.sideStart(sideAfter(d)))
        return false;
    const std::vector<TessParam>& p = mesh.mParams;
    // The corner's neighbours on the boundary must lie nearer the grid corner than the next
    // interior points, or the quad would fold over.
    if (std::abs(along(p[after], d) - along(p[g], d)) > std::abs(along(p[after], d) - along(p[gB], d)))
        return false;
    if (std::abs(across(p[before], d) - across(p[g], d)) > std::abs(across(p[before], d) - across(p[gA], d)))
        return false;
    mesh.addQuad(before, k, after, g);
    return true;
}

// Zips the boundary run b to bE with the interior run g to gE, both in walk order. Each pass
// compares, by distance along the side, the three possible next connecting edges and takes the
// shortest.
void addSideStrip(const TessSettings&, int32_t d, bool cornerAtStart, bool cornerAtEnd, TessMeshData& mesh)
{
    const int32_t e = sideAfter(d);
    const uint32_t gE = mesh.gridCorner(e);
    uint32_t b = mesh.sideStart(d);
    uint32_t bE = mesh.sideStart(e);
    if (cornerAtStart)
        b = mesh.boundaryNext(b);
    if (cornerAtEnd)
        bE = mesh.boundaryPrev(bE);
    uint32_t g = mesh.gridCorner(d);
    uint32_t gN = mesh.gridStep(g, e);
    uint32_t bN = mesh.boundaryNext(b);
    const std::vector<TessParam>& p = mesh.mParams;
    // Each pass moves g or b one point on; neither run is longer than the mesh.
    const uint32_t limit = 2 * mesh.pointCount() + 4;
    uint32_t guard = 0;
    while (g != gE && guard++ < limit) {
        // The boundary is used up: the remaining interior points fan out around its last point.
        if (b == bE) {
            while (guard++ < limit) {
                mesh.addTriangle(g, b, gN);
                if (gN == gE)
                    break;
                g = gN;
                gN = mesh.gridStep(gN, e);
            }
            return;
        }
        const double C = std::abs(along(p[g], d) - along(p[bN], d));
        const double D = std::abs(along(p[gN], d) - along(p[b], d));
        const double E = std::abs(along(p[gN], d) - along(p[bN], d));
        // With interior points at 0.25 and 0.5 and boundary points at 0.125 and 0.25, C = 0, D =
        // 0.375 and E = 0.25, so only the boundary moves on.
        if (C < D && C < E) {
            mesh.addTriangle(g, b, bN);
            b = bN;
            bN = mesh.boundaryNext(bN);
        } else if (D < E) {
            mesh.addTriangle(g, b, gN);
            g = gN;
            gN = mesh.gridStep(gN, e);
        } else {
            // E is the smallest here, ties included, so both runs advance together; evenly matched
            // samples give quads throughout.
            mesh.addQuad(g, b, bN, gN);
            b = bN;
            bN = mesh.boundaryNext(bN);
            g = gN;
            gN = mesh.gridStep(gN, e);
        }
    }
    // The interior is used up, or was a single point from the start: the remaining boundary steps
    // fan out around gE.
    while (b != bE && guard++ < limit) {
        mesh.addTriangle(g, b, bN);
        b = bN;
        bN = mesh.boundaryNext(bN);
    }
}

} // namespace cx4
