#include "foundation/Assert.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

TEST(AssertReport, SendsTheWholeReportToTheDebuggerOutputAndReturns)
{
    cxtest::DebugCapture capture;
    cx4::assertFailed("m", "f", 12, "g", "e");
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.texts()[0], "Failed Assert: m\tf:12\tg\tFailed: e\n");
}
