/*
 * Pins down two ways of narrowing wide text: the one for output turns characters above 127 into
 * question marks, the plain one cuts each character to its low byte, so 0x20AC becomes 0xAC.
 */
#include "foundation/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextConversion, ConsoleNarrowingDropsOneNewlineAndMasksNonAscii)
{
    struct Case {
        std::wstring wide;
        std::string narrow;
    };
    const Case cases[] = {
        {L"", ""},
        {L"abc\n", "abc"},
        {L"abc\n\n", "abc\n"},
        {L"a\nb", "a\nb"},
        {L"\n", ""},
        {std::wstring(1, wchar_t(127)), "\x7f"},
        {std::wstring(1, wchar_t(128)), "?"},
        {L"x" + std::wstring(1, wchar_t(0xD800)) + std::wstring(1, wchar_t(0x20AC)), "x??"},
        {std::wstring(1, wchar_t(-1)), "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cx::toNarrowForOutput(c.wide.c_str()), c.narrow);
    EXPECT_EQ(cx::toNarrowForOutput(nullptr), "");
}

TEST(TextConversion, PlainConversionsKeepTheLowByte)
{
    EXPECT_EQ(cx::toWide("\xE9"), std::wstring(1, wchar_t(0xE9)));
    EXPECT_EQ(cx::toNarrow(std::wstring(1, wchar_t(0x20AC))), "\xAC");
    EXPECT_EQ(cx::toNarrow(L"plain"), "plain");

    // Zero comes first, so a conversion that stopped at a terminator would lose the whole string.
    // Going through wide text and back must return all 256 byte values.
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    EXPECT_EQ(cx::toNarrow(cx::toWide(allBytes)), allBytes);
}

} // namespace
