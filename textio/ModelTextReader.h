// Reads model text into a surface: "#CX0200" text line by line, and older formats through the
// reader that their subsystem installs. Installed as the surface's text reader
// (CorvexSurface::readText, Geometry::readFromString); one reader object serves one read.
#pragma once

#include "legacy/OldTextReport.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TextTokens;

class ModelTextReader {
public:
    // The running slot numbers of the four lists: the next line of a kind fills that slot.
    struct SlotCounters {
        uint64_t faces = 0;
        uint64_t edges = 0;
        uint64_t verts = 0;
        uint64_t links = 0;
    };

    // Where the records of a "#CX0200" text stand: the line (1 = the header's) of each slot of
    // the four lists, of each grip line (grip k is the k-th "0g" line) and of the degree line
    // (0: none). Kept only when asked for.
    struct RecordLines {
        std::vector<uint64_t> faces;
        std::vector<uint64_t> edges;
        std::vector<uint64_t> verts;
        std::vector<uint64_t> links;
        std::vector<uint64_t> grips;
        uint64_t degree = 0;
    };

    // A number the reader could not take (not a number, out of its field's range, or not
    // finite): its line and its word as it stands. The field and those after it on the line
    // keep their defaults, except a knot interval, which becomes NaN so that the check names
    // it.
    struct UnreadNumber {
        uint64_t line = 0;
        std::string word; // quotable: at most 80 characters, control characters as '?'
    };
    static constexpr std::size_t kUnreadNumberLimit = 20;

    explicit ModelTextReader(CorvexSurface& surface) : mSurface(surface) {}

    // Keeps the lines of the records (recordLines) during the reads that follow.
    void keepRecordLines() { mKeepRecordLines = true; }
    // The caller tells the user of the unread numbers (unreadNumbers): the reader then writes
    // no warning of its own about them. By default one warning line counts them.
    void leaveUnreadNumbersToCaller() { mWarnUnreadNumbers = false; }
    // The caller tells the user what an old-format text held that the surface did not take
    // (oldTextReport): the reader then writes no warning of its own about it.
    void leaveOldTextReportToCaller() { mEchoOldTextReport = false; }

    // True when a model was read. "#CX0200" text replaces the whole surface (the tolerance
    // stays unless a "tol" line sets it); other text goes, from its first character, to the
    // old-format reader. Fewer than 7 characters: false. Without an old-format reader, text
    // that is not "#CX0200" throws cxex. Exceptions of the extensions' readers pass out.
    bool readText(std::istream& is);
    // The same on text in memory, a "#CX0200" text read in place without a copy.
    bool readText(std::string_view text);
    // The lines after the header: clears the surface, reads every line, runs every
    // extension's afterRead. False only when the stream has failed already. The stream's
    // rest is taken whole and read in place.
    bool readTextBody(std::istream& is);
    void readTextBody(std::string_view body);
    // One line without its line end. Lines of extension types that this build does not read
    // are kept with the surface (Geometry::unreadLines) and counted for the warnings.
    void readTextLine(std::string_view line);

    const SlotCounters& counters() const { return mCounters; }
    const RecordLines& recordLines() const { return mRecordLines; }
    // The first kUnreadNumberLimit unread numbers, and how many there were in all.
    const std::vector<UnreadNumber>& unreadNumbers() const { return mUnreadNumbers; }
    uint64_t unreadNumberCount() const { return mUnreadNumberCount; }
    // Of the last old-format text read: the lines its reader passed over and what the
    // conversion did not carry. Empty after a "#CX0200" text.
    const cx::OldTextReport& oldTextReport() const { return mOldTextReport; }

private:
    // Skipped lines of one extension type, by the type id's digits.
    struct SkippedType {
        std::string typeDigits; // at most one character more than a warning quotes
        // The type reads lines, but not the keywords below.
        bool unknownKeywords = false;
        int64_t lines = 0;
        std::string firstKeyword; // as typeDigits
        bool severalKeywords = false;
    };

    void readKnownLine(std::string_view keyword, TextTokens& rest);
    void skipExtensionLine(std::string_view line, std::string_view keyword,
                           std::string_view typeDigits, bool unknownKeyword);
    bool typeReadsText(std::string_view typeDigits);
    void warnAboutSkippedLines();
    void noteUnreadNumber(std::string_view word);

    CorvexSurface& mSurface;
    SlotCounters mCounters;
    uint64_t mLine = 0; // of the line being read; 1 = the header's
    bool mKeepRecordLines = false;
    bool mWarnUnreadNumbers = true;
    bool mEchoOldTextReport = true;
    cx::OldTextReport mOldTextReport;
    RecordLines mRecordLines;
    std::vector<UnreadNumber> mUnreadNumbers;
    uint64_t mUnreadNumberCount = 0;
    // One warning per type for the first types met; lines of the types after them are only
    // counted, so that no file makes the warnings grow without bound.
    std::vector<SkippedType> mSkippedTypes;
    int64_t mSkippedLinesOfOtherTypes = 0;
    std::map<int32_t, bool> mTypeReadsText;
};

} // namespace cx4
