// cx::Corvex, the control mesh of the older kernel generation: vertices, edges and faces of a
// T-junction mesh with the knot intervals its edges carry, its extraction settings, the
// bookkeeping of faces to recalculate and its old extensions. Old model files are read into
// it; the old Bezier extraction and the fitter work on it. Slots are stable: a delete marks a
// slot, a create reuses the lowest marked one.
#pragma once

#include "foundation/SortedVector.h"
#include "legacy/Edge.h"
#include "legacy/Face.h"
#include "legacy/IndexPool.h"
#include "legacy/LegacyIndices.h"
#include "legacy/ParamPointSet.h"
#include "legacy/Vertex.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cx {

class Combination;
class CorvexExtension;
class GeometrySetData;
class OldTextReport;

// Instance numbers and live meshes, for the lifetime log lines (written while gCorvexLogging).
extern uint32_t gCorvexCount;
extern int32_t gLiveCorvexCount;
extern bool gCorvexLogging;

class Corvex {
public:
    Corvex();
    Corvex(const Corvex& other);
    Corvex& operator=(const Corvex&) = delete;
    ~Corvex();

    // Empties elements, knot intervals, deleted sets, relations and extensions (their slots
    // stay); keeps the parameter points, the virtual-index pool and the settings.
    void clear();
    void reserve();

    // Elements. createFace takes an edge count of at most 255 (cxex code 10 above).
    uint32_t createVertex();
    uint32_t createEdge();
    uint32_t createFace(uint32_t edgeCount);
    void deleteVertex(uint32_t v);
    void deleteEdge(uint32_t e);
    void deleteFace(uint32_t f);
    bool isVertexValid(uint32_t v) const { return v < mVertices.size() && mDeletedVertices.count(v) == 0; }
    bool isEdgeValid(uint32_t e) const { return e < mEdges.size() && mDeletedEdges.count(e) == 0; }
    bool isFaceValid(uint32_t f) const { return f < mFaces.size() && mDeletedFaces.count(f) == 0; }

    uint32_t vertexCount() const { return static_cast<uint32_t>(mVertices.size()); }
    uint32_t edgeCount() const { return static_cast<uint32_t>(mEdges.size()); }
    uint32_t faceCount() const { return static_cast<uint32_t>(mFaces.size()); }
    uint32_t knotIntervalCount() const { return static_cast<uint32_t>(mKnotIntervals.size()); }
    uint32_t liveVertexCount() const { return vertexCount() - static_cast<uint32_t>(mDeletedVertices.size()); }
    uint32_t liveFaceCount() const { return faceCount() - static_cast<uint32_t>(mDeletedFaces.size()); }

    // Record access. Any edge index outside the slots (NO_EDGE included) reads the shared null
    // record; a vertex or face outside the slots, or a write to a missing edge, is a cxex
    // (code 10) naming it: data from files must not reach outside the vectors.
    const Vertex& vertex(uint32_t v) const;
    Vertex& vertex(uint32_t v);
    const Edge& edge(uint32_t e) const { return e < mEdges.size() ? mEdges[e] : nullEdge(); }
    Edge& edge(uint32_t e);
    const Face& face(uint32_t f) const;
    Face& face(uint32_t f);
    // The face's record, or null for an index outside the slots (NO_FACE included): walks
    // end on null instead of reading outside the mesh.
    const Face* findFace(uint32_t f) const { return f < mFaces.size() ? &mFaces[f] : nullptr; }
    const Vertex* findVertex(uint32_t v) const { return v < mVertices.size() ? &mVertices[v] : nullptr; }
    double knotInterval(uint32_t i) const;
    // The knot interval an edge carries (0 for a missing edge).
    double edgeInterval(uint32_t e) const { return knotInterval(edge(e).mInterval); }
    static const Edge& nullEdge();

    // The index of value in the interval table, appended when missing (values within 1e-10 of
    // 0 are stored as 0.0; the search compares the value as given).
    uint32_t internKnotInterval(double value);

    // Virtual vertices.
    uint32_t acquireInvalidIndex() { return mInvalidIndices.acquire(); }

    // Extensions (the mesh owns them, one slot per type id).
    void setExtension(std::unique_ptr<CorvexExtension> extension);
    uint32_t extensionCount() const { return static_cast<uint32_t>(mExtensions.size()); }
    CorvexExtension* extensionAt(uint32_t typeId) const
    {
        return typeId < mExtensions.size() ? mExtensions[typeId].get() : nullptr;
    }
    // The slot's extension, created with the registered create function when empty; a type
    // id nobody registered is a cxex (code 10).
    CorvexExtension& extension(int32_t typeId);
    // The extension registered for a text tag, or null when no type has the tag.
    CorvexExtension* extensionForTag(const std::string& tag);
    bool hasGeometrySetData() const { return extensionAt(1) != nullptr; }
    GeometrySetData* geometrySetData() const;
    GeometrySetData& makeGeometrySetData();
    void deleteExtensions();

    // Queries of the older kernel's extraction, fitting and topology operations.
    // A star vertex under the mesh's extraction type; a neighbour face that is missing has no
    // T-junction.
    bool isStarVertex(uint32_t v) const;
    // The four faces round a regular vertex in compass order (a face in which the vertex is a
    // T-junction covers two slots); false for a star, a vertex without a ring, or a ring that
    // does not fill exactly four slots.
    bool defaultCompassFaces(uint32_t v, uint32_t (&faces)[4]) const;
    // The first and the last face in which the vertex is a T-junction; false when none.
    bool tJunctionFaces(uint32_t v, uint32_t& first, uint32_t& second) const;
    bool isTJunction(uint32_t v) const;
    // The vertices a fit may move: every live one while all faces are dirty, else those the
    // live dirty faces depend on.
    void collectFitVertices(std::set<uint32_t>& vertices) const;
    // startEdge, then every other edge at v, found face by face (used as a set).
    void collectVertexEdges(uint32_t v, uint32_t startEdge, std::vector<uint32_t>& edges) const;
    // The mean of the face's real corner points; all zero when it has none.
    Vertex::Point faceCentroid(uint32_t f) const;
    // The vertices at v's parameter position, v included: ends of zero-length edges and the
    // vertices a zero-distance walk reaches from a T-junction, followed from each one found.
    void collectCoincidentVertices(uint32_t v, std::set<uint32_t>& out) const;
    // The edge's two faces run along it in opposite directions (true beside a missing face).
    bool isEdgeConsistentlyOriented(uint32_t e) const;
    // Appends the Bezier control points along edge e, four per grid cell along it (a point
    // where two cells meet twice), running from the edge's vertex 0 to its vertex 1, read from
    // the first of its faces that is no border face and has cells. Answers the cell count; 0,
    // appending nothing, when neither face has.
    uint32_t edgeBezierPoints(uint32_t e, std::vector<Combination>& out) const;
    bool isVertexDeleted(uint32_t v) const { return mDeletedVertices.count(v) != 0; }
    bool isEdgeDeleted(uint32_t e) const { return mDeletedEdges.count(e) != 0; }
    bool isFaceDeleted(uint32_t f) const { return mDeletedFaces.count(f) != 0; }
    // Gives every empty edge slot of a live face a fresh edge with the interval of the slot
    // two further round, and marks such a face virtual.
    bool createMissingEdges();

    // Recalculation tracking: which vertices each face's patches depend on, and the faces the
    // next calculation must redo. The relation maps mirror each other and stay empty until a
    // forced record starts them.
    void recordRelation(const std::set<uint32_t>& vertices, uint32_t f, bool force);
    void addRelation(uint32_t v, uint32_t f);
    void copyFaceRelations(uint32_t from, uint32_t to);
    void removeFaceRelations(uint32_t f);
    void removeVertexRelations(uint32_t v);
    void clearRelations();
    void vertexFaces(uint32_t v, cx4::sorted_vector<uint32_t>& faces) const;
    void faceVertices(uint32_t f, std::set<uint32_t>& vertices) const;
    void markFaceDirty(uint32_t f);
    void releaseFaceData(uint32_t f);
    void releaseAllFaceData();

    // Face splits. The worker cuts face f along a new edge (interval index k) between the
    // vertices at positions a and b, which become corners of both parts; the part after a
    // keeps f. A face that is not live or positions that cannot be cut are a cxex (code 10)
    // before anything changes.
    bool splitFaceAtPositions(uint32_t f, uint32_t k, uint32_t a, uint32_t b, uint32_t& newFace, uint32_t& newEdge);
    // The same between two vertices of the face; false (nothing changed) when either is not on it.
    bool splitFaceBetweenVertices(uint32_t f, uint32_t k, uint32_t va, uint32_t vb, uint32_t& newFace,
                                  uint32_t& newEdge);
    // Cuts f wherever T-junctions of opposite sides line up (within 1e-10), recursively; every
    // face left unsplittable is appended to leaves when given.
    bool splitFaceAtKnots(uint32_t f, std::vector<uint32_t>* leaves);

    // Edge splits. splitEdge puts a new vertex on e at parameter x from its vertex 0 (a
    // T-junction of both faces); the rest of e becomes newEdge.
    bool splitEdge(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge);
    // Joins the two edges of a valence-2 vertex into one; false (nothing changed) otherwise.
    bool removeValence2Vertex(uint32_t v, uint32_t& keptEdge, uint32_t& removedEdge);
    // The positions whose start vertex is the middle of each side (splitting edges where
    // needed) and half of each side's length, sides in order from the one edge 1 begins.
    void splitSidesAtMiddle(uint32_t f, std::vector<uint32_t>& positions, std::vector<double>& halves);

    // Splits e at x and carries the new T-junction across the four-cornered faces beside it
    // where the line lands on a T-junction (or, for a virtual vertex, on the far side);
    // candidates a and b stand in for a far vertex they coincide with.
    bool insertEdgeKnot(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge, uint32_t a, uint32_t b);
    // The edge cut from vertex v in direction d across the face ahead, or NO_EDGE.
    uint32_t extendTJunctionFrom(uint32_t& newEdge, uint32_t v, int32_t d, uint32_t a, uint32_t b);
    // The edge cut across face f from the T-junction between its edges ea and eb, or NO_EDGE.
    uint32_t extendTJunctionIntoFace(uint32_t& newEdge, uint32_t f, uint32_t ea, uint32_t eb, uint32_t a, uint32_t b);

    // T-junction extension: the edge of v in the first extended direction, or NO_EDGE; far
    // (when given) receives the far ends of the extension lines. Hits that end on a sawtooth
    // of zero-length edges switch it instead of inserting a knot.
    uint32_t extendTJunctionAt(uint32_t v, uint32_t f, uint32_t* far = nullptr);
    // Inserts the knots in order; later entries on an edge that was split move to its new
    // piece. False when an insertion failed (the others are still made).
    bool insertEdgeKnots(std::vector<uint32_t> edges, std::vector<double> parameters, uint32_t v);
    bool insertKnot(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge, uint32_t v);
    // v lies on the straight edge line through r, beyond either end.
    bool isOnEdgeLine(uint32_t v, uint32_t r);
    // The end of the zero-length chain beside q along r's line, or NO_VERTEX; the teeth and
    // the chain's vertices when asked.
    uint32_t findSawtoothEnd(uint32_t q, uint32_t r, std::vector<uint32_t>* teeth = nullptr,
                             std::vector<uint32_t>* steps = nullptr);
    // Moves the end of edge a to vertex b across the tooth between them (cxex code 4, nothing
    // changed, when that cannot be done).
    bool switchConnection(uint32_t a, uint32_t b);
    // Moves every tooth one step along the chain; every tooth is checked before any moves.
    void switchSawtooth(uint32_t q, uint32_t r);

    // Open edges and winding of a freshly read mesh. checkOpenEdges gives every virtual
    // corner (edge ends held as NO_VERTEX) one fresh virtual index shared by all edges round
    // it; false when some open edge could not be labelled. Walks that never close are a cxex
    // (code 10).
    bool checkOpenEdges();
    bool fillOpenEdgeEnds(uint32_t f, uint32_t e);
    bool fillVirtualCorner(uint32_t f, uint32_t s);
    // Makes every face reachable from start run its shared edges against its neighbours;
    // false for a Mobius situation or an inconsistent result (messages on the channels).
    bool repairWinding(uint32_t start);
    // Closes every open border with a ring of four-sided virtual faces whose new edges carry
    // the interval value; false (nothing reliable built) for a border it cannot close.
    bool buildVirtualBorder(double interval);

    // Old model texts: "#CX0102" (the records as stored), "#CX0101" and headerless (face
    // lists handed to the builders below). Reads into this mesh from the stream's first
    // character; lines not taken go to the report (and the warning channel). False, with
    // buildError(), when a builder or the open-edge check refuses the mesh; a malformed file
    // is a cxex (code 10) naming its line. Every record read is checked against its tables.
    bool readText(std::istream& is, OldTextReport& report);
    bool readFormat12(std::istream& is, OldTextReport& report);
    bool readFormat11(std::istream& is, OldTextReport& report);
    bool readFormatObj(std::istream& is, OldTextReport& report);
    // Refuses (cxex code 10) a live record that names an element or interval outside the
    // mesh, a face missing from an edge it lists, or an edge missing from its face.
    void checkRecords() const;
    // Gives BORDER to every real face beside a virtual face, with one warning naming them.
    void markBorderFaces();

    // Building from the face lists of an old model file (face numbers from 0 in file order;
    // vertex indices from FIRST_VIRTUAL_VERTEX up name virtual corners). Edges are made per
    // vertex pair in order of first use, each face keeps only its BORDER and VIRTUAL flags, and
    // the open-edge check ends the build. False after a reported error (buildError() holds its
    // text); a hard error, a vertex index outside the mesh, a face without corners or a
    // valence past 255 is a cxex (code 10).
    using FaceVertexLists = std::vector<std::vector<uint32_t>>;
    using TJunctionLists = std::map<uint32_t, std::vector<bool>>;
    using IntervalLists = std::map<uint32_t, std::vector<int32_t>>;
    using TexCoordLists = std::vector<std::vector<Face::TexCoord>>;
    bool buildFromFaceLists(const FaceVertexLists& faces, const TJunctionLists& tjunctions,
                            const IntervalLists& intervals, const std::vector<uint8_t>& flags,
                            const TexCoordLists& texCoords);
    // Building from a headerless file's lists, where every virtual corner is NO_VERTEX: edges
    // matched by direction, interval and face, the winding repaired, the open border closed
    // by a virtual ring, missing edges made, virtual corners labelled. False after a reported
    // error (buildError() holds it), the mesh then emptied.
    bool buildFromObjData(const FaceVertexLists& faces, const TexCoordLists& texCoords,
                          const TJunctionLists& tjunctions, const IntervalLists& intervals);
    // The edge that position k of face i (from vertex w to vertex x) shares with a face built
    // before, or NO_EDGE. Edges made by a virtual corner face (four corners, three virtual,
    // its real one an anchor) run against that face.
    uint32_t findMatchingEdge(uint32_t x, uint32_t w, uint32_t i, uint32_t k, bool cornerFace,
                              const std::set<uint32_t>& anchors,
                              const std::vector<std::vector<uint32_t>>& vertexEdges, bool hasIntervals,
                              const std::vector<int32_t>& intervals) const;

    // The message of the last build step that answered false ("" when none did).
    const std::string& buildError() const { return mBuildError; }
    // Writes the message on the error channel, keeps it as buildError() and answers false.
    bool refuseBuild(const std::string& message);

    // Surface calculation through the installed extraction of the mesh's type: the whole
    // mesh while all faces are dirty, else the dirty faces and every face sharing a recorded
    // vertex with them. "Unsupported extraction type!" (cxex code 4) for a type other than
    // 0 or 1.
    void calculateSurface();
    // The guarded form for the fitter: a failure becomes a line on the error channel and
    // mCalculationFailed; only a cxex of code 11 is thrown on. A nested call returns at once.
    void calculateSurfaceSafely();
    bool needsCalculation() const { return mAllFacesDirty || !mDirtyFaces.empty(); }

    int32_t touch() { return ++mChangeCounter; }
    int32_t changeCounter() const { return mChangeCounter; }

    // Fields in the order the older kernel declares them.
    uint32_t mInstance;
    ParamPointSet mParamPoints;
    bool mCalculationFailed = false;
    bool mCalculating = false;
    int32_t mExtractionType = 1;
    std::vector<std::unique_ptr<CorvexExtension>> mExtensions;
    std::vector<Vertex> mVertices;
    std::vector<Edge> mEdges;
    std::vector<Face> mFaces;
    std::vector<double> mKnotIntervals;
    std::set<uint32_t> mDeletedVertices;
    std::set<uint32_t> mDeletedEdges;
    std::set<uint32_t> mDeletedFaces;
    std::map<uint32_t, cx4::sorted_vector<uint32_t>> mVertexFaces;
    std::map<uint32_t, cx4::sorted_vector<uint32_t>> mFaceVertices;
    cx4::sorted_vector<uint32_t> mReleasedFaceData;
    bool mAllFaceDataReleased = false;
    bool mAllFacesDirty = true;
    std::set<uint32_t> mDirtyFaces;
    int32_t mSubdivisionCount = 1;
    int32_t mChangeCounter = 0;
    bool mBuildCaps = true;
    IndexPool mInvalidIndices{FIRST_VIRTUAL_VERTEX, LAST_VIRTUAL_VERTEX};
    std::string mBuildError;

private:
    // An element's geometry-set membership on create (reused: set 0; appended: the table
    // grown) and on delete (out of its set).
    enum class SetKind { Face, Edge, Vertex };
    void enterCreated(SetKind kind, uint32_t index, bool reused);
    void leaveSet(SetKind kind, uint32_t index);
    [[noreturn]] void failMissing(const char* what, uint32_t index) const;
};

} // namespace cx
