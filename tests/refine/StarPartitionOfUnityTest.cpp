// The blending functions sum to one round star vertices under every cap type: on stars of
// valence 3 to 8, on stars close to each other, beside a T-junction, at three-sided faces and
// holding a compound grip, and on the star example, after the first update and after a seeded
// run of edits with undo and redo. Grips on a plane give points on it although grips elsewhere
// lie off it by random amounts.
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/KnotLine.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "meshbuild/FaceExtruder.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/PatchHandle.h"
#include "refine/ExactRefinement.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;

struct Model {
    const char* name;
    std::function<void(CorvexSurface&)> build;
    bool edited; // also run through the seeded edits
};

// Every spoke of every star vertex one grip longer: a compound grip whose spoke grips are
// B-splines with a triple knot at the star.
void lengthenEveryStarSpoke(CorvexSurface& surface)
{
    std::set<int32_t> stars;
    collectStarVerts(surface, stars, false);
    TopologyManip manip(surface);
    for (const int32_t v : stars) {
        const VertHandle star(v, &surface);
        for (int32_t spoke = 0; spoke < star.compassCount(); ++spoke)
            FnGrip(surface).resizeSpoke(manip, star, spoke, 1, false, false);
    }
    manip.commitStep();
}

std::vector<Model> models()
{
    const auto starPatch = [](int32_t valence) {
        return [valence](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [valence](TopologyManip& m) { cxtest::buildStarPatch(m, valence, 2); }); };
    };
    return {
        {"valence 3", starPatch(3), false},
        {"valence 5", starPatch(5), true},
        {"valence 6", starPatch(6), false},
        {"valence 7", starPatch(7), false},
        {"valence 8", starPatch(8), false},
        {"stars one face apart",
         [](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(8, 6, {{2, 3}, {5, 3}}, {})); }); },
         true},
        {"star beside a T-junction",
         [](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(8, 8, {{3, 4}}, {{4, 4}})); }); },
         true},
        {"stars3and5.cxm", [](CorvexSurface& s) { ASSERT_TRUE(s.readFromString(cxtest::exampleText("stars3and5.cxm"))); }, true},
        // Valence 3 at the corner face's copies, 5 at the old inner corner, each one edge from
        // the border; beside the copies' spokes the border turns in, and its rows run on into
        // the stars.
        {"stars beside a concave border corner",
         [](CorvexSurface& s) {
             cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::gridLayout(3, 3)); });
             TopologyManip manip(s);
             FaceExtruder(s).extrudeFaces(manip, {0});
             manip.commitStep();
         },
         true},
        {"valence 5, every spoke one grip longer",
         [](CorvexSurface& s) {
             cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildStarPatch(m, 5, 2); });
             lengthenEveryStarSpoke(s);
         },
         true},
        {"three-sided faces at two stars",
         [](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::splitCellGrid(5, 5, 2, 2)); }); },
         false},
    };
}

// Every grip of weight one sits on the plane z = 0.3 x - 0.2 y + 0.5, at a random place in
// it, except the grips of `off`, which leave it by random amounts.
constexpr double kPlane[3] = {0.3, -0.2, 0.5};

void placeGrips(CorvexSurface& surface, const std::set<int32_t>& off, std::mt19937& random)
{
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::uniform_real_distribution<double> lift(0.1, 1.0);
    TopologyManip manip(surface);
    FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        if (!grips.isGripAlive(g))
            continue;
        const double x = coordinate(random), y = coordinate(random);
        const double z = kPlane[0] * x + kPlane[1] * y + kPlane[2] + (off.contains(g) ? lift(random) : 0.0);
        grips.moveGripLogged(manip, g, HPoint{x, y, z, 1.0});
    }
    manip.commitStep();
}

// The grips with an Elem on the face.
std::set<int32_t> faceGrips(CorvexSurface& surface, int32_t face)
{
    std::set<int32_t> out;
    FnBFun fn(&surface);
    for (ElemRef e = fn.getFaceHeadElem(static_cast<uint32_t>(face)); e.exists(); e = fn.getNextElemOnFace(e.index()))
        out.insert(static_cast<int32_t>(e.grip()));
    return out;
}

// The grips with an Elem on a face at a star vertex.
std::set<int32_t> gripsRoundStars(CorvexSurface& surface)
{
    std::set<int32_t> out;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        IFace walk(&surface, static_cast<int32_t>(it.index()));
        bool atStar = false;
        for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk)
            atStar = atStar || VertHandle(walk.getVertIndex(), &surface).compassCount() != 4;
        if (atStar) {
            const std::set<int32_t> grips = faceGrips(surface, static_cast<int32_t>(it.index()));
            out.insert(grips.begin(), grips.end());
        }
    }
    return out;
}

// Over a 5 x 5 lattice of every face: the largest |sum - 1| of the functions and, on faces all
// of whose grips lie on the plane, the largest distance of the point from it. With grips of
// weight one the surface is polynomial: the homogeneous point is the weighted sum of the grips
// itself, its weight the sum of the functions.
struct Deviation {
    double sum = 0.0;
    double plane = 0.0;
    int32_t planarFaces = 0;
    std::string where;
};

// A 5 x 5 lattice over a four-sided face's box; on other faces, whose grid leaves the cells
// off the face empty, a 3 x 3 lattice inside every cell that holds a patch.
std::vector<std::pair<double, double>> latticeOf(CorvexSurface& surface, int32_t face, const PatchGridHandle& grid)
{
    std::vector<std::pair<double, double>> out;
    IFacePos walk(&surface, face);
    if (walk.isFourSided() && !walk.hasReflexCorner()) {
        const ParamBox box = walk.getParamBox();
        for (int32_t a = 0; a <= 4; ++a)
            for (int32_t b = 0; b <= 4; ++b)
                out.emplace_back(box.sMin + (box.sMax - box.sMin) * a / 4.0, box.tMin + (box.tMax - box.tMin) * b / 4.0);
        return out;
    }
    for (int32_t column = 0; column < grid.getSCount(); ++column)
        for (int32_t row = 0; row < grid.getTCount(); ++row) {
            if (!grid.patchAt(column, row).isValid())
                continue;
            const ParamBox box = grid.cellBox(column, row);
            for (const double a : {0.1, 0.5, 0.9})
                for (const double b : {0.1, 0.5, 0.9})
                    out.emplace_back(box.sMin + (box.sMax - box.sMin) * a, box.tMin + (box.tMax - box.tMin) * b);
        }
    EXPECT_FALSE(out.empty()) << "face " << face;
    return out;
}

Deviation measure(CorvexSurface& surface, const std::set<int32_t>& off)
{
    Deviation d;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const int32_t face = static_cast<int32_t>(it.index());
        const PatchGridHandle grid = getFacePatchLayout(surface, face);
        EXPECT_NE(grid.index(), -1) << "face " << face;
        if (grid.index() == -1)
            continue;
        const std::set<int32_t> grips = faceGrips(surface, face);
        const bool planar = std::none_of(grips.begin(), grips.end(), [&](int32_t g) { return off.contains(g); });
        d.planarFaces += planar ? 1 : 0;
        for (const auto& [s, t] : latticeOf(surface, face, grid)) {
            const HPoint p = grid.evaluateAt(s, t, surface.tolerance());
            const double sum = std::abs(p.w - 1.0);
            const double plane = planar ? std::abs(kPlane[0] * p.x + kPlane[1] * p.y + kPlane[2] - p.z) : 0.0;
            if (sum > d.sum || plane > d.plane)
                d.where = "face " + std::to_string(face) + " at (" + std::to_string(s) + ", " + std::to_string(t) + ")";
            d.sum = std::max(d.sum, sum);
            d.plane = std::max(d.plane, plane);
        }
    }
    return d;
}

// Grips round the stars on the plane, the others off it: the functions sum to one and the
// faces whose grips all lie on the plane stay in it.
void expectSound(CorvexSurface& surface, std::mt19937& random, const std::string& what)
{
    ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
    std::set<int32_t> off;
    const std::set<int32_t> kept = gripsRoundStars(surface);
    const FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g)
        if (grips.isGripAlive(g) && !kept.contains(g))
            off.insert(g);
    placeGrips(surface, off, random);
    ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
    const Deviation d = measure(surface, off);
    EXPECT_LE(d.sum, 1e-10) << what << ", " << d.where;
    EXPECT_LE(d.plane, 1e-10) << what << ", " << d.where;
    EXPECT_GT(d.planarFaces, 0) << what;
}

template <class List>
int32_t pickLive(std::mt19937& random, const List& list)
{
    for (int32_t tries = 0; tries < 1000 && list.size() > 0; ++tries) {
        const auto i = static_cast<uint32_t>(random() % list.size());
        if (list.isLive(i))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Whether a corner of the face lies on the border.
bool touchesBorder(const CorvexSurface& surface, int32_t face)
{
    IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk) {
        const VertStar star(&surface, walk.getVertIndex());
        for (int32_t i = 0; i < star.size(); ++i)
            if (linkOrNone(surface, star.linkAt(i)).Face == -1)
                return true;
    }
    return false;
}

// Whether the face and every face at its corners keep off the border: the edits stay where
// the border's own knots play no part.
bool inner(const CorvexSurface& surface, int32_t face)
{
    if (face == -1)
        return false;
    IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk) {
        const VertStar star(&surface, walk.getVertIndex());
        for (int32_t i = 0; i < star.size(); ++i) {
            const int32_t f = linkOrNone(surface, star.linkAt(i)).Face;
            if (f == -1 || touchesBorder(surface, f))
                return false;
        }
    }
    return true;
}

int32_t pickInnerFace(std::mt19937& random, const CorvexSurface& surface)
{
    for (int32_t tries = 0; tries < 100; ++tries)
        if (const int32_t f = pickLive(random, surface.faces()); inner(surface, f))
            return f;
    return -1;
}

int32_t pickInnerEdge(std::mt19937& random, const CorvexSurface& surface)
{
    for (int32_t tries = 0; tries < 100; ++tries) {
        const int32_t e = pickLive(random, surface.edges());
        const LinkData& l = linkOrNone(surface, edgeOrNone(surface, e).Link);
        if (inner(surface, l.Face) && inner(surface, linkOrNone(surface, l.Opp).Face))
            return e;
    }
    return -1;
}

enum Action : uint32_t { kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo };

// Where subdivisions and edge splits land: away from the border's faces, or anywhere.
enum class Reach { kInner, kAnywhere };

// Seeded edits drawn from `actions`, each followed by an update whose sums are checked. A
// refused edit is taken back.
void runEdits(CorvexSurface& surface, std::mt19937& random, const std::vector<Action>& actions, int32_t steps,
              const std::string& what, Reach reach = Reach::kInner)
{
    const bool anywhere = reach == Reach::kAnywhere;
    std::vector<std::unique_ptr<TopologyManip>> done;
    std::vector<std::unique_ptr<TopologyManip>> undone;
    for (int32_t step = 0; step < steps; ++step) {
        Action action = actions[random() % actions.size()];
        if ((action == kUndo && done.empty()) || (action == kRedo && undone.empty()))
            action = kMoveGrip;
        if (action == kUndo) {
            done.back()->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (action == kRedo) {
            undone.back()->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto manip = std::make_unique<TopologyManip>(surface);
            if (action == kMoveGrip) {
                FnGrip grips(surface);
                const int32_t grip = static_cast<int32_t>(random() % static_cast<uint32_t>(grips.getGripCount()));
                if (grips.isGripAlive(grip)) {
                    HPoint p = grips.getGripPoint(grip);
                    p.z += 0.25;
                    grips.moveGripLogged(*manip, grip, p);
                }
            } else if (action == kChangeKnotLine) {
                const double interval = 0.5 * static_cast<double>(1 + random() % 4);
                for (const int32_t e : cxtest::knotLine(surface, pickLive(random, surface.edges()))) {
                    manip->setInterval(e, interval);
                    logEdgeChange(surface, *manip, e);
                }
            } else if (action == kSubdivide) {
                if (const int32_t f = anywhere ? pickLive(random, surface.faces()) : pickInnerFace(random, surface); f != -1)
                    TopologyEditor(surface).subdivideFace(*manip, f);
            } else if (const int32_t e = anywhere ? pickLive(random, surface.edges()) : pickInnerEdge(random, surface); e != -1) {
                TopologyEditor(surface).splitEdge(*manip, e, -1.0, -1.0);
            }
            manip->commitStep();
            done.push_back(std::move(manip));
            undone.clear();
        }
        const std::string at = what + ", step " + std::to_string(step) + ", action " + std::to_string(action);
        if (FnBFun(&surface).update() != 0) {
            ASSERT_LT(action, kUndo) << at;
            done.back()->replay(false);
            done.pop_back();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << at << ", taken back";
        }
        const Deviation d = measure(surface, {});
        ASSERT_LE(d.sum, 1e-10) << at << ", " << d.where;
    }
}

void buildUnder(const Model& model, int32_t cap, CorvexSurface& surface)
{
    model.build(surface);
    surface.capType() = cap;
}

void buildStarPatchUnder(int32_t valence, int32_t rings, int32_t cap, CorvexSurface& surface)
{
    cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& m) { cxtest::buildStarPatch(m, valence, rings); });
    surface.capType() = cap;
}

void edit(CorvexSurface& surface, const std::function<void(TopologyManip&)>& change)
{
    TopologyManip manip(surface);
    change(manip);
    manip.commitStep();
}

// The edge from vertex a to vertex b; -1 when they are not neighbours.
int32_t edgeBetween(const CorvexSurface& surface, int32_t a, int32_t b)
{
    const VertStar star(&surface, a);
    for (int32_t i = 0; i < star.size(); ++i) {
        const LinkData& l = linkOrNone(surface, star.linkAt(i));
        if (linkOrNone(surface, l.Next).Vert == b || linkOrNone(surface, l.Opp).Vert == b)
            return l.Edge;
    }
    return -1;
}

// Every T-junction's line carried on through the faces ahead until none is left.
void extendEveryTJunction(CorvexSurface& surface)
{
    for (int32_t round = 0; round < 200; ++round) {
        int32_t vert = -1;
        int32_t face = -1;
        for (auto it = surface.faces().begin(); !it.atEnd() && vert == -1; ++it) {
            IFace walk(&surface, static_cast<int32_t>(it.index()));
            for (int32_t k = 0; k < walk.getLinkCount() && vert == -1; ++k, ++walk)
                if (walk.isTJunctionAt()) {
                    vert = walk.getVertIndex();
                    face = static_cast<int32_t>(it.index());
                }
        }
        if (vert == -1)
            return;
        edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).extendCorner(m, vert, face); });
    }
    FAIL() << "T-junctions kept appearing";
}

} // namespace

// After the first update the functions sum to one on every face, and grips on a plane give
// points on it although the grips elsewhere leave it. The model text keeps its cap type.
TEST(StarPartitionOfUnity, FirstUpdateUnderEveryCapType)
{
    cxtest::ElemRefresh refresh;
    for (const Model& model : models()) {
        for (const int32_t cap : {G0CAPS, G1CAPS, G2CAPS}) {
            const std::string what = std::string(model.name) + ", cap type " + std::to_string(cap);
            CorvexSurface surface;
            buildUnder(model, cap, surface);
            ASSERT_GT(surface.faces().size(), 0u) << what;
            std::mt19937 random(37);
            expectSound(surface, random, what);
            std::string text;
            surface.writeToString(text);
            EXPECT_NE(text.find("cap-type " + std::to_string(cap)), std::string::npos) << what;
        }
    }
}

// The same after seeded grip moves, knot-line changes, face subdivisions and edge splits
// away from the border, undo and redo. Only the grids hold faces that far in: seed 37
// subdivides faces beside their stars under cap types 1 and 2. Cap type 0's knot-line
// changes and edge splits run in their own test below.
TEST(StarPartitionOfUnity, SeededEditsUnderEveryCapType)
{
    cxtest::ElemRefresh refresh;
    const std::vector<Action> all{kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo};
    const std::vector<Action> g0{kMoveGrip, kSubdivide, kUndo, kRedo};
    for (const Model& model : models()) {
        if (!model.edited)
            continue;
        for (const int32_t cap : {G0CAPS, G1CAPS, G2CAPS}) {
            const std::string what = std::string(model.name) + ", cap type " + std::to_string(cap);
            CorvexSurface surface;
            buildUnder(model, cap, surface);
            ASSERT_GT(surface.faces().size(), 0u) << what;
            std::mt19937 random(37);
            placeGrips(surface, {}, random);
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            runEdits(surface, random, cap == G0CAPS ? g0 : all, 4, what);
            expectSound(surface, random, what + ", after the edits");
        }
    }
}

// Stars of the valences the seeded edits above leave out, three rings deep so that edits
// reach faces away from the border, whose end condition is 1 or 2: every kind of edit under
// every cap type. Each row its own seed.
TEST(StarPartitionOfUnity, SeededEditsAtStarsOfEveryValenceUnderBorderEndConditions)
{
    struct Row {
        int32_t valence;
        double endCondition;
        int32_t cap;
        uint32_t seed;
    };
    const Row rows[] = {
        {3, 1.0, G2CAPS, 3}, {6, 2.0, G1CAPS, 6}, {7, 1.0, G0CAPS, 7}, {8, 2.0, G1CAPS, 8},
    };
    cxtest::ElemRefresh refresh;
    for (const Row& row : rows) {
        const std::string what = "valence " + std::to_string(row.valence) + ", end condition " +
                                 std::to_string(row.endCondition) + ", cap type " + std::to_string(row.cap);
        CorvexSurface surface;
        {
            TopologyManip manip(surface);
            cxtest::buildStarPatch(manip, row.valence, 3);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        {
            TopologyManip manip(surface);
            cxtest::addBoundaryEndConditions(manip, row.endCondition);
        }
        surface.capType() = row.cap;
        std::mt19937 random(row.seed);
        expectSound(surface, random, what);
        runEdits(surface, random, {kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo}, 5, what);
        expectSound(surface, random, what + ", after the edits");
    }
}

// A face subdivided next to a star: at the star, on a spoke and at a sector's outer corner,
// where no new vertex lands on a spoke's first edge.
TEST(StarPartitionOfUnity, SubdivisionBesideAStarUnderEveryCapType)
{
    cxtest::ElemRefresh refresh;
    // Faces are numbered sector by sector: 0 at the star, 1 along its first spoke, 3 outside.
    const struct {
        int32_t valence, face, cap;
    } cases[] = {{3, 0, G0CAPS}, {3, 3, G1CAPS}, {5, 1, G2CAPS}};
    for (const auto& c : cases) {
        const std::string what = "valence " + std::to_string(c.valence) + ", face " + std::to_string(c.face) +
                                 ", cap type " + std::to_string(c.cap);
        CorvexSurface surface;
        buildStarPatchUnder(c.valence, 2, c.cap, surface);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, c.face); });
        std::mt19937 random(37);
        expectSound(surface, random, what);
    }
}

// A vertex at the middle of a star's spoke, its line carried on to the border both ways so
// that the mesh keeps no T-junction. The first grips of the spokes beside the star then walk
// through it onto intervals of different lengths (valence 6: the split spoke and a whole
// one), where they lost 0.0193-0.020 of the sum; valences 7 and 8 lost 0.0115-0.0119.
TEST(StarPartitionOfUnity, AVertexOnASpokeKeepsTheSum)
{
    cxtest::ElemRefresh refresh;
    const struct {
        int32_t valence, cap;
    } cases[] = {{6, G0CAPS}, {7, G1CAPS}, {8, G2CAPS}};
    for (const auto& c : cases) {
        const std::string what = "valence " + std::to_string(c.valence) + ", cap type " + std::to_string(c.cap);
        CorvexSurface surface;
        buildStarPatchUnder(c.valence, 3, c.cap, surface);
        // Vertex 0 is the star, vertex 1 the first vertex out along its first spoke.
        const int32_t spoke = edgeBetween(surface, 0, 1);
        ASSERT_NE(spoke, -1) << what;
        edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).splitEdge(m, spoke, -1.0, -1.0); });
        extendEveryTJunction(surface);
        std::mt19937 random(37);
        expectSound(surface, random, what);
    }
}

// A face at a star subdivided where the star region's refinement splits a border edge: the
// grip of the vertex made there was also pended with its whole function, beside the parts the
// nested pass handed it, and its border neighbours summed to 1.385 (a 6 x 6 grid, one turned
// edge two faces from the border).
TEST(StarPartitionOfUnity, SubdivisionAtAStarWhoseRefinementReachesTheBorder)
{
    cxtest::ElemRefresh refresh;
    // Cap type 1 only: type 2 lays the same pieces through the same refinement.
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(6, 6, {{2, 3}}, {})); });
    surface.capType() = G1CAPS;
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    // Face (2, 3): the one of the turned edge's two faces above it.
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 3 * 6 + 2); });
    std::mt19937 random(38);
    expectSound(surface, random, "cap type 1");
}

// The face beside the turned edge subdivided on the grid with two stars one face apart. In
// the second round of star separation the nested test of a region's refinement split a part
// off for a grip whose knots reach the other star's region, which cannot be refined inside
// the step: the part was thrown away, and faces 27 and 28 between the stars missed the sum by
// 0.021 and 0.063. The part now waits for the step's merge and is refined after it.
// Cap type 1 only: type 2 lays the same pieces through the same refinement.
TEST(StarPartitionOfUnity, SubdivisionOfAFaceAtTwoStars)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildUnder(models()[5], G1CAPS, surface);
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 3 * 8 + 2); });
    std::mt19937 random(38);
    expectSound(surface, random, "cap type 1");
}

// A turned edge one face from the border (6 x 5 grid, turn at (2, 2)), face (2, 2), the upper
// of its two faces, subdivided: faces 1, 2 and 7 by the border corner missed the sum by up to
// 0.133. The line the refinement runs to the border at (2.25, 0) makes a vertex with three
// border-row grips; the inner rows' parts split off there went to the middle grip, whose knots
// are a border row's, and the split planned towards it took them away, so grips (2, 1) and
// (2.25, 1) lacked the inner rows' share. Beside that, a grip the step grew at border vertex
// (2.5, 0) took a vertex point the combination cache never held, summing to 0.656.
// Cap type 1 only: type 2 lays the same pieces through the same refinement.
TEST(StarPartitionOfUnity, SubdivisionAtAStarOneFaceFromTheBorder)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(6, 5, {{2, 2}}, {})); });
    surface.capType() = G1CAPS;
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 2 * 6 + 2); });
    std::mt19937 random(38);
    expectSound(surface, random, "cap type 1");
}

// Under cap type 0, knot-line changes and edge splits near a star. Only the grips of a star's
// ring took the seam patches on its faces; the other grips reaching those faces kept the
// pieces of their own knots, which part from the patches once a knot line crosses a face:
// 0.019 (stars one face apart, after an edge split), 0.0186 (star beside a T-junction).
TEST(StarPartitionOfUnity, KnotChangesAndEdgeSplitsUnderCapTypeZero)
{
    cxtest::ElemRefresh refresh;
    for (const Model& model : models()) {
        if (!model.edited)
            continue;
        CorvexSurface surface;
        buildUnder(model, G0CAPS, surface);
        std::mt19937 random(37);
        placeGrips(surface, {}, random);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << model.name;
        runEdits(surface, random, {kMoveGrip, kChangeKnotLine, kSplitEdge, kUndo, kRedo}, 6, model.name);
    }
}

// The face beside a turned edge subdivided on the grid with two stars one face apart, under
// cap type 0: the subdivision's T-junctions gave grips from further out plain pieces on the
// stars' faces (0.0134 on face 20). Every grip on a star face now takes the seam patches
// there, built in a frame all grips share.
TEST(StarPartitionOfUnity, SubdivisionOfAFaceAtTwoStarsUnderCapTypeZero)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildUnder(models()[5], G0CAPS, surface);
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 3 * 8 + 2); });
    std::mt19937 random(38);
    expectSound(surface, random, "cap type 0");
}

// Under cap type 0, star faces with a corner on the border keep the pieces laid for each
// grip's own ring (the end conditions shape the border grips' pieces, which the seam patches'
// whole-face values do not follow). Edits there keep the sum where every star face touches
// the border (a valence-5 star one ring deep: moves, knot lines, subdivisions and edge
// splits at the border) and beside a star one face from the border (moves and knot lines).
TEST(StarPartitionOfUnity, StarFacesAtTheBorderUnderCapTypeZero)
{
    cxtest::ElemRefresh refresh;
    const struct {
        const char* name;
        std::function<void(TopologyManip&)> mesh;
        std::vector<Action> actions;
    } cases[] = {
        {"valence 5, one ring", [](TopologyManip& m) { cxtest::buildStarPatch(m, 5, 1); },
         {kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo}},
        {"star one face from the border", [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(6, 5, {{2, 2}}, {})); },
         {kMoveGrip, kChangeKnotLine, kUndo, kRedo}},
    };
    for (const auto& c : cases) {
        CorvexSurface surface;
        cxtest::buildWithGripsAndBorderEnds(surface, c.mesh);
        surface.capType() = G0CAPS;
        std::mt19937 random(37);
        placeGrips(surface, {}, random);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << c.name;
        runEdits(surface, random, c.actions, 4, c.name, Reach::kAnywhere);
        expectSound(surface, random, std::string(c.name) + ", after the edits");
    }
}

// A border edge split where an earlier update's refinement had already split it: the refined
// mesh comes out as before and the grips there take the pieces kept from that update, but the
// new vertex now holds a grip of the unrefined mesh beside the refinement's second row. Kept
// pieces of such grips were told apart by the order they were made in, so the second row took
// the pieces of the vertex's first grip: the face beside the split missed the sum by 0.708
// under cap types 0 and 1 (0.625 and 0.556 on the star example under type 1). A star one face
// from the border; edge 30 lies inside, face 5 at the lower right corner, edge 32 on the right
// border. The sum is checked after every update, as the seeded runs do.
TEST(StarPartitionOfUnity, ABorderEdgeSplitWhereRefinementHadSplitItKeepsTheSum)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(6, 5, {{2, 2}}, {})); });
    surface.capType() = G0CAPS;
    std::mt19937 random(3);
    placeGrips(surface, {}, random);
    const std::function<void(TopologyManip&)> edits[] = {
        [&](TopologyManip& m) { TopologyEditor(surface).splitEdge(m, 30, -1.0, -1.0); },
        [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 5); },
        [&](TopologyManip& m) { TopologyEditor(surface).splitEdge(m, 32, -1.0, -1.0); },
    };
    for (std::size_t step = 0; step < std::size(edits); ++step) {
        const std::string what = "step " + std::to_string(step);
        edit(surface, edits[step]);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        const Deviation d = measure(surface, {});
        EXPECT_LE(d.sum, 1e-10) << what << ", " << d.where;
    }
}

// Edits at the border two faces from a star (5 x 3 grid, turn at (2, 1), so the valence-5
// star sits at (2, 2); face 9 is the cell at (4, 1) on the right border), under cap types 0
// and 1 (cap type 2 takes type 1's route).
// - Face 9 subdivided: its T-junctions cross at its centre. The star pass carried the line
//   towards the star on through the star's faces first, after which the T-junction at
//   (4.5, 2) crossed nothing and stayed on the refined copy: the corner face above it summed
//   to 1.088 (the same refined mesh, read as a model, misses alike; with that one T-junction
//   carried to the border it sums to one).
// - Edge 8 (the star face's side from (3, 1) up) split twice, the knot line through edge 34
//   set to 1.5, the corner cell (face 4) subdivided and its border edge 14 split: the refined
//   copy kept a T-junction at (4.25, 1.5) whose extension runs across the row at height 2,
//   where the spokes carried out from the star give (4, 2) extra grips reading that row's
//   knots as a full row. Face 9 missed by 0.148 (a fresh read of the edited model alike).
TEST(StarPartitionOfUnity, BorderEditsBesideAStarKeepTheSum)
{
    cxtest::ElemRefresh refresh;
    const struct {
        const char* name;
        std::function<void(CorvexSurface&, TopologyManip&)> edits;
    } cases[] = {
        {"face 9 subdivided", [](CorvexSurface& s, TopologyManip& m) { TopologyEditor(s).subdivideFace(m, 9); }},
        {"edge 8 split twice, a knot line, the corner cell subdivided, its border edge split",
         [](CorvexSurface& s, TopologyManip& m) {
             TopologyEditor(s).splitEdge(m, 8, -1.0, -1.0);
             TopologyEditor(s).splitEdge(m, 8, -1.0, -1.0);
             ASSERT_TRUE(cxtest::setKnotLine(s, m, 34, 1.5));
             TopologyEditor(s).subdivideFace(m, 4);
             TopologyEditor(s).splitEdge(m, 14, -1.0, -1.0);
         }},
    };
    for (const auto& c : cases) {
        for (const int32_t cap : {G0CAPS, G1CAPS}) {
            const std::string what = std::string(c.name) + ", cap type " + std::to_string(cap);
            CorvexSurface surface;
            cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(5, 3, {{2, 1}}, {})); });
            surface.capType() = cap;
            std::mt19937 random(3);
            placeGrips(surface, {}, random);
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            edit(surface, [&](TopologyManip& m) { c.edits(surface, m); });
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            const Deviation d = measure(surface, {});
            EXPECT_LE(d.sum, 1e-10) << what << ", " << d.where;
        }
    }
}

// Edits at the border beside the concave corner of "stars beside a concave border corner" (face
// 0 of a 3 x 3 grid extruded; valence 5 at (1, 1)): faces 2 and 1 subdivided, or edge 19 split
// and face 4 subdivided, each alone summing to one. The lines of the T-junctions at (1.5, 1) and
// (1, 0.5) cross and are cut, after which the T-junction left at (2.5, 1) lay three rings of
// faces out from the star, past the star pass's two, while the star's knots gave (2, 1) a triple
// knot across its row: face 5 above it summed to 0.975 (face 7 to 0.934 after the split) under
// every cap type. The refined mesh read as a model missed alike; with that T-junction carried
// into face 5 it sums to one.
TEST(StarPartitionOfUnity, EditsBesideAConcaveBorderCornerKeepTheSum)
{
    cxtest::ElemRefresh refresh;
    const struct {
        const char* name;
        int32_t cap;
        std::function<void(CorvexSurface&, TopologyManip&)> edits;
    } runs[] = {
        {"faces 2 and 1 subdivided", G0CAPS,
         [](CorvexSurface& s, TopologyManip& m) {
             TopologyEditor(s).subdivideFace(m, 2);
             TopologyEditor(s).subdivideFace(m, 1);
         }},
        {"edge 19 split, face 4 subdivided", G1CAPS,
         [](CorvexSurface& s, TopologyManip& m) {
             TopologyEditor(s).splitEdge(m, 19, -1.0, -1.0);
             TopologyEditor(s).subdivideFace(m, 4);
         }},
    };
    for (const auto& run : runs) {
        CorvexSurface surface;
        buildUnder(models()[8], run.cap, surface);
        edit(surface, [&](TopologyManip& m) { run.edits(surface, m); });
        ASSERT_EQ(FnBFun(&surface).update(), 0) << run.name;
        const Deviation d = measure(surface, {});
        EXPECT_LE(d.sum, 1e-10) << run.name << ", " << d.where;
    }
}

// On the 6 x 5 grid turned at (2, 2) under cap types 1 and 2 (cap type 0 keeps the sum), face 9,
// the cell at both stars' corners (3, 1) and (3, 2), subdivided and the upper half of its right side
// split, then that half's upper half (T-junctions at heights 1.5, 1.75 and 1.875 on the side
// of face 10): faces 15 and 21 above it met 0.0598 off the sum at (3.25, 3). The star region
// separation refines round the stars in two steps; between them a grip next to (3, 3) still
// held a pending part of another grip's function (0.1875 of it, knots not its own, waiting
// for the second step because its taker's knots reach a star). The second step's face and
// vertex points read every pending piece as a multiple of the grip's own function: (3, 3)
// took 1.007 of a whole and the two grips the step made beside it 0.860 and 0.878. Pieces
// that do not fit their grip now sit out the step's points and are refined on the subdivided
// mesh after it.
TEST(StarPartitionOfUnity, TJunctionsStackedBesideTwoStarsUnderCapTypeOne)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::turnedGrid(6, 5, {{2, 2}}, {})); });
    surface.capType() = G1CAPS;
    std::mt19937 random(3);
    placeGrips(surface, {}, random);
    // Edge 72 runs from the subdivision's new vertex on the right side up to (4, 2); edge 79
    // is the upper half of it once split.
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).subdivideFace(m, 9); });
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).splitEdge(m, 72, -1.0, -1.0); });
    edit(surface, [&](TopologyManip& m) { TopologyEditor(surface).splitEdge(m, 79, -1.0, -1.0); });
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    const Deviation d = measure(surface, {});
    EXPECT_LE(d.sum, 1e-10) << d.where;
}

// Under cap type 0, the star example, where every face of the two neighbouring stars touches
// the border. Each grip laid the seam patches only on the faces of its own star ring there and
// counted only those as its own: on face 3 the grip of the vertex between the stars took whole-
// face values along the side shared with the valence-3 star's face 0, while the valence-5
// star's grips continued their plain pieces across it. They agree only at uniform knots: the
// knot line through edges 15, 17 and 19 set to 1.5 left face 3 0.0047 short, and seeded edits
// at the border missed by up to 0.0076. Every grip reaching a star face now lays the patches
// there in the star's frame, except the border rows of a compound grip at the border, whose
// pieces the end conditions shape.
TEST(StarPartitionOfUnity, KnotLineThroughBorderStarsUnderCapTypeZero)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    ASSERT_TRUE(surface.readFromString(cxtest::exampleText("stars3and5.cxm")));
    surface.capType() = G0CAPS;
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    edit(surface, [&](TopologyManip& m) {
        for (const int32_t e : cxtest::knotLine(surface, 17)) {
            m.setInterval(e, 1.5);
            logEdgeChange(surface, m, e);
        }
    });
    std::mt19937 random(38);
    expectSound(surface, random, "cap type 0");
    // A seeded edge split at the border missed by 0.0069.
    CorvexSurface seeded;
    ASSERT_TRUE(seeded.readFromString(cxtest::exampleText("stars3and5.cxm")));
    seeded.capType() = G0CAPS;
    std::mt19937 edits(5);
    placeGrips(seeded, {}, edits);
    ASSERT_EQ(FnBFun(&seeded).update(), 0);
    runEdits(seeded, edits, {kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo}, 1, "seed 5",
             Reach::kAnywhere);
}

// Three-sided faces at two stars under cap type 0, whose seam patches cover them: the sum
// holds through seeded edits of every kind, at the stars and at the border. (The first
// update under every cap type runs with the models above.)
TEST(StarPartitionOfUnity, ThreeSidedFacesAtStarsUnderCapTypeZero)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) { cxtest::buildMesh(m, cxtest::splitCellGrid(5, 5, 2, 2)); });
    surface.capType() = G0CAPS;
    std::mt19937 random(37);
    placeGrips(surface, {}, random);
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    runEdits(surface, random, {kMoveGrip, kChangeKnotLine, kSubdivide, kSplitEdge, kUndo, kRedo}, 4, "cap type 0",
             Reach::kAnywhere);
    expectSound(surface, random, "cap type 0, after the edits");
}

// A triangle at a star that holds a compound grip. A cell on a straight border split by its
// diagonal gives one: the diagonal's border end has three faces and reads as a concave corner,
// whose compound grip's rows reach the star at the other end. So does a user's compound grip
// at an inner triangle's star. The parts that knot insertion splits off at such a star went
// to a slot by their repeated knots alone, which every sector's slots share, so all of them
// gathered in the first sector and the plan cycles split them again, the mesh unchanged,
// until the update was refused. Each part now goes to the slot its step reaches, turned into
// that slot's sector, or one edge out along the spoke: the update is served, the functions sum
// to one and planar grips stay planar under every cap type (cap type 0's seam patches at the
// compound vertices read only the grips a sharp spoke carries; before, they missed by 0.88).
TEST(StarPartitionOfUnity, ATriangleAtAStarWithACompoundGripIsServed)
{
    struct Row {
        const char* name;
        int32_t i, j; // the split cell of a 3 x 3 grid
        bool lengthened; // every star spoke one grip longer
        int32_t cap;
    };
    const Row rows[] = {{"right border", 2, 1, false, G1CAPS},
                        {"bottom border", 1, 0, false, G2CAPS},
                        {"inner cell, every star spoke one grip longer", 1, 1, true, G1CAPS},
                        {"right border", 2, 1, false, G0CAPS},
                        {"top border", 1, 2, false, G0CAPS},
                        {"inner cell, every star spoke one grip longer", 1, 1, true, G0CAPS}};
    for (const Row& row : rows) {
        const std::string what = std::string(row.name) + ", cap type " + std::to_string(row.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& m) {
            cxtest::buildMesh(m, cxtest::splitCellGrid(3, 3, row.i, row.j));
        });
        if (row.lengthened)
            lengthenEveryStarSpoke(surface);
        surface.capType() = row.cap;
        cxtest::ChannelCapture reports;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        EXPECT_EQ(reports.debugText(), "") << what;
        std::mt19937 random(37);
        expectSound(surface, random, what);
    }
}

// A flagged face beside a star and a T-junction under cap types 1 and 2: the first update never
// returned. The star-region separation's nested step could not finish (two T-junctions facing a
// vertex across a five-sided piece of the flagged face, which no connection joins) and said so,
// but the cycles round it went on refining round the star, each growing the mesh (past 1.3 GB).
// The failure then ended them at once and the update refused with the surface as it was. Stars
// one face apart with a flagged face between them update, but a subdivision beside the flagged
// face after it never finished either (a seeded sweep's run): the same failing step. The
// five-sided piece came from a face point whose two T-junctions, on sides that meet, were cut
// as one bent line; cut straight across, these updates are served and sum to one.
TEST(StarPartitionOfUnity, AnUpdateBesideAFlaggedFaceEnds)
{
    struct Row {
        const char* name;
        cxtest::MeshLayout layout;
        int32_t flagged; // layout face
        int32_t cap;
        int32_t subdivided;   // layout face subdivided after a first update; -1: none
        bool refused;
        double sumWithin = 0; // when served
    };
    const cxtest::MeshLayout beside = cxtest::turnedGrid(8, 8, {{3, 4}}, {{4, 4}});
    const cxtest::MeshLayout apart = cxtest::turnedGrid(8, 6, {{2, 3}, {5, 3}}, {});
    const Row rows[] = {
        {"star beside a T-junction, face 43 flagged", beside, 43, G1CAPS, -1, false, 1e-10},
        {"star beside a T-junction, face 43 flagged", beside, 43, G2CAPS, -1, false, 1e-10},
        {"stars one face apart, face 27 flagged", apart, 27, G2CAPS, -1, false, 1e-10},
        {"stars one face apart, face 28 flagged", apart, 28, G1CAPS, -1, false, 1e-10},
        {"stars one face apart, face 27 flagged, face 28 subdivided", apart, 27, G2CAPS, 28, false, 1e-10},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.name) + ", cap type " + std::to_string(row.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& m) {
            mesh = cxtest::buildMesh(m, row.layout);
            const int32_t f = mesh.face(row.flagged);
            m.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | kFaceNunurbs);
        });
        surface.capType() = row.cap;
        if (row.subdivided != -1) {
            ASSERT_EQ(FnBFun(&surface).update(), kRefined) << what;
            TopologyManip manip(surface);
            TopologyEditor(surface).subdivideFace(manip, mesh.face(row.subdivided));
            manip.commitStep();
        }
        const std::string before = cxtest::surfaceText(surface);
        cxtest::ChannelCapture reports;
        const int32_t result = FnBFun(&surface).update();
        if (row.refused) {
            EXPECT_EQ(result, kIntervalTooSmall) << what;
            EXPECT_EQ(cxtest::surfaceText(surface), before) << what;
            // Said once: no cycle ran on past the step that could not finish.
            EXPECT_EQ(reports.debugText(), "Exact insertion: a plan cycle changed nothing; the refinement is incomplete.\n")
                << what;
            continue;
        }
        ASSERT_EQ(result, kRefined) << what;
        const Deviation d = measure(surface, {});
        EXPECT_LE(d.sum, row.sumWithin) << what << ", " << d.where;
    }
}
