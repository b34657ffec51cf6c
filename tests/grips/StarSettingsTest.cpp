// Cap type and star smoothness as edits: nothing for the value already there, one record
// otherwise, and the faces round stars announced so that caches rebuild them.
#include "fixtures/ExampleModels.h"

#include "grips/StarSettings.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "surface/TopologyRecords.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace cx4;

namespace {

// Counts the log records of type kFaceChanged, so 0 means that no face was announced.
int32_t faceChanges(const TopologyManip& manip)
{
    int32_t count = 0;
    for (int32_t r = 0; r < manip.changeLog().recordCount(); ++r)
        count += manip.changeLog().recordType(r) == kFaceChanged ? 1 : 0;
    return count;
}

} // namespace

TEST(StarSettings, CapTypeRecordsOnlyAChangeAndPrintsItsNames)
{
    CorvexSurface s;
    ASSERT_TRUE(ModelTextReader(s).readText(cxtest::exampleText("grid4x4.cxm")));
    TopologyManip manip(s);
    // The model loads with G1CAPS, so asking for G1CAPS again must leave both the edit list and
    // the change log empty.
    setCapType(s, manip, G1CAPS);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(manip.changeCount(), 0);
    setCapType(s, manip, G2CAPS);
    ASSERT_EQ(manip.manipCount(), 1);
    EXPECT_EQ(s.capType(), G2CAPS);
    // The edit is closed as a step before replay(false) takes that step back; the cap type then
    // returns to the old value kept in the record.
    manip.commitStep();
    manip.replay(false);
    EXPECT_EQ(s.capType(), G1CAPS);

    std::ostringstream printed;
    manip.manipAt(0).print(printed);
    printed << "|";
    // 5 matches no named cap type, so print falls back to the bare number instead of a name.
    SetCapTypeManip(G1CAPS, 5).print(printed);
    EXPECT_EQ(printed.str(), "SetCapTypeManip( OldType=G1CAPS NewType=G2CAPS )|"
                             "SetCapTypeManip( OldType=G1CAPS NewType=5 )");
}

TEST(StarSettings, StarSmoothnessIsSetOnceAndAnnouncesTheFacesRoundStars)
{
    struct Case {
        const char* model;
        bool stars;
    };
    // The plain grid shows that the setting is recorded even when there is no star and hence no
    // face to announce.
    for (const Case& c : {Case{"grid4x4.cxm", false}, Case{"stars3and5.cxm", true}}) {
        SCOPED_TRACE(c.model);
        CorvexSurface s;
        ASSERT_TRUE(ModelTextReader(s).readText(cxtest::exampleText(c.model)));
        TopologyManip manip(s);
        setStarSmoothness(s, manip);
        ASSERT_EQ(manip.manipCount(), 1);
        std::ostringstream printed;
        manip.manipAt(0).print(printed);
        EXPECT_EQ(printed.str(), "SetStarSmoothnessManip( OldSmoothness=0 NewSmoothness=-1 )");
        EXPECT_EQ(faceChanges(manip) > 0, c.stars);
        // The log size is taken after the first call, so the repeated call must add neither an
        // edit nor a further face announcement.
        const int32_t changes = manip.changeCount();
        setStarSmoothness(s, manip);
        EXPECT_EQ(manip.manipCount(), 1);
        EXPECT_EQ(manip.changeCount(), changes);
        manip.commitStep();
        manip.replay(false);
        EXPECT_EQ(s.starSmoothness(), 0);
    }
}
