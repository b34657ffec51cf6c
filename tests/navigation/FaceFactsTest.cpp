// The facts kept of a face of many links (its corner count, its vertices whose compass is not
// four) answer what a walk of the face answers: after grip edits, which keep them, and after an
// edit of the face's links and its undo, which must not find them stale.
#include "navigation/FaceFacts.h"

#include "fixtures/SingleFace.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;

std::vector<int32_t> walkedIrregularVerts(const CorvexSurface& s, int32_t face)
{
    std::vector<int32_t> out;
    cx4::IFace walk(&s, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk)
        if (cx4::VertHandle(walk.getVertIndex(), &s).compassCount() != 4)
            out.push_back(walk.getVertIndex());
    return out;
}

void expectAsWalked(const CorvexSurface& s, int32_t face, const std::string& when)
{
    EXPECT_EQ(cx4::keptFaceCornerCount(s, face), cx4::FaceHandle(face, &s).cornerCount()) << when;
    EXPECT_EQ(cx4::keptIrregularVerts(s, face), walkedIrregularVerts(s, face)) << when;
}

} // namespace

TEST(FaceFacts, KeptFactsFollowEditsOfTheFaceAndOutliveGripEdits)
{
    cxtest::LoneFace strip = cxtest::tJunctionStrip(20);
    CorvexSurface& s = strip.surface;
    const auto face = static_cast<int32_t>(s.faces().begin().index());
    ASSERT_EQ(cx4::FaceHandle(face, &s).getLinkCount(), 42);
    EXPECT_EQ(cx4::keptFaceCornerCount(s, face), 4);
    const std::vector<int32_t> before = cx4::keptIrregularVerts(s, face);
    expectAsWalked(s, face, "as read");

    const int32_t elements = s.elementCounter();
    cx4::TopologyManip move(s);
    cx4::FnGrip(s).moveGripLogged(move, 5, {50.0, 0.0, 3.0, 1.0});
    move.commitStep();
    EXPECT_EQ(s.elementCounter(), elements);
    expectAsWalked(s, face, "after a grip move");

    // The T-junction at vertex 5 becomes a fifth corner.
    cx4::IFace at(&s, face);
    ASSERT_TRUE(at.seekVert(5));
    cx4::TopologyManip corner(s);
    corner.setValenceOffset(at.getLinkIndex(), 0);
    corner.commitStep();
    EXPECT_EQ(cx4::keptFaceCornerCount(s, face), 5);
    EXPECT_NE(cx4::keptIrregularVerts(s, face), before);
    expectAsWalked(s, face, "with a fifth corner");

    corner.replay(false);
    EXPECT_EQ(cx4::keptFaceCornerCount(s, face), 4);
    EXPECT_EQ(cx4::keptIrregularVerts(s, face), before);
    expectAsWalked(s, face, "undone");
}

// A quad of a grid: its kept irregular vertices follow an edit that gives its corner vertex a
// fifth compass slot, and its undo.
TEST(FaceFacts, KeptIrregularVertsOfAQuadFollowEditsRoundItsCorners)
{
    CorvexSurface s;
    cx4::TopologyManip build(s);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(build, 3, 3);
    const int32_t face = grid.gridFace(1, 1);
    const std::vector<int32_t> before = cx4::keptIrregularVerts(s, face);
    EXPECT_TRUE(before.empty());
    expectAsWalked(s, face, "as read");

    // Vertex (2, 2) gets a link of valence offset 1 in the face beyond it.
    const int32_t corner = grid.gridVert(2, 2);
    cx4::IFace beyond(&s, grid.gridFace(2, 2));
    ASSERT_TRUE(beyond.seekVert(corner));
    cx4::TopologyManip edit(s);
    edit.setValenceOffset(beyond.getLinkIndex(), 1);
    edit.commitStep();
    EXPECT_EQ(cx4::keptIrregularVerts(s, face), std::vector<int32_t>{corner});
    expectAsWalked(s, face, "with a fifth slot at a corner");

    edit.replay(false);
    EXPECT_EQ(cx4::keptIrregularVerts(s, face), before);
    expectAsWalked(s, face, "undone");
}
