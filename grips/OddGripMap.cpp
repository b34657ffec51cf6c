/*
 * Binds grips to vertices through three parallel-indexed arrays and converts them to and from text
 * lines. Reading depends on line order: each "gv" or "gvp" line appends to GripVert, so its
 * position gives the grip number, and a "cg" line checks its entries against the grips bound so
 * far. The setters write one array each and do not update the opposite direction, so callers must
 * keep the two directions in agreement.
 */
#include "grips/OddGripMap.h"

#include "foundation/Assert.h"
#include "foundation/Exception.h"
#include "foundation/IndexText.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextTokens.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

namespace cx4 {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Index must not be negative, since the cast would turn -1 into a huge size. Only new entries get
// the fill: index 5 on an array of 3 gives 6 entries, with 3 to 5 filled.
template <typename T>
void growTo(std::vector<T>& array, int32_t index, const T& fill)
{
    if (static_cast<size_t>(index) >= array.size())
        array.resize(static_cast<size_t>(index) + 1, fill);
}

[[noreturn]] void throwLineError(const std::string& word, const std::string& what)
{
    throw cxex("Odd-grip-map line \"" + word + "\": " + what, cxex::InvalidInput);
}

// An index with the '-' rule; only -1 or a value that fits an int32 passes.
int32_t readIndexValue(TextTokens& rest, const std::string& word, const char* what)
{
    uint32_t value = 0;
    if (!readIndex(rest, value))
        throwLineError(word, std::string("cannot read the ") + what);
    // The cast turns 4294967295 into -1, which passes as "none"; 4294967294 becomes -2 and is
    // refused, as is every other value above 2147483647.
    const int32_t index = static_cast<int32_t>(value);
    if (index < -1)
        throwLineError(word, std::string("the ") + what + " " + std::to_string(value) +
                                 " is out of range");
    return index;
}

int32_t readVertex(TextTokens& rest, const std::string& word, int64_t vertexLimit)
{
    const int32_t vert = readIndexValue(rest, word, "vertex");
    if (vert < 0)
        throwLineError(word, "a negative vertex number names no vertex");
    if (vert >= vertexLimit)
        throwLineError(word, "vertex " + std::to_string(vert) + " is beyond the " +
                                 std::to_string(vertexLimit) + " vertex slots of the surface");
    return vert;
}

// A count of the "cg" line; a sign is refused rather than wrapped by the unsigned read.
uint64_t readCount(TextTokens& rest, const std::string& word, const std::string& what)
{
    if (!rest.atEnd() && rest.peek() == '-')
        throwLineError(word, "the " + what + " is negative");
    uint64_t value = 0;
    if (!rest.readUInt64(value))
        throwLineError(word, "cannot read the " + what);
    return value;
}

} // namespace

int32_t OddGripMap::gripVert(int32_t grip) const
{
    return grip >= 0 && static_cast<size_t>(grip) < GripVert.size() ? GripVert[grip] : -1;
}

int32_t OddGripMap::vertPrimaryGrip(int32_t vert) const
{
    return vert >= 0 && static_cast<size_t>(vert) < VertPrimaryGrip.size() ? VertPrimaryGrip[vert]
                                                                           : -1;
}

const CompoundGrip& OddGripMap::compoundGrip(int32_t vert) const
{
    // The result can refer to an element of the array, so it must not be kept across a call that
    // grows or resizes the map.
    return vert >= 0 && static_cast<size_t>(vert) < CompoundGrips.size() ? CompoundGrips[vert]
                                                                         : emptyCompoundGrip();
}

void OddGripMap::setGripVert(int32_t grip, int32_t vert)
{
    if (grip < 0) {
        assertFailed("A grip of -1 has no vertex entry", __FILE__, __LINE__,
                     "cx4::OddGripMap::setGripVert", "grip >= 0");
        return;
    }
    growTo(GripVert, grip, -1);
    GripVert[grip] = vert;
}

void OddGripMap::setVertPrimaryGrip(int32_t vert, int32_t grip)
{
    if (vert < 0) {
        assertFailed("A vertex of -1 has no primary grip entry", __FILE__, __LINE__,
                     "cx4::OddGripMap::setVertPrimaryGrip", "vert >= 0");
        return;
    }
    growTo(VertPrimaryGrip, vert, -1);
    VertPrimaryGrip[vert] = grip;
}

void OddGripMap::setCompoundGrip(int32_t vert, const CompoundGrip& compound)
{
    if (vert < 0) {
        assertFailed("A vertex of -1 has no compound grip entry", __FILE__, __LINE__,
                     "cx4::OddGripMap::setCompoundGrip", "vert >= 0");
        return;
    }
    growTo(CompoundGrips, vert, emptyCompoundGrip());
    CompoundGrips[vert] = compound;
}

void OddGripMap::writeText(int32_t typeId, int32_t gripCount, std::ostream& os,
                           const std::string& separator) const
{
    const uint32_t id = static_cast<uint32_t>(typeId);
    TextBuffer out(os);
    out.putUnsigned(id).put("m odd-grip-map").endLine(separator);

    // The shorter of the two wins: 10 entries with a gripCount of 8 give lines for grips 0 to 7,
    // while 5 entries give just 5 lines.
    const int64_t lines = std::min<int64_t>(static_cast<int64_t>(GripVert.size()), gripCount);
    int64_t largestVert = 0;
    for (int32_t g = 0; g < lines; ++g) {
        const int32_t v = GripVert[g];
        // "gvp" needs both directions to agree: the vertex must name this grip as its primary. A
        // grip without a vertex looks up -1, which never equals g, so it gets a "gv" line.
        out.putUnsigned(id).put(vertPrimaryGrip(v) == g ? "m gvp " : "m gv ");
        writeIndex(out, v).endLine(separator);
        largestVert = std::max<int64_t>(largestVert, v);
    }

    // Starting largestVert at 0 means vertex 0 is considered even when no grip has a vertex. With
    // 6 as the largest vertex, the loop ends after vertex 6 or at the end of the array.
    const int64_t vertEnd =
        std::min<int64_t>(static_cast<int64_t>(CompoundGrips.size()), largestVert + 1);
    for (int32_t v = 0; v < vertEnd; ++v) {
        const CompoundGrip& compound = CompoundGrips[v];
        if (compound.Valence == 0)
            continue;
        // The number of grip entries is not written, because the reader derives it from the spoke
        // lengths.
        out.putUnsigned(id).put("m cg ").putSigned(v).put(' ').putSigned(compound.Valence);
        for (int32_t s = 0; s < compound.Valence; ++s)
            out.put(' ').putSigned(compound.spokeLength(s));
        for (int32_t e = 0; e < compound.gripCount(); ++e)
            writeIndex(out.put(' '), compound.getGrip(e));
        out.endLine(separator);
    }
}

void OddGripMap::readTextLine(const std::string& word, std::istream& rest, int64_t vertexLimit)
{
    StreamTokens tokens(rest);
    readTextLine(word, tokens.tokens(), vertexLimit);
}

void OddGripMap::readTextLine(const std::string& word, TextTokens& rest, int64_t vertexLimit)
{
    if (word == "gvp" || word == "gv") {
        // Keeps the cast of the size to an int32 grip number below from overflowing.
        if (GripVert.size() >= static_cast<size_t>(kInt32Max))
            throwLineError(word, "the map already holds as many grips as an index can address");
        const int32_t grip = static_cast<int32_t>(GripVert.size());
        int32_t vert = -1;
        // A "gvp" vertex becomes an index into VertPrimaryGrip and so sizes that array, hence the
        // limit. A "gv" vertex is only stored as a value, so -1 and numbers above the limit pass.
        if (word == "gvp")
            vert = readVertex(rest, word, vertexLimit);
        else
            vert = readIndexValue(rest, word, "vertex");
        // Appended only after the number has been read and checked, so a line that throws leaves
        // the map unchanged and the grip numbering intact.
        GripVert.push_back(vert);
        if (word == "gvp")
            setVertPrimaryGrip(vert, grip);
        return;
    }
    if (word != "cg")
        return;

    const int32_t vert = readVertex(rest, word, vertexLimit);
    const uint64_t valence = readCount(rest, word, "valence");
    // Past this test the valence fits an int32, which the cast further down relies on.
    if (valence >= 1000000)
        return;

    // Read one by one: the line, not the numbers in it, bounds what is allocated.
    std::vector<int32_t> spokeLengths;
    for (uint64_t s = 0; s < valence; ++s) {
        // A line with valence 5 and three lengths throws at s = 3, having stored three numbers.
        if (rest.atEnd())
            throwLineError(word, "the line holds " + std::to_string(s) + " of the " +
                                     std::to_string(valence) + " spoke lengths");
        const uint64_t length = readCount(rest, word, "spoke length");
        if (length >= 800)
            return;
        spokeLengths.push_back(static_cast<int32_t>(length));
    }

    const int64_t entryCount = compoundGripEntryCount(spokeLengths);
    // Computed in int64, so the comparison itself cannot wrap at the int32 limit it tests.
    if (entryCount + 2 * int64_t{static_cast<int32_t>(valence)} > kInt32Max)
        throwLineError(word, "the spoke lengths ask for " + std::to_string(entryCount) +
                                 " grip entries, more than a compound grip can address");
    // After 100 grip lines the limit is still 1048576; after 2000000 it is 2000000, so 1999999 is
    // the highest entry accepted. Grip lines therefore have to come before the "cg" lines that
    // name high grips.
    const int64_t gripLimit = std::max<int64_t>(kFreeGripLimit, static_cast<int64_t>(GripVert.size()));
    std::vector<int32_t> grips;
    for (int64_t e = 0; e < entryCount; ++e) {
        uint32_t value = 0;
        if (!readIndex(rest, value))
            throwLineError(word, "the line holds " + std::to_string(e) + " of the " +
                                     std::to_string(entryCount) + " grip entries");
        const int32_t grip = static_cast<int32_t>(value);
        if (grip < -1 || grip >= gripLimit)
            throwLineError(word, "the grip " + std::to_string(value) + " is out of range");
        grips.push_back(grip);
    }

    CompoundGrip compound;
    // The spoke lengths must be assigned first, as they fix the number of entries that setGrip
    // fills. The loop relies on that number matching entryCount, the size of grips.
    compound.assign(spokeLengths);
    for (int32_t e = 0; e < compound.gripCount(); ++e)
        compound.setGrip(e, grips[e]);
    setCompoundGrip(vert, compound);
}

void OddGripMap::append(const OddGripMap& source, int32_t gripOffset, int32_t vertOffset)
{
    // Without the copy, resize could cut the very arrays being read, and push_back would
    // invalidate the loops over them.
    if (&source == this) {
        const OddGripMap copy(source);
        append(copy, gripOffset, vertOffset);
        return;
    }
    // Places the source's entry 0 exactly at the offset. With 8 grips and a gripOffset of 10,
    // grips 8 and 9 are padded with -1 and source grip 3 becomes grip 13.
    resize(gripOffset, vertOffset);
    const auto shifted = [](int32_t entry, int32_t offset) {
        // Adding the offset to -1 would produce a real index: with offset 10, "none" would become
        // grip 9.
        return entry == -1 ? -1 : entry + offset;
    };
    for (const int32_t grip : source.VertPrimaryGrip)
        VertPrimaryGrip.push_back(shifted(grip, gripOffset));
    for (const int32_t vert : source.GripVert)
        GripVert.push_back(shifted(vert, vertOffset));
    // Taken by value, since the entries are renumbered before the compound grip is moved into this
    // map and the source must stay unchanged.
    for (CompoundGrip compound : source.CompoundGrips) {
        for (int32_t e = 0; e < compound.gripCount(); ++e)
            compound.setGrip(e, shifted(compound.getGrip(e), gripOffset));
        CompoundGrips.push_back(std::move(compound));
    }
}

void OddGripMap::resize(int32_t gripCount, int32_t vertCount)
{
    // A negative count is treated as 0, because the cast alone would ask for a huge array.
    // Shrinking one array does not clear entries in the others that name the dropped slots.
    GripVert.resize(static_cast<size_t>(std::max(gripCount, 0)), -1);
    VertPrimaryGrip.resize(static_cast<size_t>(std::max(vertCount, 0)), -1);
    CompoundGrips.resize(static_cast<size_t>(std::max(vertCount, 0)));
}

} // namespace cx4
