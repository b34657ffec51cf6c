#include "textio/ModelTextReader.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/GridUtils.h"
#include "foundation/Logging.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "textio/ExtensionNames.h"
#include "textio/ModelTextTokens.h"

#include <cctype>
#include <istream>
#include <set>
#include <sstream>
#include <string_view>

namespace cx4 {

namespace {

constexpr std::string_view kHeader = "#CX0200";

OldModelTextReader& oldModelTextReader()
{
    static OldModelTextReader reader = nullptr;
    return reader;
}

// Each field keeps its value unless the read succeeds. A failed read fails the line stream,
// so every field after it keeps its default as well.
void readIndexField(std::istream& rest, int32_t& field)
{
    uint32_t value = 0;
    if (readIndex(rest, value))
        field = static_cast<int32_t>(value);
}

template <typename T>
void readField(std::istream& rest, T& field)
{
    T value{};
    if (rest >> value)
        field = value;
}

// A bare keyword line only moves the counter: the slot stays a gap, which becomes a deleted
// slot when a later line of the kind fills a slot past it.
template <typename Record, typename ReadFields>
void readSlotLine(ElementList<Record>& list, uint64_t& counter, std::istream& rest,
                  ReadFields readFields)
{
    if (rest)
        rest >> std::ws;
    if (!rest || rest.peek() == std::istream::traits_type::eof()) {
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
bool isExtensionKeyword(const std::string& keyword, std::string& typeDigits)
{
    std::size_t digits = 0;
    while (digits < keyword.size() && std::isdigit(static_cast<unsigned char>(keyword[digits])))
        ++digits;
    if (digits == 0 || digits == keyword.size())
        return false;
    typeDigits = keyword.substr(0, digits);
    return true;
}

// The type id that the digits spell; -1 beyond the 32-bit ids.
int64_t typeIdOf(const std::string& typeDigits)
{
    const std::size_t first = typeDigits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    if (typeDigits.size() - first > 10)
        return -1;
    const unsigned long long id = std::stoull(typeDigits.substr(first));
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
    return quoted;
}

// Types that get a warning line each; the lines of later types are counted together.
constexpr std::size_t kTypeWarningLimit = 16;

} // namespace

void installOldModelTextReader(OldModelTextReader reader) { oldModelTextReader() = reader; }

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
    const OldModelTextReader readOld = oldModelTextReader();
    if (!readOld)
        throw cxex("The text does not start with \"#CX0200\", and the old model formats "
                   "(\"#CX0101\", \"#CX0102\" and headerless) are not read yet",
                   cxex::InvalidInput);
    if (!readOld(mSurface, is))
        return false;
    mSurface.afterRead();
    mSurface.markUnreadLinesCurrent();
    return true;
}

bool ModelTextReader::readTextBody(std::istream& is)
{
    if (!is)
        return false;
    mSurface.clear();
    mCounters = SlotCounters{};
    mSkippedTypes.clear();
    mSkippedLinesOfOtherTypes = 0;
    mTypeReadsText.clear();

    std::string line;
    while (std::getline(is, line))
        readTextLine(line);
    warnAboutSkippedLines();
    mSurface.afterRead();
    mSurface.markUnreadLinesCurrent();
    return true;
}

void ModelTextReader::readTextLine(const std::string& line)
{
    std::istringstream rest(line);
    std::string keyword;
    rest >> keyword;
    std::string typeDigits;
    if (!isExtensionKeyword(keyword, typeDigits)) {
        readKnownLine(keyword, rest);
        return;
    }
    if (keywordToTypeId(keyword) == -1) {
        skipExtensionLine(line, keyword, typeDigits, typeReadsText(typeDigits));
        return;
    }
    if (!mSurface.readTextLine(keyword, rest))
        skipExtensionLine(line, keyword, typeDigits, false);
}

void ModelTextReader::readKnownLine(const std::string& keyword, std::istream& rest)
{
    CorvexSurface& s = mSurface;
    if (keyword == "f") {
        readSlotLine(s.faces(), mCounters.faces, rest, [](std::istream& in, FaceData& face) {
            readIndexField(in, face.OriginLink);
            readField(in, face.Flags);
        });
    } else if (keyword == "e") {
        readSlotLine(s.edges(), mCounters.edges, rest, [](std::istream& in, EdgeData& edge) {
            readIndexField(in, edge.Link);
            readField(in, edge.KnotInterval);
        });
    } else if (keyword == "v") {
        readSlotLine(s.verts(), mCounters.verts, rest, [](std::istream& in, VertData& vert) {
            readIndexField(in, vert.OrientLink);
            Direction direction = static_cast<Direction>(vert.OrientDirection);
            in >> direction;
            vert.OrientDirection = direction;
        });
    } else if (keyword == "l") {
        readSlotLine(s.links(), mCounters.links, rest, [](std::istream& in, LinkData& link) {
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
        uint32_t degree = 0;
        if (rest >> degree)
            s.setDegree(static_cast<int32_t>(degree));
    } else if (keyword == "cap-type") {
        readField(rest, s.capType());
    } else if (keyword == "star-smoothness") {
        readField(rest, s.starSmoothness());
    } else {
        s.readTextLine(keyword, rest); // "tol", "ver"; other words are not model text
    }
}

bool ModelTextReader::typeReadsText(const std::string& typeDigits)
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

void ModelTextReader::skipExtensionLine(const std::string& line, const std::string& keyword,
                                        const std::string& typeDigits, bool unknownKeyword)
{
    std::string_view kept(line);
    if (!kept.empty() && kept.back() == '\r')
        kept.remove_suffix(1);
    mSurface.keepUnreadLine(std::string(kept));

    const std::string digits = quotable(typeDigits);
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
    const std::string word = quotable(keyword);
    if (type->firstKeyword.empty())
        type->firstKeyword = word;
    else if (type->firstKeyword != word)
        type->severalKeywords = true;
}

void ModelTextReader::warnAboutSkippedLines()
{
    const auto lines = [](int64_t count) { return count == 1 ? " line" : " lines"; };
    for (const SkippedType& skipped : mSkippedTypes) {
        std::string type = skipped.typeDigits;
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
                              << skipped.firstKeyword.c_str()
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
