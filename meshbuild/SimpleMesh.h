// The polygon mesh read from OBJ text before a control mesh is built from it: points and
// faces of 0-based point indices. The OBJ import reads files into it; tools and tests too.
// The reader parses in place from blocks of its stream and says what it skipped, dropped or
// refused (with the line), so that nothing of a file is lost without a word.
#pragma once

#include "cx4/Point"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Bounds on what one read may hold; the read stops at the first line past one.
struct ObjReadLimits {
    std::size_t maxFaces = std::size_t{1} << 20;
    std::size_t maxPoints = std::size_t{1} << 22;
    // Face corners of the whole text, and bytes of one line (continuations joined).
    std::size_t maxCorners = std::size_t{1} << 24;
    std::size_t maxLineBytes = std::size_t{1} << 24;
};

// What a read met besides the points and faces it kept.
struct ObjReadReport {
    // Lines of statements the mesh does not take (vt, vn, g, usemtl, V ...), per keyword in
    // the order first met; keywords past the 32nd distinct one count under "...".
    std::vector<std::pair<std::string, std::size_t>> skippedLines;
    // Corners that repeated the one before (the last against the first too), dropped.
    std::size_t repeatedCorners = 0;
    // Faces left with fewer than three corners, dropped.
    std::size_t shortFaces = 0;
    // Points that no kept face uses, dropped.
    std::size_t unusedPoints = 0;
    // Why the text was refused, and the 1-based line (0 when it concerns the whole text);
    // empty when it was not. A refused read leaves the mesh empty.
    std::string error;
    std::size_t errorLine = 0;

    bool refused() const { return !error.empty(); }
    std::size_t droppedCount() const { return repeatedCorners + shortFaces + unusedPoints; }
    std::size_t skippedCount() const;
};

class SimpleMesh {
public:
    SimpleMesh() = default;
    SimpleMesh(const SimpleMesh&) = default;
    SimpleMesh& operator=(const SimpleMesh&) = default;
    virtual ~SimpleMesh() = default;

    // Replaces the mesh by the one the OBJ text describes: true when nothing was refused or
    // dropped and a point is left. Reads the stream in blocks.
    bool readObj(std::istream& is);
    bool readObj(std::istream& is, const ObjReadLimits& limits, ObjReadReport& report);

    // Removes faces with fewer than three indices (bit 4) or an index out of range (bit 2),
    // then the points no face names (bit 1), renumbering the faces; the bits it removed.
    int cleanUp();

    // The control mesh of surface from this mesh (CorvexSurface::buildFromSimpleMesh).
    virtual void buildSurface(CorvexSurface& surface) const;

    // x, y, z, w in the order of the vertex lines.
    std::vector<Point<3, double, 1>> mPoints;
    // One per kept face line, in text order: its corners' point indices.
    std::vector<std::vector<int>> mFaces;

private:
    // Room for the most the rest of the stream can hold; its size when the stream tells.
    std::size_t reserveFor(std::istream& is, const ObjReadLimits& limits);
};

// Text helpers of the reader, on whole lines.
// Cuts text at the first c; nothing when c does not occur.
void truncateAt(std::string& text, char c);
// Removes leading and trailing white space (isspace in the C locale).
void trimWhitespace(std::string& text);
// head = text before the first character of delimiters, tail = text after it (the whole text
// and nothing without one); true when one was found or head is not empty.
bool splitAtFirstOf(const std::string& text, const std::string& delimiters, std::string& head, std::string& tail);
// Trims both; when line's first backslash is its last character, replaces it by a blank,
// appends next, empties next and answers true.
bool joinContinuation(std::string& line, std::string& next);

} // namespace cx4
