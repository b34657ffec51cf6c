// A stream that bounds a list of one-line reports, whatever the input behind them: the first
// lines of each kind pass to the target stream, the rest are only counted, and finish() adds
// one line per kind that was cut. The validity check writes through it, so that a model with a
// million faults of one kind yields a few dozen lines rather than a million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace cx4 {

class LimitedReport : public std::ostream {
public:
    static constexpr std::size_t kLinesPerKind = 20;
    // Kinds beyond this many share one count, so that no text makes the kinds grow either.
    static constexpr std::size_t kKindLimit = 32;
    // A longer line is cut there and ends in "...".
    static constexpr std::size_t kLineLengthLimit = 1000;

    // A discarding target (cx4::noneStream) takes nothing: every line counts as cut at once.
    explicit LimitedReport(std::ostream& target, std::size_t linesPerKind = kLinesPerKind);
    LimitedReport(const LimitedReport&) = delete;
    LimitedReport& operator=(const LimitedReport&) = delete;

    // Ends an unended last line, then writes for each kind that was cut, in the order the kinds
    // first came: "and N more of this kind: PATTERN", PATTERN being the kind's text with every
    // number written "#"; then "and N more of other kinds" for the lines past the kind limit.
    // Once only; lines written after it are cut.
    void finish();

    // Whether the last ended line was cut rather than written: a writer that knows it would
    // write many more lines of that kind may count them with countMore instead.
    bool lastLineCut() const { return mBuffer.lastCut; }
    // Counts lines of the last line's kind that were not written out at all.
    void countMore(uint64_t lines);
    // Every ended line, written or cut, counted ones included.
    uint64_t lineCount() const { return mBuffer.lines; }

private:
    struct Kind {
        std::string pattern;
        uint64_t lines = 0;
    };

    class Buffer : public std::streambuf {
    public:
        Buffer(std::ostream& target, std::size_t linesPerKind);
        void endLine();
        void finish();

        std::ostream& target;
        std::size_t linesPerKind;
        bool discard;
        bool finished = false;
        std::string line;
        std::string pattern;
        bool lineCut = false; // longer than the limit
        std::vector<Kind> kinds;
        std::size_t lastKind = 0; // kinds.size() for the shared count of other kinds
        uint64_t otherKinds = 0;
        bool lastCut = false;
        uint64_t lines = 0;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        void add(std::string_view text);
    };

    Buffer mBuffer;
};

// The kind of a report line: its text with every run of digits written "#".
std::string reportKindOf(std::string_view line);

} // namespace cx4
