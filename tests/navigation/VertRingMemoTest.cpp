/*
 * Checks that vertex rings read while a VertRingMemo is alive equal rings read without one, also
 * after the mesh is edited under it. Each case takes text snapshots of the whole mesh: one before
 * the memo exists, two under it, and one after each of two edits. The expected text for the edited
 * states is read once the memo's scope has closed, first with both edits in place, then with the
 * second rolled back.
 */
#include "surface/VertRingMemo.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything the walks read of each vertex's ring, one line a vertex: a fresh handle's counts,
// the compass from the OrientLink, and where every live link of the mesh lies round the vertex
// ("-" where it is refused), then how many assertion reports the reading made.
std::string readRings(const cx4::CorvexSurface& surface)
{
    // Captures the reports made by the walks below; their count goes into the text, so a read that
    // gives the right rings but reports differently still fails the comparison.
    cxtest::DebugCapture capture;
    std::ostringstream out;
    for (auto v = surface.verts().begin(); !v.atEnd(); ++v) {
        const auto vert = static_cast<int32_t>(v.index());
        const cx4::VertHandle handle(vert, &surface);
        out << vert << ": " << handle.valence() << "/" << handle.compassCount();
        cx4::VertCompass compass(&surface, vert);
        out << " compass " << compass.getCompassSize() << "@" << compass.getCompass() << " links";
        for (auto l = surface.links().begin(); !l.atEnd(); ++l) {
            int32_t at = -1;
            int32_t size = -1;
            if (cx4::VertCompass::locateLink(&surface, vert, static_cast<int32_t>(l.index()), at, size))
                out << " " << l.index() << ":" << at << "/" << size;
        }
        out << "\n";
    }
    out << "reports " << capture.count();
    return out.str();
}

} // namespace

TEST(VertRingMemo, KeptRingsReadAsFreshWalksAndFollowEdits)
{
    struct Case {
        const char* name;
        std::function<cxtest::TestMesh(cx4::TopologyManip&)> build;
    };
    const Case cases[] = {
        {"grid", [](cx4::TopologyManip& m) { return cxtest::buildRegularGrid(m, 3, 3); }},
        {"T-junctions", [](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }},
        {"star patch", [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 2); }},
        {"valence 3", [](cx4::TopologyManip& m) { return cxtest::buildStar(m, 3); }},
        {"torus", [](cx4::TopologyManip& m) { return cxtest::buildTorus(m, 4, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        c.build(manip);
        const std::string alone = readRings(surface);

        // A link of an oriented vertex that is not its OrientLink: the edits below give it a
        // second compass slot and make it the vertex's OrientLink.
        int32_t vert = -1;
        int32_t link = -1;
        // Stops at the first match, as link then differs from -1. A direction from 0 to 3 is
        // required because the second edit reuses it with the new link.
        for (auto l = surface.links().begin(); !l.atEnd() && link == -1; ++l) {
            const cx4::LinkData& data = surface.links()[l.index()];
            const cx4::VertData& v = surface.verts()[static_cast<uint32_t>(data.Vert)];
            if (v.OrientDirection >= 0 && v.OrientDirection <= 3 && v.OrientLink != static_cast<int32_t>(l.index()))
                vert = data.Vert, link = static_cast<int32_t>(l.index());
        }
        ASSERT_NE(link, -1);

        std::string shared, sharedAgain, afterOffset, afterOrient;
        cx4::TopologyManip::Mark offsetOnly{};
        {
            const cx4::VertRingMemo memo(&surface);
            shared = readRings(surface);
            // The first reading has already visited the vertices, so this one checks that repeated
            // reads under the same memo stay equal.
            sharedAgain = readRings(surface);
            manip.setValenceOffset(link, 1);
            afterOffset = readRings(surface);
            // Marked between the two edits, so that rolling back later undoes the orientation
            // change and keeps the valence offset.
            offsetOnly = manip.mark();
            manip.setVertOrient(vert, link, surface.verts()[static_cast<uint32_t>(vert)].OrientDirection);
            afterOrient = readRings(surface);
        }
        EXPECT_EQ(shared, alone);
        EXPECT_EQ(sharedAgain, alone);
        // The memo is gone but both edits are still in place, which makes this the reference for
        // afterOrient.
        const std::string orientedAlone = readRings(surface);
        EXPECT_EQ(afterOrient, orientedAlone);
        manip.rollbackTo(offsetOnly);
        const std::string offsetAlone = readRings(surface);
        // Both edits must change the text; otherwise the equality checks would also pass for a
        // memo that kept serving rings from before the edit.
        EXPECT_NE(offsetAlone, alone);
        EXPECT_NE(orientedAlone, offsetAlone);
        EXPECT_EQ(afterOffset, offsetAlone);
    }
}
