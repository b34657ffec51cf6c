// The readers of the old model texts: "#CX0102" stores the mesh's records line by line,
// "#CX0101" and the headerless text store faces as vertex lists for the builders. Malformed
// input is refused naming its line; lines not taken are reported.
#include "foundation/Logging.h"
#include "legacy/Corvex.h"
#include "legacy/CorvexExtension.h"
#include "legacy/LegacyFailure.h"
#include "legacy/OldTextReport.h"
#include "legacy/SlotIterator.h"

#include <charconv>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace cx {

namespace {

// Replaces a negative "ki" number. checkRecords accepts it, though outside the knot interval list,
// on an edge with a virtual end.
constexpr uint32_t NO_INTERVAL = 0x00ffffff;
// "#CX0101" writes virtual vertex k as 16777215 + k.
constexpr int64_t FIRST_VIRTUAL_NUMBER = 0x00ffffff;
// The number that lands on LAST_VIRTUAL_VERTEX; a larger one would leave the virtual range.
constexpr int64_t LAST_VIRTUAL_NUMBER = FIRST_VIRTUAL_NUMBER + (LAST_VIRTUAL_VERTEX - FIRST_VIRTUAL_VERTEX);

// A '\r' counts as blank so that lines ending in CR LF read like the others; '\n' is left out
// because getline takes it off.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of one line.
class Words {
public:
    // Only a view is kept: the words point into the caller's text and are lost once that changes.
    explicit Words(std::string_view line) : mRest(line) {}
    bool next(std::string_view& word)
    {
        skipBlanks();
        if (mRest.empty())
            return false;
        size_t end = 0;
        while (end < mRest.size() && !isBlank(mRest[end]))
            ++end;
        word = mRest.substr(0, end);
        mRest.remove_prefix(end);
        return true;
    }
    // Skips blanks first, so trailing ones do not count as unread.
    bool atEnd()
    {
        skipBlanks();
        return mRest.empty();
    }
    std::string_view rest()
    {
        skipBlanks();
        return mRest;
    }

private:
    void skipBlanks()
    {
        while (!mRest.empty() && isBlank(mRest.front()))
            mRest.remove_prefix(1);
    }
    std::string_view mRest;
};

// A number at the start of text, as the C library reads one (a leading '+' allowed);
// answers the characters used, 0 when none.
template <typename T>
size_t parsePrefix(std::string_view text, T& value)
{
    // from_chars takes no leading '+', so it is stepped over, except before '-', where "+-5" must
    // stay unreadable. The answer counts the '+': "+7/2" gives 7 and 2 characters. A number too
    // large for T also answers 0, and value keeps what it had.
    size_t skip = 0;
    if (!text.empty() && text[0] == '+' && (text.size() < 2 || text[1] != '-'))
        skip = 1;
    const char* first = text.data() + skip;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    return error == std::errc() ? size_t(end - text.data()) : 0;
}

// A word that is one whole number.
template <typename T>
bool parseWord(std::string_view word, T& value)
{
    // Read into a local first: for "3x" one of two characters is used, and value must not get the
    // 3. An empty word needs its own test, since 0 characters used equals its size.
    T read{};
    if (parsePrefix(word, read) != word.size() || word.empty())
        return false;
    value = read;
    return true;
}

// Makes a word from the file fit for a one-line message: at most 40 characters, then dots, and
// control characters shown as '?'.
std::string quoted(std::string_view word)
{
    std::string text(word.substr(0, 40));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + text + (word.size() > 40 ? "...\"" : "\"");
}

// The state one read keeps for its line reports and errors.
class LineReader {
public:
    LineReader(std::istream& is, OldTextReport& report) : mIs(is), mReport(report) {}

    // Goes to the next line with something to read, passing over blank lines and those starting
    // with '#'. tag and words point into mLine, so the next call makes them invalid. tag[0] exists
    // because Words::next gives no empty word.
    bool nextLine(std::string_view& tag, Words& words)
    {
        for (;;) {
            if (!std::getline(mIs, mLine))
                return false;
            ++mNumber;
            words = Words(mLine);
            if (words.next(tag) && tag[0] != '#')
                return true;
        }
    }
    uint64_t number() const { return mNumber; }
    [[noreturn]] void fail(const std::string& what) const
    {
        failLegacy("Old model text, line " + std::to_string(mNumber) + ": " + what);
    }
    void report(OldTextReport::Kind kind, const std::string& what) { mReport.add(kind, mNumber, what); }
    void reportAt(OldTextReport::Kind kind, uint64_t line, const std::string& what) { mReport.add(kind, line, what); }
    void reportUnknown(std::string_view tag) { report(OldTextReport::UnknownTag, "tag " + quoted(tag) + " not read"); }
    // Words left after the fields a line takes.
    void reportRest(Words& words)
    {
        if (!words.atEnd())
            report(OldTextReport::UnreadNumbers, "not read from " + quoted(words.rest()));
    }

private:
    std::istream& mIs;
    OldTextReport& mReport;
    std::string mLine;
    uint64_t mNumber = 0;
};

// Reads the fields in order until one is missing or not a number: the rest keep their
// defaults. A word that is there but not a number is reported.
template <typename... T>
void readFields(LineReader& lines, Words& words, T&... fields)
{
    // The fold runs left to right and one miss stops the rest. "e 4 5" sets both vertices and
    // leaves the faces at -1 and the interval at 0.
    bool reading = true;
    const auto one = [&](auto& field) {
        if (!reading)
            return;
        std::string_view word;
        if (!words.next(word)) {
            reading = false;
            return;
        }
        if (!parseWord(word, field)) {
            lines.report(OldTextReport::UnreadNumbers, "not read from " + quoted(word));
            reading = false;
        }
    };
    (one(fields), ...);
    // Left-over words are reported only when each field was read; a bad word has had its own
    // report.
    if (reading)
        lines.reportRest(words);
}

// Numbers to the end of the line; a word that is not one ends the list, reported.
template <typename T, typename Take>
void readList(LineReader& lines, Words& words, Take take)
{
    std::string_view word;
    while (words.next(word)) {
        T value{};
        if (!parseWord(word, value)) {
            // The numbers before the bad word have gone to take already and stay.
            lines.report(OldTextReport::UnreadNumbers, "list cut at " + quoted(word) + ", the rest not read");
            return;
        }
        take(value);
    }
}

// Where "fj", "ki" and "ff" lines point: -n counts back from the faces read so far, n is face n - 1.
int64_t faceNumber(int64_t n, size_t facesSoFar) { return n < 0 ? int64_t(facesSoFar) + n : n - 1; }

// What the face lines give the builders. faces, texCoords and flags have one entry for each "f"
// line, in step; bits and intervals are keyed by face and may name one that is read later, or not
// at all.
struct FaceLists {
    Corvex::FaceVertexLists faces;
    Corvex::TexCoordLists texCoords;
    Corvex::TJunctionLists bits;
    Corvex::IntervalLists intervals;
    std::vector<uint8_t> flags;
    std::map<uint32_t, uint64_t> bitLines;      // face -> line of its "fj"
    std::map<uint32_t, uint64_t> intervalLines; // face -> line of its "ki"
};

// The texture pair a number picks: -n counts back, 0 is no entry, past the list is refused.
Face::TexCoord pickTexCoord(const LineReader& lines, int32_t t, const std::vector<Face::TexCoord>& list)
{
    // With three pairs, 1 gives index 0 and -1 gives index 2. 0 gives -1, which the t == 0 test
    // below catches.
    int64_t index = t < 0 ? int64_t(list.size()) + t : int64_t(t) - 1;
    if (t < 0 && index < 0)
        lines.fail("Relative texutre index invalid loading OBJ stream!");
    if (t == 0 || index >= int64_t(list.size()))
        lines.fail("Invalid texture index loading OBJ stream!");
    return list[size_t(index)];
}

// The "#CX0101" and headerless lines, which differ in virtual vertices, "ff" and texture checks.
void readFaceListText(Corvex& mesh, LineReader& lines, FaceLists& lists, bool headerless)
{
    // Faces copy their pairs from here as they are read, so a "vt" line must come before the faces
    // that use it.
    std::vector<Face::TexCoord> vt;
    std::string_view tag;
    Words words("");
    while (lines.nextLine(tag, words)) {
        if (tag == "v") {
            Vertex::Point p{0.0, 0.0, 0.0, 1.0};
            std::string_view word;
            for (double* c : {&p.x, &p.y, &p.z})
                if (!words.next(word) || !parseWord(word, *c))
                    lines.fail("a \"v\" line needs three coordinates");
            readFields(lines, words, p.w);
            mesh.mVertices.emplace_back(p);
            // These texts give no valence: buildFromObjData counts it while making edges.
            mesh.mVertices.back().mValence = 0;
        } else if (tag == "vt") {
            Face::TexCoord uv{0.0f, 0.0f};
            readFields(lines, words, uv[0], uv[1]);
            vt.push_back(uv);
        } else if (tag == "f") {
            std::vector<uint32_t> corners;
            std::vector<Face::TexCoord> tex;
            std::string_view word;
            while (words.next(word)) {
                int32_t n = 0;
                const size_t used = parsePrefix(word, n);
                if (used == 0) {
                    lines.report(OldTextReport::UnreadNumbers, "face cut at " + quoted(word) + ", the rest not read");
                    break;
                }
                const int64_t count = int64_t(mesh.mVertices.size());
                uint32_t v = 0;
                if (n < 0) {
                    if (count + n < 0)
                        lines.fail("Relative vertex index invalid loading OBJ stream!");
                    // With 8 vertices read, -1 is vertex 7.
                    v = uint32_t(count + n);
                } else if (n == 0) {
                    if (!headerless)
                        lines.fail("Vertex index 0 is no longer valid in Corvex file format 1.1");
                    v = NO_VERTEX;
                } else if (headerless || n < FIRST_VIRTUAL_NUMBER) {
                    // No upper check here: in a headerless text the number may lie past the
                    // vertices, and buildFromObjData refuses it.
                    v = uint32_t(n - 1);
                } else {
                    if (n > LAST_VIRTUAL_NUMBER)
                        lines.fail("vertex number " + std::to_string(n) + " is past the virtual vertices");
                    v = FIRST_VIRTUAL_VERTEX + uint32_t(n - FIRST_VIRTUAL_NUMBER);
                }
                corners.push_back(v);
                if (corners.size() > Face::MAX_EDGES)
                    lines.fail("a face has more than 65535 corners");
                const std::string_view after = word.substr(used);
                // In "5/3/1" the texture is 3 and the last part is left unread; "5//1" and "5/"
                // have no texture.
                if (after.size() >= 2 && after[0] == '/' && after[1] != '/') {
                    int32_t t = 0;
                    if (parsePrefix(after.substr(1), t) == 0)
                        lines.fail("Invalid texture index loading OBJ stream!");
                    tex.push_back(pickTexCoord(lines, t, vt));
                }
            }
            if (corners.empty())
                lines.fail("a face line has no corner");
            // tex does not say which corner each pair came from, so a partial list cannot be used.
            if (!tex.empty() && tex.size() != corners.size()) {
                if (!headerless)
                    lines.fail("Invalid texture coordinate information loading OBJ stream!");
                debugStream << L"Invalid texture coordinate information loading OBJ stream!" << std::endl;
                lines.report(OldTextReport::DroppedTexture,
                             "face " + std::to_string(lists.faces.size() + 1) + " has texture coordinates on " +
                                 std::to_string(tex.size()) + " of its " + std::to_string(corners.size()) +
                                 " corners: they are dropped");
                tex.clear();
            }
            // The three lists grow together, so one index serves a face in all of them.
            lists.faces.push_back(std::move(corners));
            lists.texCoords.push_back(std::move(tex));
            lists.flags.push_back(0);
        } else if (tag == "fj" || tag == "ki" || (tag == "ff" && !headerless)) {
            const std::string name(tag);
            std::string_view word;
            int32_t n = 0;
            if (!words.next(word) || !parseWord(word, n))
                lines.fail("Invalid face index with " + name + " tag");
            // After 6 faces, 1 gives face 0 and -1 gives face 5; 0 gives -1 and is refused. "fj"
            // and "ki" may name a face still to come, so only the uint32_t range is checked here.
            const int64_t f = faceNumber(n, lists.faces.size());
            if (f < 0 || f > int64_t(NO_FACE))
                lines.fail("Invalid face index with " + name + " tag");
            const auto face = uint32_t(f);
            if (tag == "fj") {
                std::vector<bool> bits;
                readList<uint32_t>(lines, words, [&](uint32_t b) { bits.push_back(b != 0); });
                // A second line for the same face replaces the first.
                lists.bits[face] = std::move(bits);
                lists.bitLines[face] = lines.number();
            } else if (tag == "ki") {
                std::vector<int32_t> indices;
                readList<int32_t>(lines, words, [&](int32_t k) { indices.push_back(k < 0 ? int32_t(NO_INTERVAL) : k); });
                lists.intervals[face] = std::move(indices);
                lists.intervalLines[face] = lines.number();
            } else {
                uint32_t flags = 0;
                readFields(lines, words, flags);
                // flags has entries only for faces already read, so "ff" must follow its face.
                if (face >= lists.faces.size())
                    lines.fail("Face index out of range in ff tag");
                lists.flags[face] = uint8_t(flags);
            }
        } else if (tag == "kl") {
            // Appended after the 1.0 that the callers put at index 0, so the first number here has
            // index 1.
            readList<double>(lines, words, [&](double k) { mesh.mKnotIntervals.push_back(k); });
        } else {
            lines.reportUnknown(tag);
        }
    }
    // Bits and intervals of faces the file does not have are not used: say so.
    for (const auto& [tag, named] : {std::pair{"fj", &lists.bitLines}, std::pair{"ki", &lists.intervalLines}})
        for (const auto& [face, line] : *named)
            if (face >= lists.faces.size())
                lines.reportAt(OldTextReport::MissingFace, line,
                               std::string("\"") + tag + "\" names face " + std::to_string(face + 1) +
                                   ", which the file lacks: not read");
}

} // namespace

// The first seven bytes choose the reader. A build that is refused gives false, while malformed
// lines and records that contradict each other end in failLegacy.
bool Corvex::readText(std::istream& is, OldTextReport& report)
{
    mBuildError.clear();
    char header[7] = {};
    is.read(header, 7);
    if (!is)
        return refuseBuild("The text is too short for a model.");
    const std::string_view start(header, 7);
    bool read = false;
    if (start == "#CX0102") {
        read = readFormat12(is, report);
    } else if (start == "#CX0101") {
        read = readFormat11(is, report);
    } else {
        is.clear();
        // These bytes already belong to the model, so the stream must be able to go back to its
        // start.
        is.seekg(0);
        read = readFormatObj(is, report);
    }
    // Runs for refused models too, so it comes before the test of read.
    report.finish();
    if (!read)
        return false;
    // Comes first because markBorderFaces looks up edges by the numbers in the faces without
    // testing them.
    checkRecords();
    markBorderFaces();
    return true;
}

namespace {

// The start every line reader shares: a fresh set of records.
void startRead(Corvex& mesh)
{
    mesh.mVertices.clear();
    mesh.mEdges.clear();
    mesh.mFaces.clear();
    // These hold indices into the records, so old ones would mark new records as deleted.
    mesh.mDeletedVertices.clear();
    mesh.mDeletedEdges.clear();
    mesh.mDeletedFaces.clear();
    mesh.touch();
}

} // namespace

bool Corvex::readFormat11(std::istream& is, OldTextReport& report)
{
    if (!is)
        return refuseBuild("The model text cannot be read.");
    startRead(*this);
    mKnotIntervals.assign(1, 1.0);
    LineReader lines(is, report);
    FaceLists lists;
    readFaceListText(*this, lines, lists, false);
    return buildFromFaceLists(lists.faces, lists.bits, lists.intervals, lists.flags, lists.texCoords);
}

bool Corvex::readFormatObj(std::istream& is, OldTextReport& report)
{
    if (!is)
        return refuseBuild("The model text cannot be read.");
    startRead(*this);
    // Interval 0 is 1.0, which buildFromObjData uses on each edge of a face without a "ki" line.
    mKnotIntervals.assign(1, 1.0);
    LineReader lines(is, report);
    FaceLists lists;
    readFaceListText(*this, lines, lists, true);
    return buildFromObjData(lists.faces, lists.texCoords, lists.bits, lists.intervals);
}

bool Corvex::readFormat12(std::istream& is, OldTextReport& report)
{
    if (!is)
        return refuseBuild("The model text cannot be read.");
    startRead(*this);
    // Extensions come from the file's own lines, so data from an earlier model must not stay.
    for (auto& extension : mExtensions)
        extension.reset();
    LineReader lines(is, report);
    std::vector<Face::TexCoord> vt;
    // Highest virtual vertex an edge uses; 0 means none.
    uint32_t lastVirtual = 0;
    std::string_view tag;
    Words words("");
    while (lines.nextLine(tag, words)) {
        // A bare tag is a deleted record. It still takes a slot, because records name each other
        // by position: if the third "v" line is bare, vertex 2 is deleted and the fourth line is
        // still vertex 3.
        const bool alone = words.atEnd();
        if (tag == "subdiv") {
            readFields(lines, words, mSubdivisionCount);
        } else if (tag == "extractor") {
            readFields(lines, words, mExtractionType);
        } else if (tag == "v") {
            Vertex vertex;
            vertex.mPoint = {0.0, 0.0, 0.0, 1.0};
            if (alone) {
                vertex.mValence = 0;
                // Inserted before the push_back, when vertexCount() is this record's index.
                mDeletedVertices.insert(vertexCount());
            } else {
                int32_t face = -1;
                uint32_t valence = 4;
                readFields(lines, words, vertex.mPoint.x, vertex.mPoint.y, vertex.mPoint.z, vertex.mPoint.w, face,
                           valence);
                // Checked before the cast, as mValence has eight bits and 256 would become 0.
                if (valence > 255)
                    lines.fail("Illegally large valence");
                vertex.mFace = face < 0 ? NO_FACE : uint32_t(face);
                vertex.mValence = uint8_t(valence);
            }
            mVertices.push_back(vertex);
        } else if (tag == "kl") {
            readList<double>(lines, words, [&](double k) { mKnotIntervals.push_back(k); });
        } else if (tag == "e") {
            Edge edge;
            if (alone) {
                mDeletedEdges.insert(edgeCount());
            } else {
                // 64 bits hold each uint32_t vertex index as well as -1 for none.
                int64_t v0 = -1, v1 = -1;
                int32_t f0 = -1, f1 = -1, interval = 0;
                readFields(lines, words, v0, v1, f0, f1, interval);
                edge.mVertex[0] = v0 < 0 ? NO_VERTEX : uint32_t(v0);
                edge.mVertex[1] = v1 < 0 ? NO_VERTEX : uint32_t(v1);
                edge.mFace[0] = f0 < 0 ? NO_FACE : uint32_t(f0);
                edge.mFace[1] = f1 < 0 ? NO_FACE : uint32_t(f1);
                // A negative number becomes a very large one, which checkRecords refuses.
                edge.mInterval = uint32_t(interval);
                for (const uint32_t v : edge.mVertex)
                    if (isVirtualVertex(v))
                        lastVirtual = std::max(lastVirtual, v);
            }
            mEdges.push_back(edge);
        } else if (tag == "vt") {
            Face::TexCoord uv{0.0f, 0.0f};
            readFields(lines, words, uv[0], uv[1]);
            vt.push_back(uv);
        } else if (tag == "f") {
            if (alone) {
                mDeletedFaces.insert(faceCount());
                mFaces.emplace_back();
                continue;
            }
            uint32_t flags = 0;
            std::string_view word;
            if (!words.next(word) || !parseWord(word, flags) || flags > 0xffff)
                lines.fail("a face line needs its flags first");
            std::vector<uint32_t> edges;
            std::vector<bool> bits;
            std::vector<Face::TexCoord> tex;
            while (words.next(word)) {
                int32_t e = 0;
                size_t used = parsePrefix(word, e);
                uint32_t bit = 0;
                // An entry is edge, slash, bit, and maybe slash, texture. For "12/1/7" used is 2,
                // the bit starts at 3, and used becomes 4, where the slash before texture 7
                // stands. A word with no bit cuts the face there.
                const size_t bitUsed = used == 0 || used + 1 >= word.size() ? 0 : parsePrefix(word.substr(used + 1), bit);
                if (bitUsed == 0) {
                    lines.report(OldTextReport::UnreadNumbers, "face cut at " + quoted(word) + ", the rest not read");
                    break;
                }
                used += 1 + bitUsed;
                edges.push_back(e < 0 ? NO_EDGE : uint32_t(e));
                bits.push_back(bit != 0);
                if (edges.size() > Face::MAX_EDGES)
                    lines.fail("a face has more than 65535 edges");
                if (used < word.size() && word[used] == '/') {
                    int32_t t = 0;
                    // Texture numbers count from 0 here, unlike those pickTexCoord takes, and do
                    // not count back.
                    if (parsePrefix(word.substr(used + 1), t) == 0 || t < 0 || size_t(t) >= vt.size())
                        lines.fail("Invalid texture index loading OBJ stream!");
                    tex.push_back(vt[size_t(t)]);
                }
            }
            if (edges.empty())
                lines.fail("a face line has no edge");
            // Textures are kept only with one for each edge, since tex does not say which edge a
            // pair came from.
            if (tex.size() != edges.size())
                tex.clear();
            mFaces.emplace_back(edges, bits, tex);
            // Only the border and virtual marks are the file's: the others are work flags.
            mFaces.back().setFlags(uint8_t(flags) & (Face::BORDER | Face::VIRTUAL));
        } else if (CorvexExtension* extension = extensionForTag(std::string(tag))) {
            // The extension gets the numbers after the tag in a stream of its own, so it cannot
            // read into the next line.
            std::istringstream line{std::string(words.rest())};
            extension->readLine(std::string(tag), line);
        } else {
            lines.report(OldTextReport::UnregisteredTag, "tag " + quoted(tag) + " belongs to no known extension, not read");
        }
    }
    touch();
    // Waits for the last line, because extension lines may stand before the records they speak of.
    for (auto& extension : mExtensions)
        if (extension)
            extension->fitToMesh();
    // New labels must not meet the file's own virtual corners.
    if (lastVirtual != 0 && mInvalidIndices.mNext <= lastVirtual) {
        if (lastVirtual == LAST_VIRTUAL_VERTEX)
            lines.fail("the file uses the last virtual vertex index");
        // If the file goes up to FIRST_VIRTUAL_VERTEX + 9, the next label is FIRST_VIRTUAL_VERTEX
        // + 10. Released labels are forgotten, as the file may be using them.
        mInvalidIndices.mNext = lastVirtual + 1;
        mInvalidIndices.mReleased.clear();
    }
    // Ahead of checkOpenEdges, so that it works on records whose numbers hold; readText checks
    // again after the labelling.
    checkRecords();
    if (!checkOpenEdges())
        return refuseBuild("The virtual corners of the mesh could not be labelled.");
    return true;
}

// Checks that the records name each other both ways: a face's edge must name that face, and an
// edge's face must hold that edge. Each number is tested before it is used as an index. The first
// contradiction ends the read through failLegacy with the record's 0-based number.
void Corvex::checkRecords() const
{
    const auto fail = [](const std::string& record, const std::string& what) {
        failLegacy("The model's " + record + " " + what + ".");
    };
    for (VertexIterator it(*this, 0); !it.done(); it.advance()) {
        const uint32_t f = mVertices[*it].mFace;
        if (f != NO_FACE && !isFaceValid(f))
            fail("vertex " + std::to_string(*it), "names face " + std::to_string(f) + ", which it lacks");
    }
    for (FaceIterator it(*this, 0); !it.done(); it.advance()) {
        const Face& face = mFaces[*it];
        const std::string name = "face " + std::to_string(*it);
        if (face.edgeCount() == 0)
            fail(name, "has no edges");
        for (const uint32_t e : face.edges()) {
            if (!isEdgeValid(e))
                fail(name, "names edge " + std::to_string(e) + ", which it lacks");
            if (!mEdges[e].hasFace(*it))
                fail(name, "names edge " + std::to_string(e) + ", which does not name the face");
        }
    }
    for (EdgeIterator it(*this, 0); !it.done(); it.advance()) {
        const Edge& e = mEdges[*it];
        const std::string name = "edge " + std::to_string(*it);
        bool virtualEnd = false;
        for (const uint32_t v : e.mVertex) {
            if (isRealVertex(v) && !isVertexValid(v))
                fail(name, "names vertex " + std::to_string(v) + ", which it lacks");
            virtualEnd |= !isRealVertex(v);
        }
        for (const uint32_t f : e.mFace) {
            if (f == NO_FACE)
                continue;
            if (!isFaceValid(f))
                fail(name, "names face " + std::to_string(f) + ", which it lacks");
            if (!mFaces[f].hasEdge(*it))
                fail(name, "names face " + std::to_string(f) + ", which does not hold it");
        }
        // A virtual edge may carry the file's "no interval".
        if (e.mInterval >= mKnotIntervals.size() && !(virtualEnd && e.mInterval == NO_INTERVAL))
            fail(name, "names knot interval " + std::to_string(e.mInterval) + ", which it lacks");
    }
}

// Marks as border each face that is neither virtual nor border but shares an edge with a virtual
// face, then gives one warning naming them all. Expects records that checkRecords has passed.
void Corvex::markBorderFaces()
{
    std::vector<uint32_t> marked;
    for (FaceIterator it(*this, 0); !it.done(); it.advance()) {
        if (!mFaces[*it].isVirtual())
            continue;
        for (const uint32_t e : mFaces[*it].edges()) {
            const uint32_t other = edge(e).otherFace(*it);
            if (other == NO_FACE || !isFaceValid(other))
                continue;
            Face& face = mFaces[other];
            // Once marked a face fails this test, so it is listed once though it touches several
            // virtual faces.
            if (!face.isVirtual() && !face.isBorder()) {
                face.setBorder(true);
                marked.push_back(other);
            }
        }
    }
    if (marked.empty())
        return;
    warningStream << L"Face(s) ";
    // These are 0-based indices, not the 1-based numbers that "fj" and "ki" lines use.
    for (size_t k = 0; k < marked.size(); ++k)
        warningStream << (k == 0 ? L"" : L", ") << marked[k];
    warningStream << L" were adjacent to virtual faces and not marked as border faces. They have been marked as "
                     L"border faces."
                  << std::endl;
}

} // namespace cx
