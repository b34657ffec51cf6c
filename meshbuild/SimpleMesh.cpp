#include "meshbuild/SimpleMesh.h"

#include "surface/CorvexSurface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <string_view>

namespace cx4 {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxSkippedKeywords = 32;

// Space, tab, line feed, vertical tab, form feed, carriage return: isspace in the C locale.
bool isBlank(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string_view uncommented(std::string_view text)
{
    return text.substr(0, text.find('#'));
}

// A line goes on in the next when its first backslash is its last character.
bool continues(std::string_view text)
{
    const std::size_t slash = text.find('\\');
    return slash != std::string_view::npos && slash + 1 == text.size();
}

// The next run of non-blanks from pos on; empty at the end.
std::string_view nextToken(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    const std::size_t begin = pos;
    while (pos < text.size() && !isBlank(text[pos]))
        ++pos;
    return text.substr(begin, pos - begin);
}

std::string quoted(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    out.append(text.substr(0, kShown));
    if (text.size() > kShown)
        out += "...";
    return out + "\"";
}

// A leading '+' reads, as in C's number parsing; from_chars alone refuses it.
std::string_view withoutPlus(std::string_view token)
{
    if (token.size() > 1 && token[0] == '+' && token[1] != '+' && token[1] != '-')
        token.remove_prefix(1);
    return token;
}

enum class NumberRead { Ok, NotANumber, NotFinite, TooLarge };

NumberRead readDouble(std::string_view token, double& value)
{
    token = withoutPlus(token);
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ptr != end || ec == std::errc::invalid_argument)
        return NumberRead::NotANumber;
    if (ec == std::errc::result_out_of_range) {
        // Out of range is overflow or underflow; C's reading tells them apart (underflow
        // gives the nearest small value, which is a fine coordinate).
        const std::string copy(token);
        value = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(value))
            return NumberRead::NotFinite;
    }
    return std::isfinite(value) ? NumberRead::Ok : NumberRead::NotFinite;
}

NumberRead readInt(std::string_view token, int& value)
{
    token = withoutPlus(token);
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ptr != end || ec == std::errc::invalid_argument)
        return NumberRead::NotANumber;
    return ec == std::errc::result_out_of_range ? NumberRead::TooLarge : NumberRead::Ok;
}

// readInt for the plain digits that nearly every index is, without its general machinery.
NumberRead readIndex(std::string_view token, int& value)
{
    constexpr std::size_t kSafeDigits = 9; // below 2^31 whatever they are
    const bool negative = !token.empty() && token[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    if (token.size() <= first || token.size() - first > kSafeDigits)
        return readInt(token, value);
    int magnitude = 0;
    for (std::size_t i = first; i < token.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(token[i]) - unsigned{'0'};
        if (digit > 9)
            return readInt(token, value);
        magnitude = magnitude * 10 + static_cast<int>(digit);
    }
    value = negative ? -magnitude : magnitude;
    return NumberRead::Ok;
}

// Reads statements one physical line at a time into a mesh; lines that continue are joined
// into a buffer of their own, every other line is read where it lies.
class ObjParser {
public:
    ObjParser(SimpleMesh& mesh, const ObjReadLimits& limits, ObjReadReport& report)
        : mMesh(mesh), mLimits(limits), mReport(report)
    {
    }

    // One line without its line feed; false once the text is refused.
    bool line(std::string_view physical)
    {
        ++mLine;
        if (physical.size() > mLimits.maxLineBytes)
            return refuseLineLength();
        const std::string_view text = trimmed(uncommented(physical));
        if (mJoining) {
            mJoined += text;
            if (mJoined.size() > mLimits.maxLineBytes)
                return refuseLineLength();
            if (continues(text)) {
                mJoined.back() = ' ';
                return true;
            }
            mJoining = false;
            return statement(trimmed(mJoined));
        }
        mStatementLine = mLine;
        if (continues(text)) {
            mJoining = true;
            mJoined.assign(text);
            mJoined.back() = ' ';
            return true;
        }
        return statement(text);
    }

    // The line being read, or the next one when none is, is too long to be held.
    bool refuseLineLength()
    {
        if (!mJoining)
            mStatementLine = mLine;
        return refuse("the line is longer than " + std::to_string(mLimits.maxLineBytes)
                      + " bytes, the reader's limit");
    }

    // After the last line: a continuation that ran into the end, and the checks on the whole.
    bool finish()
    {
        if (mJoining) {
            mJoining = false;
            if (!statement(trimmed(mJoined)))
                return false;
        }
        if (mMaxIndex >= 0 && static_cast<std::size_t>(mMaxIndex) >= mMesh.mPoints.size()) {
            mStatementLine = mMaxIndexLine;
            return refuse("index " + std::to_string(mMaxIndex + 1) + " names no point: the file has "
                          + std::to_string(mMesh.mPoints.size()) + " points");
        }
        if (mMesh.mFaces.empty()) {
            mStatementLine = 0;
            if (mReport.shortFaces == 0)
                return refuse("the file holds no polygons (no face line)");
            return refuse("the file holds no polygons: its " + std::to_string(mReport.shortFaces)
                          + " face lines have fewer than three different corners");
        }
        return true;
    }

    bool refuse(std::string why)
    {
        mReport.error = std::move(why);
        mReport.errorLine = mStatementLine;
        return false;
    }

    std::size_t lineCount() const { return mLine; }

private:
    bool statement(std::string_view text)
    {
        if (text.empty())
            return true;
        std::size_t pos = 0;
        const std::string_view keyword = nextToken(text, pos);
        const std::string_view rest = text.substr(pos);
        if (keyword == "v")
            return vertex(rest);
        if (keyword == "f")
            return face(rest);
        skip(keyword);
        return true;
    }

    bool vertex(std::string_view rest)
    {
        if (mMesh.mPoints.size() >= mLimits.maxPoints)
            return refuse("more than " + std::to_string(mLimits.maxPoints) + " points, the reader's limit");
        double values[7] = {};
        std::size_t count = 0;
        std::size_t pos = 0;
        for (std::string_view token = nextToken(rest, pos); !token.empty(); token = nextToken(rest, pos)) {
            double value = 0.0;
            const NumberRead read = readDouble(token, value);
            if (read == NumberRead::NotANumber)
                return refuse("cannot read " + quoted(token) + " as a number");
            if (read == NumberRead::NotFinite)
                return refuse("the number " + quoted(token) + " is not finite");
            if (count < 7)
                values[count] = value;
            ++count;
        }
        if (count < 3)
            return refuse("a vertex line needs three numbers, x y z; this one has " + std::to_string(count));
        // Six numbers are a point and its colour (r g b), which the mesh does not keep.
        const double w = (count >= 4 && count != 6) ? values[3] : 1.0;
        if (!(w > 0))
            return refuse("the weight w = " + formatNumber(w) + " is not positive");
        mMesh.mPoints.push_back({values[0], values[1], values[2], w});
        return true;
    }

    static std::string formatNumber(double value)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    bool face(std::string_view rest)
    {
        if (mMesh.mFaces.size() >= mLimits.maxFaces)
            return refuse("more than " + std::to_string(mLimits.maxFaces) + " faces, the reader's limit");
        const long long pointCount = static_cast<long long>(mMesh.mPoints.size());
        mCorners.clear();
        std::size_t pos = 0;
        for (std::string_view token = nextToken(rest, pos); !token.empty(); token = nextToken(rest, pos)) {
            // A reference v/vt/vn keeps its vertex number only.
            const std::string_view number = token.substr(0, token.find('/'));
            int index = 0;
            const NumberRead read = readIndex(number, index);
            if (read == NumberRead::NotANumber)
                return refuse("cannot read " + quoted(number) + " as a vertex number");
            if (read == NumberRead::TooLarge)
                return refuse("the vertex number " + quoted(number) + " is out of range");
            if (index == 0)
                return refuse("vertex number 0 names no point (they count from 1, or back from -1)");
            long long resolved = 0;
            if (index > 0) {
                // A later vertex line may still bring the point: checked at the end.
                resolved = static_cast<long long>(index) - 1;
                if (resolved > mMaxIndex) {
                    mMaxIndex = resolved;
                    mMaxIndexLine = mStatementLine;
                }
            } else {
                resolved = pointCount + index;
                if (resolved < 0)
                    return refuse("vertex number " + std::to_string(index) + " counts back before the first point ("
                                  + std::to_string(pointCount) + " points so far)");
            }
            const int corner = static_cast<int>(resolved);
            // A corner repeating the one before adds no side: dropped.
            if (!mCorners.empty() && mCorners.back() == corner) {
                ++mReport.repeatedCorners;
                continue;
            }
            if (++mCornerTotal > mLimits.maxCorners)
                return refuse("more than " + std::to_string(mLimits.maxCorners)
                              + " face corners in all, the reader's limit");
            mCorners.push_back(corner);
        }
        while (mCorners.size() > 1 && mCorners.back() == mCorners.front()) {
            mCorners.pop_back();
            ++mReport.repeatedCorners;
        }
        if (mCorners.size() < 3) {
            ++mReport.shortFaces;
            return true;
        }
        if (const int twice = repeatedCorner(); twice >= 0)
            return refuse("the face passes point " + std::to_string(twice + 1)
                          + " twice (a polygon must go round its points once)");
        mMesh.mFaces.emplace_back(mCorners.begin(), mCorners.end());
        return true;
    }

    // A point the face names twice, or -1.
    int repeatedCorner()
    {
        constexpr std::size_t kPairwise = 16;
        if (mCorners.size() <= kPairwise) {
            for (std::size_t i = 0; i < mCorners.size(); ++i)
                for (std::size_t j = i + 1; j < mCorners.size(); ++j)
                    if (mCorners[i] == mCorners[j])
                        return mCorners[i];
            return -1;
        }
        mSorted.assign(mCorners.begin(), mCorners.end());
        std::sort(mSorted.begin(), mSorted.end());
        const auto twice = std::adjacent_find(mSorted.begin(), mSorted.end());
        return twice == mSorted.end() ? -1 : *twice;
    }

    void skip(std::string_view keyword)
    {
        std::vector<std::pair<std::string, std::size_t>>& skipped = mReport.skippedLines;
        // Files run long stretches of one keyword (vt, vn): the last one is tried first.
        if (mLastSkipped < skipped.size() && skipped[mLastSkipped].first == keyword) {
            ++skipped[mLastSkipped].second;
            return;
        }
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            if (skipped[i].first == keyword) {
                ++skipped[i].second;
                mLastSkipped = i;
                return;
            }
        }
        if (skipped.size() >= kMaxSkippedKeywords) {
            if (skipped.back().first != "...")
                skipped.emplace_back("...", 0);
            ++skipped.back().second;
            mLastSkipped = skipped.size() - 1;
            return;
        }
        skipped.emplace_back(std::string(keyword.substr(0, 40)), 1);
        mLastSkipped = skipped.size() - 1;
    }

    SimpleMesh& mMesh;
    const ObjReadLimits& mLimits;
    ObjReadReport& mReport;
    std::size_t mLine = 0;
    std::size_t mStatementLine = 0;
    std::string mJoined;
    bool mJoining = false;
    std::vector<int> mCorners;
    std::vector<int> mSorted;
    std::size_t mCornerTotal = 0;
    long long mMaxIndex = -1;
    std::size_t mMaxIndexLine = 0;
    std::size_t mLastSkipped = 0;
};

// The 1-based line of the byte at offset in block, lines before the block counted.
std::size_t lineOf(const char* block, std::size_t offset, std::size_t linesBefore)
{
    return linesBefore + 1 + static_cast<std::size_t>(std::count(block, block + offset, '\n'));
}

bool looksLikeUtf16(const char* text, std::size_t size)
{
    if (size >= 2) {
        const auto a = static_cast<unsigned char>(text[0]);
        const auto b = static_cast<unsigned char>(text[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))
            return true;
        // Without a byte-order mark: ASCII text has a zero byte beside every character.
        return (a == 0) != (b == 0);
    }
    return false;
}

} // namespace

std::size_t ObjReadReport::skippedCount() const
{
    std::size_t total = 0;
    for (const auto& [keyword, count] : skippedLines)
        total += count;
    return total;
}

namespace {

// The bytes left on a stream that can tell, else 0.
std::size_t bytesLeft(std::istream& is)
{
    const std::istream::pos_type here = is.tellg();
    if (here == std::istream::pos_type(-1))
        return 0;
    is.seekg(0, std::ios::end);
    const std::istream::pos_type end = is.tellg();
    is.seekg(here);
    return end > here ? static_cast<std::size_t>(end - here) : 0;
}

} // namespace

// Room for what the text can hold at most, within the limits: reserved pages cost nothing
// until written, while growing by doubling would copy, and touch, every list twice.
std::size_t SimpleMesh::reserveFor(std::istream& is, const ObjReadLimits& limits)
{
    const std::size_t bytes = bytesLeft(is);
    constexpr std::size_t kShortestVertexLine = 8; // "v 0 0 0\n"
    constexpr std::size_t kShortestFaceLine = 8;   // "f 1 2 3\n"
    mPoints.reserve(std::min(limits.maxPoints, bytes / kShortestVertexLine));
    mFaces.reserve(std::min(limits.maxFaces, bytes / kShortestFaceLine));
    return bytes;
}

bool SimpleMesh::readObj(std::istream& is)
{
    ObjReadReport report;
    return readObj(is, ObjReadLimits{}, report);
}

bool SimpleMesh::readObj(std::istream& is, const ObjReadLimits& limits, ObjReadReport& report)
{
    mPoints.clear();
    mFaces.clear();
    report = ObjReadReport{};
    const std::size_t size = reserveFor(is, limits);
    ObjParser parser(*this, limits, report);

    // Lines are read where they lie in the block; the unfinished last one moves to the front
    // before the next block comes in behind it. A short text known to be short takes one.
    std::size_t capacity = size > 0 && size < kBlockBytes ? std::max<std::size_t>(size + 1, 256) : kBlockBytes;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t held = 0;
    bool first = true;
    bool ok = true;
    bool atEnd = false;
    while (ok && !atEnd) {
        if (held == capacity) {
            // One line fills the block: grow, up to the line limit.
            if (capacity > limits.maxLineBytes) {
                ok = parser.line(std::string_view(buffer.get(), held));
                break;
            }
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(bigger.get(), buffer.get(), held);
            buffer = std::move(bigger);
            capacity *= 2;
        }
        is.read(buffer.get() + held, static_cast<std::streamsize>(capacity - held));
        const std::size_t got = static_cast<std::size_t>(is.gcount());
        atEnd = got == 0;
        char* const block = buffer.get();
        const std::size_t fresh = held;
        held += got;
        std::size_t begin = 0;
        if (first && held > 0) {
            first = false;
            if (looksLikeUtf16(block, held)) {
                report.error = "the text is UTF-16; the reader takes UTF-8 or ASCII";
                report.errorLine = 1;
                ok = false;
                break;
            }
            if (held >= 3 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0)
                begin = 3;
        }
        if (const void* nul = std::memchr(block + fresh, '\0', held - fresh)) {
            const std::size_t at = static_cast<const char*>(nul) - block;
            report.error = "the text holds a NUL byte; it is not an OBJ text file";
            report.errorLine = lineOf(block + begin, at - begin, parser.lineCount());
            ok = false;
            break;
        }
        while (ok) {
            const void* feed = std::memchr(block + begin, '\n', held - begin);
            if (!feed)
                break;
            const std::size_t end = static_cast<const char*>(feed) - block;
            ok = parser.line(std::string_view(block + begin, end - begin));
            begin = end + 1;
        }
        if (ok && atEnd && begin < held) {
            // A last line without a line feed.
            ok = parser.line(std::string_view(block + begin, held - begin));
            begin = held;
        }
        std::memmove(block, block + begin, held - begin);
        held -= begin;
    }
    if (ok && is.bad()) {
        report.error = "the text could not be read to its end";
        ok = false;
    }
    if (ok)
        ok = parser.finish();
    if (!ok) {
        // Nothing of a refused text is imported.
        mPoints = {};
        mFaces = {};
        return false;
    }
    const std::size_t pointsRead = mPoints.size();
    const int removed = cleanUp();
    report.unusedPoints = pointsRead - mPoints.size();
    return removed == 0 && report.droppedCount() == 0 && !mPoints.empty();
}

int SimpleMesh::cleanUp()
{
    const std::size_t pointCount = mPoints.size();
    int removed = 0;
    const auto bad = [&](const std::vector<int>& face) {
        bool drop = false;
        if (face.size() < 3) {
            removed |= 4;
            drop = true;
        }
        for (const int index : face) {
            if (index < 0 || static_cast<std::size_t>(index) >= pointCount) {
                removed |= 2;
                drop = true;
                break;
            }
        }
        return drop;
    };
    mFaces.erase(std::remove_if(mFaces.begin(), mFaces.end(), bad), mFaces.end());

    // Faces go first, so that points only removed faces named go with them.
    std::vector<int> newIndex(pointCount, -1);
    for (const std::vector<int>& face : mFaces)
        for (const int index : face)
            newIndex[static_cast<std::size_t>(index)] = 0;
    int kept = 0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        if (newIndex[i] == 0)
            newIndex[i] = kept++;
    }
    if (static_cast<std::size_t>(kept) == pointCount)
        return removed;
    removed |= 1;
    std::size_t to = 0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        if (newIndex[i] >= 0)
            mPoints[to++] = mPoints[i];
    }
    mPoints.resize(to);
    for (std::vector<int>& face : mFaces)
        for (int& index : face)
            index = newIndex[static_cast<std::size_t>(index)];
    return removed;
}

void SimpleMesh::buildSurface(CorvexSurface& surface) const
{
    surface.buildFromSimpleMesh(mPoints, mFaces);
}

void truncateAt(std::string& text, char c)
{
    const std::size_t at = text.find(c);
    if (at != std::string::npos)
        text.erase(at);
}

void trimWhitespace(std::string& text)
{
    const std::string_view kept = trimmed(text);
    if (kept.size() == text.size())
        return;
    text = std::string(kept);
}

bool splitAtFirstOf(const std::string& text, const std::string& delimiters, std::string& head, std::string& tail)
{
    const std::size_t at = text.find_first_of(delimiters);
    if (at == std::string::npos) {
        head = text;
        tail.clear();
        return !head.empty();
    }
    // Copies first: text may be head or tail.
    std::string before = text.substr(0, at);
    std::string after = text.substr(at + 1);
    head = std::move(before);
    tail = std::move(after);
    return true;
}

bool joinContinuation(std::string& line, std::string& next)
{
    trimWhitespace(line);
    trimWhitespace(next);
    if (!continues(line))
        return false;
    // A blank in the backslash's place, so the last number of the line and the first of
    // the next stay two numbers.
    line.back() = ' ';
    line += next;
    next.clear();
    return true;
}

} // namespace cx4
