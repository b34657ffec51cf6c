// What the old model readers did not take from a file: one entry per line they passed over
// (at most kLinesPerKind per kind, the rest counted) and what the conversion does not carry.
// Each entry also goes to the warning channel as "Old model text, line N: what", unless the
// caller shows the report itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx {

class OldTextReport {
public:
    enum Kind { UnknownTag, UnregisteredTag, UnreadNumbers, MissingFace, DroppedTexture, KindCount };
    static constexpr uint32_t kLinesPerKind = 20;

    struct Line {
        uint64_t line = 0; // from 1
        std::string what;
    };

    // echo false: nothing goes to the warning channel; the caller tells the user.
    explicit OldTextReport(bool echo = true) : mEcho(echo) {}

    void add(Kind kind, uint64_t line, std::string what);
    // Writes one count line per kind that passed its limit.
    void finish();
    // What the conversion leaves behind, one entry per kind of data with its count (also on
    // the warning channel as "Old model text: what").
    void addNotCarried(std::string what);

    const std::vector<Line>& lines() const { return mLines; }
    // Lines reported plus those only counted.
    uint64_t lineCount() const;
    // "N more lines ...": one text per kind past its limit.
    std::vector<std::string> overflowTexts() const;
    const std::vector<std::string>& notCarried() const { return mNotCarried; }
    bool empty() const { return lineCount() == 0 && mNotCarried.empty(); }

private:
    std::vector<Line> mLines;
    std::array<uint64_t, KindCount> mCounts{};
    std::vector<std::string> mNotCarried;
    bool mEcho = true;
};

} // namespace cx
