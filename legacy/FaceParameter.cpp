/*
 * Moves a surface point between the frames of neighbouring faces and evaluates it on a face's
 * patches. mapToFace walks the target face to the edge it shares with the point's own face;
 * frameTransfer then walks that own face from there to its origin, which yields an offset and a
 * turn code. moveToRegularFace crosses a rim through mapToFace, and complete calls it after
 * running a point through the store's range lists. A failed mapping answers a point on NO_FACE, so
 * its result has to be tested with isValid.
 */
#include "legacy/FaceParameter.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/BezierFace.h"
#include "legacy/Corvex.h"
#include "legacy/ParamPointSet.h"

namespace cx {
namespace {

constexpr int32_t kNext[4] = {1, 2, 3, 0};
constexpr int32_t kOpposite[4] = {2, 3, 0, 1};

// Where face a's origin lies in a neighbour's frame and how a's frame is turned there: from
// x (the end of the shared edge e where a's order arrives, at (u, v) in the neighbour), round
// a in its own order to its origin, the direction (in the neighbour's frame) starting
// opposite to e's side k there and turning at a's corners.
bool frameTransfer(const Corvex& mesh, uint32_t a, uint32_t e, int32_t k, double u, double v, double& u0, double& v0,
                   int32_t& code)
{
    const Face* face = mesh.findFace(a);
    const uint32_t at = face ? face->positionOf(e) : NO_POSITION;
    if (at == NO_POSITION)
        return false;
    int32_t direction = kOpposite[k & 3];
    uint32_t p = at;
    // Ends with (u, v) at the vertex after edge 0, a's origin. If a measures 4 by 3 and e is its
    // edge 2, lying on the neighbour's side 3 with (u, v) = (0, 3), the direction starts at 1,
    // turns to 2 and steps to (-4, 3), then turns to 3 and steps to (-4, 0).
    for (uint32_t steps = 0; p != 0 && steps < face->edgeCount(); ++steps) {
        if (face->isCornerAt(p))
            direction = kNext[direction];
        p = face->nextPosition(p);
        stepAlongSide(direction, mesh.edgeInterval(face->edgeAt(p)), u, v);
    }
    if (p != 0)
        return false;
    if (face->isCornerAt(0))
        direction = kNext[direction];
    // Indexed by where a's +u points in the neighbour: +u, +v, -u, -v give the codes 0, 2, 1, 3
    // that mapToFace switches on.
    static constexpr int32_t kCode[4] = {0, 2, 1, 3};
    u0 = u;
    v0 = v;
    code = kCode[direction];
    return true;
}

} // namespace

int32_t FaceParameter::toLocalFrame(uint32_t f, double u0, double v0, int32_t code)
{
    transformFaceParameter(code, u0, v0, s, t);
    face = f;
    side = 0;
    return code;
}

FaceParameter FaceParameter::mapToFace(uint32_t f, const Corvex& mesh) const
{
    AroundFaceIterator it(f, mesh);
    const Face* record = mesh.findFace(f);
    if (!it.valid() || record == nullptr)
        return {};
    for (uint32_t steps = 0; steps < record->edgeCount(); ++steps, it.advance()) {
        const uint32_t e = it.nextEdge();
        // An open edge has NO_FACE across it, so without the second test an unset point would
        // match one. The first shared edge decides: if its transfer fails, no later one is tried.
        if (mesh.edge(e).otherFace(f) == face && face != NO_FACE) {
            double u0 = 0.0;
            double v0 = 0.0;
            int32_t code = 0;
            if (!frameTransfer(mesh, face, e, it.nextSideDirection(), it.uParameter(), it.vParameter(), u0, v0, code))
                return {};
            // The offset plus (s, t) turned by the code: with (u0, v0) = (5, 2) and (s, t) = (1,
            // 3), code 2 gives (2, 3).
            switch (code) {
            case 0: return {u0 + s, v0 + t, f};
            case 1: return {u0 - s, v0 - t, f};
            case 2: return {u0 - t, v0 + s, f};
            default: return {u0 + t, v0 - s, f};
            }
        }
    }
    return {};
}

bool FaceParameter::moveToRegularFace(const Corvex& mesh)
{
    const Face* record = mesh.findFace(face);
    if (record == nullptr)
        return false;
    const ParamBox range = record->parameterRange(mesh);
    const auto regular = [&](const Face& g) {
        const ParamBox r = g.parameterRange(mesh);
        return !g.isBorder() && !g.isVirtual() && !approxEqual(r.s1, r.s0) && !approxEqual(r.t1, r.t0);
    };
    if (regular(*record))
        return true;
    bool touches[4] = {approxEqual(t, range.t0), approxEqual(s, range.s1), approxEqual(t, range.t1),
                       approxEqual(s, range.s0)};
    if (!touches[0] && !touches[1] && !touches[2] && !touches[3])
        return false;
    for (uint32_t p = 0; p < record->edgeCount(); ++p) {
        const uint8_t sideOfEdge = record->positionSide(p);
        if (sideOfEdge > 3 || !touches[sideOfEdge])
            continue;
        ParamBox box;
        uint8_t boxSide = 0;
        // A side may hold several edges, so touching it is not enough: with edges of length 2 and
        // 3 on side 0, s = 4 belongs to the second, whose box runs from 2 to 5.
        if (!record->edgeBox(p, mesh, box, boxSide) || !box.contains(s, t))
            continue;
        const uint32_t g = mesh.edge(record->edgeAt(p)).otherFace(face);
        const Face* across = mesh.findFace(g);
        if (across == nullptr || !regular(*across))
            continue;
        const FaceParameter moved = mapToFace(g, mesh);
        if (moved.isValid()) {
            *this = moved;
            return true;
        }
    }
    return false;
}

bool FaceParameter::locateInGrid(Corvex& mesh, uint32_t& cell, double& u, double& v) const
{
    if (face >= mesh.faceCount())
        return false;
    const KnotGrid& grid = mesh.face(face).knotGrid();
    if (grid.mCellCount <= 0)
        return false;
    cell = grid.cellAt(s, t);
    const ParamBox box = grid.cell(cell);
    // A cell of no width gives 0 instead of a division by zero; s = 3 in a cell from 2 to 6 gives
    // 0.25.
    u = box.s1 == box.s0 ? 0.0 : (s - box.s0) / (box.s1 - box.s0);
    v = box.t1 == box.t0 ? 0.0 : (t - box.t0) / (box.t1 - box.t0);
    return true;
}

void FaceParameter::evaluate(Corvex& mesh, Vertex::Point& out) const
{
    uint32_t cell = 0;
    double u = 0.0;
    double v = 0.0;
    if (!locateInGrid(mesh, cell, u, v))
        return;
    if (const BezierFace* patch = mesh.face(face).knotGrid().patch(cell))
        out = patch->evaluate(mesh, u, v);
}

void FaceParameter::evaluatePoint(Vertex::Point& out, Corvex& mesh) const
{
    if (mesh.needsCalculation())
        return;
    evaluate(mesh, out);
}

void FaceParameterPoint::complete(const ParamPointSet& store, const Corvex* earlier, const Corvex* later)
{
    if (first.isValid() == second.isValid())
        return;
    const auto& lists = store.mRangeLists;
    if (first.isValid()) {
        FaceParameter p = first;
        for (const ParamRangeList& list : lists)
            list.locate(p);
        if (later != nullptr)
            p.moveToRegularFace(*later);
        setSecond(p);
    } else {
        FaceParameter p = second;
        // Going back takes the lists last to first, the reverse of the forward pass above.
        for (auto list = lists.rbegin(); list != lists.rend(); ++list)
            list->locateConverted(p);
        if (earlier != nullptr)
            p.moveToRegularFace(*earlier);
        first = p;
    }
}

} // namespace cx
