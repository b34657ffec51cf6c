#include "textio/ModelTextReader.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/IndexText.h"
#include "foundation/Logging.h"
#include "foundation/TextTokens.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "legacy/SurfaceConversion.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "textio/ExtensionNames.h"
#include "textio/ModelTextTokens.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>

namespace cx4 {

namespace {

constexpr std::string_view kHeader = "#CX0200";
// The grips' lines, one per grip slot.
constexpr std::string_view kGripKeyword = "0g";

// Each field keeps its value unless the read succeeds. A failed read fails the line's
// tokens, so every field after it keeps its default as well.
void readIndexField(TextTokens& rest, int32_t& field)
{
    uint32_t value = 0;
    if (readIndex(rest, value))
        field = static_cast<int32_t>(value);
}

void readField(TextTokens& rest, uint32_t& field)
{
    uint32_t value = 0;
    if (rest.readUInt32(value))
        field = value;
}

void readField(TextTokens& rest, int32_t& field)
{
    int32_t value = 0;
    if (rest.readInt32(value))
        field = value;
}

void readField(TextTokens& rest, double& field)
{
    double value = 0.0;
    if (rest.readDouble(value))
        field = value;
}

// A bare keyword line only moves the counter: the slot stays a gap, which becomes a deleted
// slot when a later line of the kind fills a slot past it.
template <typename Record, typename ReadFields>
void readSlotLine(ElementList<Record>& list, uint64_t& counter, TextTokens& rest,
                  ReadFields readFields)
{
    if (rest.atEnd()) {
        ++counter;
        return;
    }
    // Slot -1 names no element; the counter only gets there after 2^32 lines of the kind.
    if (counter >= 0xFFFFFFFFu)
        throw cxex("The model text holds more element lines of one kind than indices can name",
                   cxex::InvalidInput);
    Record record;
    readFields(rest, record);
    list.createAt(static_cast<uint32_t>(counter), record);
    ++counter;
}

// Extension keywords are the decimal type id followed by a tag: "0g", "106ek".
bool isExtensionKeyword(std::string_view keyword, std::string_view& typeDigits)
{
    std::size_t digits = 0;
    while (digits < keyword.size() && keyword[digits] >= '0' && keyword[digits] <= '9')
        ++digits;
    if (digits == 0 || digits == keyword.size())
        return false;
    typeDigits = keyword.substr(0, digits);
    return true;
}

// The type id that the digits spell; -1 beyond the 32-bit ids.
int64_t typeIdOf(std::string_view typeDigits)
{
    const std::size_t first = typeDigits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return 0;
    if (typeDigits.size() - first > 10)
        return -1;
    uint64_t id = 0;
    for (const char digit : typeDigits.substr(first))
        id = id * 10 + static_cast<uint64_t>(digit - '0');
    return id <= 0xFFFFFFFFull ? static_cast<int64_t>(id) : -1;
}

// Warnings quote at most this much of a file's text, with control characters replaced.
constexpr std::size_t kQuoteLimit = 80;

std::string quotable(std::string_view text)
{
    std::string quoted(text.substr(0, kQuoteLimit));
    for (char& c : quoted)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (text.size() > kQuoteLimit)
        quoted += "...";
    return quoted;
}

// Types that get a warning line each; the lines of later types are counted together.
constexpr std::size_t kTypeWarningLimit = 16;

} // namespace

bool ModelTextReader::readText(std::istream& is)
{
    char start[kHeader.size()] = {};
    is.read(start, static_cast<std::streamsize>(kHeader.size()));
    if (!is)
        return false; // too short for any model text
    if (std::string_view(start, kHeader.size()) == kHeader)
        return readTextBody(is);

    is.seekg(-static_cast<std::streamoff>(kHeader.size()), std::ios_base::cur);
    if (!is)
        throw cxex("The model text cannot be read again from its start", cxex::InvalidInput);
    // The old formats are read into a fresh older mesh and converted into a fresh surface; a
    // refusal leaves the surface as it was.
    cx::Corvex mesh;
    mOldTextReport = cx::OldTextReport(mEchoOldTextReport);
    if (!mesh.readText(is, mOldTextReport))
        throw cxex(mesh.buildError(), cxex::GenericError);
    // Any text reads as an old model without a header; one that gave no face is none.
    if (mesh.liveFaceCount() == 0)
        throw cxex("The text is no model: no face was read from it", cxex::GenericError);
    cx::reportNotCarried(mesh, mOldTextReport);
    // Converted aside: a conversion that fails part-way must not leave the surface half built.
    CorvexSurface converted;
    converted.setTolerance(mSurface.tolerance());
    cx::convertToSurface(converted, mesh);
    mSurface.swapContent(converted);
    mSurface.afterRead();
    mSurface.markUnreadLinesCurrent();
    return true;
}

bool ModelTextReader::readText(std::string_view text)
{
    if (text.substr(0, kHeader.size()) == kHeader) {
        readTextBody(text.substr(kHeader.size()));
        return true;
    }
    std::istringstream is{std::string(text)};
    return readText(is);
}

bool ModelTextReader::readTextBody(std::istream& is)
{
    if (!is)
        return false;
    // The whole rest at once: the lines are read in place from it.
    std::string body;
    std::size_t piece = 1 << 16;
    if (const std::streamsize ready = is.rdbuf()->in_avail(); ready > 0)
        piece = static_cast<std::size_t>(ready) + 1; // all of a string stream in one piece
    for (;;) {
        const std::size_t had = body.size();
        body.resize(had + piece);
        const std::streamsize got =
            is.rdbuf()->sgetn(body.data() + had, static_cast<std::streamsize>(piece));
        body.resize(had + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        if (got < static_cast<std::streamsize>(piece))
            break; // sgetn gives less only at the end
    }
    is.setstate(std::ios_base::eofbit);
    readTextBody(std::string_view(body));
    return true;
}

void ModelTextReader::readTextBody(std::string_view body)
{
    mSurface.clear();
    mCounters = SlotCounters{};
    mSkippedTypes.clear();
    mSkippedLinesOfOtherTypes = 0;
    mTypeReadsText.clear();
    mRecordLines = RecordLines{};
    mUnreadNumbers.clear();
    mUnreadNumberCount = 0;
    mOldTextReport = cx::OldTextReport(mEchoOldTextReport);

    // Lines end at '\n'; a last line without one still counts, an empty end does not. The
    // body starts with the rest of the header's line.
    mLine = 0;
    while (!body.empty()) {
        ++mLine;
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos) {
            readTextLine(body);
            break;
        }
        readTextLine(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
    warnAboutSkippedLines();
    if (mWarnUnreadNumbers && mUnreadNumberCount > 0)
        cx::warningStream << "Model text: " << mUnreadNumberCount
                          << (mUnreadNumberCount == 1 ? " number" : " numbers")
                          << " could not be read and kept the defaults of their fields; the first is \""
                          << mUnreadNumbers.front().word.c_str() << "\" on line "
                          << mUnreadNumbers.front().line << std::endl;
    mSurface.afterRead();
    mSurface.markUnreadLinesCurrent();
}

void ModelTextReader::readTextLine(std::string_view line)
{
    TextTokens rest(line);
    std::string_view keyword;
    rest.readWord(keyword);
    std::string_view typeDigits;
    if (!isExtensionKeyword(keyword, typeDigits)) {
        readKnownLine(keyword, rest);
    } else if (keywordToTypeId(std::string(keyword)) == -1) {
        skipExtensionLine(line, keyword, typeDigits, typeReadsText(typeDigits));
        return;
    } else if (!mSurface.readTextLine(keyword, rest)) {
        skipExtensionLine(line, keyword, typeDigits, false);
        return;
    } else if (mKeepRecordLines && keyword == kGripKeyword) {
        mRecordLines.grips.push_back(mLine);
    }
    if (!rest.refused().empty())
        noteUnreadNumber(rest.refused());
}

void ModelTextReader::noteUnreadNumber(std::string_view word)
{
    ++mUnreadNumberCount;
    if (mUnreadNumbers.size() < kUnreadNumberLimit)
        mUnreadNumbers.push_back({mLine, quotable(word)});
}

void ModelTextReader::readKnownLine(std::string_view keyword, TextTokens& rest)
{
    CorvexSurface& s = mSurface;
    const auto keepLine = [&](std::vector<uint64_t>& lines) {
        if (mKeepRecordLines)
            lines.push_back(mLine);
    };
    if (keyword == "f") {
        keepLine(mRecordLines.faces);
        readSlotLine(s.faces(), mCounters.faces, rest, [](TextTokens& in, FaceData& face) {
            readIndexField(in, face.OriginLink);
            readField(in, face.Flags);
        });
    } else if (keyword == "e") {
        keepLine(mRecordLines.edges);
        readSlotLine(s.edges(), mCounters.edges, rest, [](TextTokens& in, EdgeData& edge) {
            readIndexField(in, edge.Link);
            if (in.failed())
                return;
            // An interval that is there but cannot be read is not a number, not the -1 of
            // a missing one: the check then names it for what it is.
            double interval = 0.0;
            if (in.readDouble(interval))
                edge.KnotInterval = interval;
            else if (!in.refused().empty())
                edge.KnotInterval = std::numeric_limits<double>::quiet_NaN();
        });
    } else if (keyword == "v") {
        keepLine(mRecordLines.verts);
        readSlotLine(s.verts(), mCounters.verts, rest, [](TextTokens& in, VertData& vert) {
            readIndexField(in, vert.OrientLink);
            Direction direction = static_cast<Direction>(vert.OrientDirection);
            readDirection(in, direction);
            vert.OrientDirection = direction;
        });
    } else if (keyword == "l") {
        keepLine(mRecordLines.links);
        readSlotLine(s.links(), mCounters.links, rest, [](TextTokens& in, LinkData& link) {
            for (int32_t* field : {&link.Prev, &link.Next, &link.Opp, &link.Vert, &link.Face,
                                   &link.Edge})
                readIndexField(in, *field);
            readField(in, link.Flags);
        });
    } else if (keyword == "ec") {
        uint32_t edge = 0;
        if (!readIndex(rest, edge))
            return; // names no edge: nothing to attach the value to
        readField(rest, s.endConditions()[edge]);
    } else if (keyword == "pp") {
        uint32_t vert = 0;
        if (!readIndex(rest, vert))
            return;
        std::set<int32_t>& links = s.pokePoints()[vert];
        links.clear();
        for (uint32_t link = 0; readIndex(rest, link);)
            links.insert(static_cast<int32_t>(link));
    } else if (keyword == "degree") {
        if (mKeepRecordLines)
            mRecordLines.degree = mLine;
        uint32_t degree = 0;
        if (rest.readUInt32(degree))
            s.setDegree(static_cast<int32_t>(degree));
    } else if (keyword == "cap-type") {
        readField(rest, s.capType());
    } else if (keyword == "star-smoothness") {
        readField(rest, s.starSmoothness());
    } else {
        s.readTextLine(keyword, rest); // "tol", "ver"; other words are not model text
    }
}

bool ModelTextReader::typeReadsText(std::string_view typeDigits)
{
    const int64_t id = typeIdOf(typeDigits);
    if (id < 0 || !isExtensionRegistered(static_cast<int32_t>(id)))
        return false;
    const auto known = mTypeReadsText.find(static_cast<int32_t>(id));
    if (known != mTypeReadsText.end())
        return known->second;
    const bool reads = makeExtension(&mSurface, static_cast<int32_t>(id))->readsText();
    mTypeReadsText[static_cast<int32_t>(id)] = reads;
    return reads;
}

void ModelTextReader::skipExtensionLine(std::string_view line, std::string_view keyword,
                                        std::string_view typeDigits, bool unknownKeyword)
{
    // Every carriage return at the end goes: one left would go at the next read.
    std::string_view kept(line);
    while (!kept.empty() && kept.back() == '\r')
        kept.remove_suffix(1);
    mSurface.keepUnreadLine(std::string(kept));

    // Compared by their quotable starts, so that no file makes this keep more.
    const std::string_view digits = typeDigits.substr(0, kQuoteLimit + 1);
    SkippedType* type = nullptr;
    for (SkippedType& candidate : mSkippedTypes)
        if (candidate.typeDigits == digits)
            type = &candidate;
    if (!type) {
        if (mSkippedTypes.size() >= kTypeWarningLimit) {
            ++mSkippedLinesOfOtherTypes;
            return;
        }
        type = &mSkippedTypes.emplace_back();
        type->typeDigits = digits;
        type->unknownKeywords = unknownKeyword;
    }
    ++type->lines;
    if (!type->unknownKeywords)
        return;
    const std::string_view word = keyword.substr(0, kQuoteLimit + 1);
    if (type->firstKeyword.empty())
        type->firstKeyword = word;
    else if (type->firstKeyword != word)
        type->severalKeywords = true;
}

void ModelTextReader::warnAboutSkippedLines()
{
    const auto lines = [](int64_t count) { return count == 1 ? " line" : " lines"; };
    // Ascending type id, ids beyond 32 bits last.
    std::stable_sort(mSkippedTypes.begin(), mSkippedTypes.end(),
                     [](const SkippedType& a, const SkippedType& b) {
                         return static_cast<uint64_t>(typeIdOf(a.typeDigits)) <
                                static_cast<uint64_t>(typeIdOf(b.typeDigits));
                     });
    for (const SkippedType& skipped : mSkippedTypes) {
        std::string type = quotable(skipped.typeDigits);
        const int64_t id = typeIdOf(skipped.typeDigits);
        const std::string name = id >= 0 ? extensionTypeName(static_cast<int32_t>(id)) : "";
        if (!name.empty())
            type += " (" + name + ")";
        cx::warningStream << "Model text: skipped " << skipped.lines << lines(skipped.lines);
        if (!skipped.unknownKeywords)
            cx::warningStream << " of extension type " << type.c_str()
                              << ", which this kernel does not read" << std::endl;
        else
            cx::warningStream << " with unknown keyword"
                              << (skipped.severalKeywords ? "s " : " ")
                              << quotable(skipped.firstKeyword).c_str()
                              << (skipped.severalKeywords ? ", ..." : "")
                              << " of extension type " << type.c_str() << std::endl;
    }
    if (mSkippedLinesOfOtherTypes > 0)
        cx::warningStream << "Model text: skipped " << mSkippedLinesOfOtherTypes
                          << lines(mSkippedLinesOfOtherTypes)
                          << " of further extension types, which this kernel does not read"
                          << std::endl;
}

} // namespace cx4
