// Reads model text into a surface: "#CX0200" text line by line, and older formats through the
// reader that their subsystem installs. Installed as the surface's text reader
// (CorvexSurface::readText, Geometry::readFromString); one reader object serves one read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace cx4 {

class CorvexSurface;

class ModelTextReader {
public:
    // The running slot numbers of the four lists: the next line of a kind fills that slot.
    struct SlotCounters {
        uint64_t faces = 0;
        uint64_t edges = 0;
        uint64_t verts = 0;
        uint64_t links = 0;
    };

    explicit ModelTextReader(CorvexSurface& surface) : mSurface(surface) {}

    // True when a model was read. "#CX0200" text replaces the whole surface (the tolerance
    // stays unless a "tol" line sets it); other text goes, from its first character, to the
    // old-format reader. Fewer than 7 characters: false. Without an old-format reader, text
    // that is not "#CX0200" throws cxex. Exceptions of the extensions' readers pass out.
    bool readText(std::istream& is);
    // The lines after the header: clears the surface, reads every line, runs every
    // extension's afterRead. False only when the stream has failed already.
    bool readTextBody(std::istream& is);
    // One line without its line end. Lines of extension types that this build does not read
    // are kept with the surface (Geometry::unreadLines) and counted for the warnings.
    void readTextLine(const std::string& line);

    const SlotCounters& counters() const { return mCounters; }

private:
    // Skipped lines of one extension type, by the type id's digits.
    struct SkippedType {
        std::string typeDigits; // at most the first kQuoteLimit characters
        // The type reads lines, but not the keywords below.
        bool unknownKeywords = false;
        int64_t lines = 0;
        std::string firstKeyword; // at most the first kQuoteLimit characters
        bool severalKeywords = false;
    };

    void readKnownLine(const std::string& keyword, std::istream& rest);
    void skipExtensionLine(const std::string& line, const std::string& keyword,
                           const std::string& typeDigits, bool unknownKeyword);
    bool typeReadsText(const std::string& typeDigits);
    void warnAboutSkippedLines();

    CorvexSurface& mSurface;
    SlotCounters mCounters;
    // One warning per type for the first types met; lines of the types after them are only
    // counted, so that no file makes the warnings grow without bound.
    std::vector<SkippedType> mSkippedTypes;
    int64_t mSkippedLinesOfOtherTypes = 0;
    std::map<int32_t, bool> mTypeReadsText;
};

// Reads an old model text from its first character and converts it into the surface; false
// when it is not a model it can read.
using OldModelTextReader = bool (*)(CorvexSurface& surface, std::istream& is);
void installOldModelTextReader(OldModelTextReader reader);

} // namespace cx4
