// The selection moves of the edit session: the selected edges, faces or control points taken
// through one transform, each grip once, in one undoable step.
#include "appl/Modeler.h"

#include "appl/SurfaceQuery.h"
#include "geometry/Matrix4.h"
#include "grips/FnGrip.h"
#include "grips/GripMove.h"
#include "surface/CorvexSurface.h"

#include <map>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;

constexpr int32_t kEdgeType = 0;
constexpr int32_t kFaceType = 1;
constexpr int32_t kGripType = 4;

// x, y, z divided by the weight and w 1; a point with w = 0 stays as it is.
HPoint affineOf(const HPoint& p) { return p.w == 0 ? p : HPoint{p.x / p.w, p.y / p.w, p.z / p.w, 1.0}; }

// The transform about the pivot: T M T' with T the translation to the pivot; M itself for a
// pivot at the origin.
cx4::Matrix4 aboutPivot(const cx4::Matrix4& m, const HPoint& pivot)
{
    if (pivot.x == 0 && pivot.y == 0 && pivot.z == 0)
        return m;
    cx4::Matrix4 to, back;
    to.makeTranslation({pivot.x, pivot.y, pivot.z});
    back.makeTranslation({-pivot.x, -pivot.y, -pivot.z});
    return cx4::Matrix4::product(to, cx4::Matrix4::product(m, back));
}

// F' S F with F's rows the element's frame axes: S acts in the element's own frame.
cx4::Matrix4 inElementFrame(const cx4::CorvexSurface& surface, int32_t index, int32_t type, const cx4::Matrix4& s)
{
    cxModeler::Frame frame{};
    cxModeler::GetElementFrame(&surface, cx4::TopoI{index, type}, &frame);
    const auto axis = [&](int k) { return cx4::Point<3, double, 0>{frame[k].x, frame[k].y, frame[k].z}; };
    cx4::Matrix4 f;
    f.fromAxes(axis(0), axis(1), axis(2));
    cx4::Matrix4 inverse = f;
    if (!inverse.invert())
        inverse = f;
    return cx4::Matrix4::product(inverse, cx4::Matrix4::product(s, f));
}

} // namespace

std::unique_ptr<cx4::TopologyManip> cxModeler::MoveSelection(cx4::CorvexSurface* surface, const cx4::IdSet& selection,
                                                             int32_t type, const HPoint& pivot,
                                                             const cx4::Matrix4& transform, bool local,
                                                             std::set<uint32_t>& moved)
{
    if (!surface || surface->isEmpty())
        return nullptr;
    const cx4::SurfaceQuery query(*surface);
    cx4::FnGrip grips(*surface);
    const cx4::Matrix4 world = aboutPivot(transform, pivot);

    // What each selected element asks of its grips; a grip shared by several takes the mean.
    std::map<uint32_t, std::vector<HPoint>> asked;
    const bool known = type == kEdgeType || type == kFaceType || type == kGripType;
    std::set<int32_t> elementGrips;
    for (const uint32_t selected : selection) {
        const auto index = static_cast<int32_t>(selected);
        if (!known || !surface->isValid(cx4::TopoI{index, type}))
            continue;
        elementGrips.clear();
        if (type == kFaceType)
            query.collectFaceGrips(index, elementGrips);
        else if (type == kEdgeType)
            query.collectEdgeGrips(index, elementGrips);
        else
            elementGrips.insert(index);
        const cx4::Matrix4 m = local ? aboutPivot(inElementFrame(*surface, index, type, transform), pivot) : world;
        for (const int32_t grip : elementGrips) {
            const HPoint from = affineOf(grips.getGripPoint(grip));
            const HPoint to = m.transform(from);
            asked[static_cast<uint32_t>(grip)].push_back({to.x - from.x, to.y - from.y, to.z - from.z, 0.0});
        }
    }

    moved.clear();
    std::vector<cx4::GripMove> moves;
    moves.reserve(asked.size());
    for (const auto& [grip, displacements] : asked) {
        moved.insert(grip);
        HPoint mean{};
        for (const HPoint& d : displacements)
            mean = mean + d;
        const double count = static_cast<double>(displacements.size());
        const HPoint old = grips.getGripPoint(static_cast<int32_t>(grip));
        const HPoint from = affineOf(old);
        HPoint to{from.x + mean.x / count, from.y + mean.y / count, from.z + mean.z / count, old.w};
        // A rational grip keeps its weight: the stored point is the affine one times w.
        if (old.w != 0) {
            to.x *= old.w;
            to.y *= old.w;
            to.z *= old.w;
        }
        moves.push_back({static_cast<int32_t>(grip), to});
    }

    auto manip = std::make_unique<cx4::TopologyManip>(*surface);
    try {
        grips.moveGripsSymmetric(*manip, moves);
        manip->commitStep();
    } catch (...) {
        // No half-moved selection without an undo: back to where the call found it.
        manip->rollbackTo({});
        throw;
    }
    return manip;
}
