/*
 * Checks both outcomes of a condition passed as an integer: nonzero leaves the console empty,
 * while zero writes the message as a line and throws it as an exception.
 */
#include "legacy/LegacyFailure.h"

#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

TEST(ThrowUnless, ATrueConditionWritesAndThrowsNothing)
{
    cxtest::ConsoleCapture console;
    EXPECT_NO_THROW(cx::throwUnless(1, "Invalid face index with ff tag"));
    // A negative value counts as true too; only zero fails.
    EXPECT_NO_THROW(cx::throwUnless(-7, "Invalid face index with ff tag"));
    EXPECT_EQ(console.text(), "");
}

TEST(ThrowUnless, AFalseConditionLogsTheMessageAndThrowsCode10)
{
    cxtest::ConsoleCapture console;
    try {
        cx::throwUnless(0, "Invalid face index with ff tag");
        FAIL() << "no exception";
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
        EXPECT_EQ(e.getMessage(), "Invalid face index with ff tag");
        EXPECT_EQ(e.getFullMessage(), "Invalid face index with ff tag (Generic Error: No further information)");
    }
    // The console gets the bare message, without the suffix that getFullMessage adds.
    EXPECT_EQ(console.text(), "Invalid face index with ff tag\n");
}
