// The modeler: the bridge between kernel surfaces and the host. It imports model files into
// imported-surface features, checks their size, turns a feature's surface into host sheet
// bodies and keeps the host's box of a feature. One instance per process, without state;
// the add-in object deletes it when it goes. The operations that act on the add-in's
// documents and records are defined with the add-in (addin/Modeler*.cpp).
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"
#include "geometry/ParamBox.h"
#include "nurbs/FnNurbs.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"
#include "surface/TopoI.h"
#include "surface/TopologyManip.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class cxFeature;
struct cxKeptSheets;
class cxPickSet;
class cxSessionDisplay;
struct IHostMathPoint;

namespace cx4 {
class CorvexSurface;
class Geometry;
class IdSet;
class Matrix4;
struct ModelTextCheck;
}

// A NURBS surface of the conversion in the host's array form.
struct cxHostBspline {
    // u order, v order, v count, u count, 0, 0, 4.
    std::vector<LONG> properties;
    // Classic knot vectors: count + order knots each.
    std::vector<double> uKnots;
    std::vector<double> vKnots;
    // x, y, z, w per point, the u index fastest.
    std::vector<double> points;
};

class cxModeler {
public:
    using BodyList = std::vector<cxplat::ComPtr<IHostBody>>;
    using NurbsSurface = cx4::Nurbs<2, cx4::Point<3, double, 1>>;

    // Size limit on each axis, in metres after scaling.
    static constexpr double kSizeLimit = 500.0;
    static constexpr double kSewingTolerance = 0.05;

    // The instance, made on first use; null when it cannot be made.
    static cxModeler* GetInstance();
    // Deletes the instance; a later GetInstance makes a new one.
    static void DestroyInstance();

    // --- the model import road ---
    // 0 when a feature was inserted; else 1 or the insertion's failure code.
    int32_t ImportCXMFile(std::wstring_view path);
    // The same for an OBJ polygon mesh: its control mesh, repaired, scaled, checked and with
    // coincident points welded. A file the reader refuses shows why, naming file and line.
    int32_t ImportOBJFile(std::wstring_view path);
    // A new surface read from the text; null after showing the load-error message, also
    // when a number of the text could not be read (its first goes to the warning channel).
    // report, when given, receives what the read found (the unread numbers with their lines).
    // Why the text does not read goes to the debugger output, after the file's name when
    // given.
    std::unique_ptr<cx4::CorvexSurface> ParseSurface(const std::string& text, cx4::ModelTextCheck* report = nullptr,
                                                     std::wstring_view file = {});
    // Scales about the origin (symmetry planes with it), not as an undo step; nothing for a
    // null surface or unless factor > 0.
    void ScaleSurface(double factor, cx4::CorvexSurface* surface);
    // The box of the live control points made affine; axes 0 for an empty surface.
    cx4::ParamBox ComputeSurfaceBox(const cx4::CorvexSurface* surface);
    // False after the size warning when the box reaches beyond +-500 on an axis; false
    // without a message for a null surface.
    bool CheckSize(const cx4::CorvexSurface* surface);
    // CheckSize on each surface of the record (at most one warning); false for no record.
    bool CheckFeatureSize(const cxFeature* record);

    // --- reloading a surface in an edit session ---
    // Replaces the surface's content, in place, by the model file scaled by the Units option.
    // The file is read and checked aside first: a missing or unreadable file, a text that
    // does not read or a model that fails the validity check shows its message and leaves
    // the surface as it was. 0 when replaced; 1 otherwise, also when replaced but too large
    // (after the size warning). replaced, when given, says whether the content changed.
    int32_t LoadSurfaceFromFile(std::wstring_view path, cx4::CorvexSurface& surface, bool* replaced = nullptr);
    // Empties the surface and reads the text into it; throws the C string "Unable to load
    // CorvexSurface from string." when the text does not read.
    bool ReadSurfaceFromString(const std::string& text, cx4::CorvexSurface& surface);

    // --- feature insertion ---
    // Registers the surface under a new id in the active part's store and inserts the
    // macro feature: 0, 1 when a precondition failed, or the host's failure code. Takes the
    // surface in every case; a failed insertion removes its record and surface again.
    int32_t InsertFeature(std::unique_ptr<cx4::CorvexSurface> surface);

    // --- feature geometry ---
    // Bodies of the surface for the host's rebuild of a feature of document; any failure
    // leaves the list empty. kept, when given, is what the feature's last rebuild left: the
    // sheets of unchanged regions are taken from it, and it is left holding this rebuild's
    // sheets, or empty after any failure.
    void BuildBodiesSafe(cx4::CorvexSurface* surface, IModelDoc2* document, BodyList& bodies,
                         cxKeptSheets* kept = nullptr);
    // Repairs knot intervals when needed, converts to NURBS (only the regions whose print kept
    // lacks), makes one sheet per NURBS surface and sews them. kept is empty unless it returns
    // with bodies.
    void BuildBodies(cx4::CorvexSurface& surface, IModelDoc2* document, BodyList& bodies,
                     cxKeptSheets* kept = nullptr);
    // The NURBS surfaces of the conversion, one per rectangular face region; none when a
    // guarantee fails (after the knot repair) or the conversion throws.
    std::vector<NurbsSurface> ConvertToNurbs(cx4::CorvexSurface& surface);
    // The same for a caller that keeps the surfaces of its last conversion with their regions'
    // prints: held is brought up to date, unchanged regions taking over their held surfaces
    // (moved), and left empty where the list above would be. Gives how many regions were built.
    std::size_t ConvertToNurbs(cx4::CorvexSurface& surface, cx4::FnNurbs::Converted& held);
    // One sheet per NURBS surface (those the host refuses are skipped), sewn with the
    // tolerance; the host's modeler and the document's surface builder.
    void BuildBodiesFromNurbs(const std::vector<NurbsSurface>& surfaces, IModeler* modeler,
                              IHostSurfaceBuilder* builder, BodyList& bodies);
    // The sheets (nulls skipped) sewn with the tolerance, in their order; none without sheets or
    // a modeler.
    void SewSheets(const BodyList& sheets, IModeler* modeler, BodyList& bodies);
    // What the last BuildBodies made: the NURBS regions of the conversion and the sheets the
    // host made of them, and of those the regions converted and the sheets made anew (the
    // others were taken from what the feature kept). An import reads it after the feature's
    // first rebuild, so that part of a surface missing from the part does not pass without a
    // word.
    struct BuildOutcome {
        std::size_t regions = 0;
        std::size_t sheets = 0;
        std::size_t regionsBuilt = 0;
        std::size_t sheetsMade = 0;
    };
    BuildOutcome mLastBuild;
    // One NURBS surface to one host sheet: 1 when nothing was tried, else the result of the
    // last host call; body must be null on entry.
    int32_t CreateSheetBody(const NurbsSurface& surface, IModeler* modeler, IHostSurfaceBuilder* builder,
                            IHostBody** body);
    // CreateSheetBody's sheet; null when the host refuses the surface or a call throws.
    cxplat::ComPtr<IHostBody> MakeSheet(const NurbsSurface& surface, IModeler* modeler, IHostSurfaceBuilder* builder);
    // The host's array form of a NURBS surface: points (x/w, y/w, z/w, w) (w = 0 stays as
    // it is), classic knots; false when the surface gives no points.
    static bool MakeHostBspline(const NurbsSurface& surface, cxHostBspline& out);

    // --- feature extent ---
    // Widens the active document's bounding points by the surfaces' control-point box.
    void UpdateBoundingPoints(std::set<cx4::CorvexSurface*> surfaces);
    // The active document's bounding points, made at the origin when it keeps none; false
    // when there is no document, extension or math utility. Throws "Unable to create SW
    // Point." when the host cannot make one.
    bool GetBoundingPoints(IHostMathPoint** first, IHostMathPoint** second);
    // The diagonal of the record's control-point box; 0 when it has no control points.
    double GetSceneSize(const cxFeature& record);
    // The same over a set of surfaces (nulls and empty surfaces skipped).
    static double SceneSizeOf(const std::vector<const cx4::CorvexSurface*>& surfaces);

    // --- element frames and boxes (the triad's placement) ---
    // x, y and z axes; a finished frame is right-handed and orthonormal with w = 0.
    using Frame = std::array<cx4::Point<3, double, 1>, 3>;
    // Edges (type 0), faces (1) and grips (4); any other type, an empty surface, a dead
    // element or a null frame leaves the frame as the caller passed it (zeroed).
    static void GetElementFrame(const cx4::CorvexSurface* surface, cx4::TopoI element, Frame* frame);
    static void GetGripFrame(const cx4::CorvexSurface* surface, int32_t grip, Frame* frame);
    static void GetEdgeFrame(const cx4::CorvexSurface* surface, int32_t edge, Frame* frame);
    static void GetFaceFrame(const cx4::CorvexSurface* surface, int32_t face, Frame* frame);
    // Keeps z's direction (a zero z becomes (0, 0, 1)) and fits x and y round it: the first of
    // x and y that is neither zero nor parallel to z guides, else a fixed axis away from z.
    static void OrthonormalizeFrame(Frame* frame);
    // The box of the edge's end vertices, of the face's corner control points; axes 0 for an
    // empty surface or a dead element.
    static cx4::ParamBox GetEdgeBox(const cx4::CorvexSurface* surface, int32_t edge);
    static cx4::ParamBox GetFaceBox(const cx4::CorvexSurface* surface, int32_t face);

    // --- display data of the edit session (its first surface) ---
    // Segments per patch side: sqrt(40000 / live faces) times the TessDensity option's
    // factor (0: 0.5, 2: 3, else 1; -1, no options: 1), within 1..16.
    static uint32_t TessSegments(uint64_t liveFaces, int32_t densityOption);
    // Faces, edges and grips, in that order.
    void UpdateTessAll(cxSessionDisplay& session);
    // Gives every non-empty surface of the feature cap type 1 (not kept for undo) and
    // rebuilds every live face of the first. Throws "Unable to get Corvex surfaces." without
    // the host's feature object.
    void UpdateTessFaces(cxSessionDisplay& session);
    // One face of the first surface: rebuilt when forced or new; else its patches'
    // positions, normals and texture pairs refreshed on their kept parameter meshes.
    void UpdateTessFaceData(cxSessionDisplay& session, uint32_t face, bool force);
    // End points and curve polylines of every live edge, and the edges on symmetry planes.
    void UpdateTessEdges(cxSessionDisplay& session);
    void UpdateTessEdgeData(cxSessionDisplay& session, uint32_t edge);
    // The curve at t0 + k (t1 - t0) / 100 for k = 0..99, then at t1, made affine: 101 points
    // (one, at t1, when t1 <= t0; none for a curve without knots).
    static void SampleEdgeCurve(const cx4::NurbsCurve<cx4::Point<3, double, 1>>& curve,
                                std::vector<cx4::Point<3, double, 1>>& polyline);
    // Display points of every live grip and of its vertex.
    void UpdateTessGrips(cxSessionDisplay& session);
    void UpdateTessGripData(cxSessionDisplay& session, int32_t grip);
    // What moving the grips changed: the faces their functions reach (and the faces' symmetric
    // images), the edges inside that set or on an open border, the grips at those edges.
    void UpdateTessAfterMove(cxSessionDisplay& session, const std::set<int32_t>& grips);

    // --- screen-space picking (inside the artist's repaint, with its matrices) ---
    // The set's matrix for the rectangle (x0, y0, x1, y1 in window pixels, y down, corners in
    // any order). A rectangle without width or height is widened to one pixel.
    static void SetPickMatrix(cxPickSet& set, const int32_t rect[4]);
    // Every element of the kind in the rectangle: wholly inside when dragged from left to
    // right (x0 < x1), any part inside otherwise. The set is emptied first; whether it holds
    // any element. A null surface or rectangle: false, the set untouched.
    static bool PickGripsInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out);
    static bool PickEdgesInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out);
    static bool PickFacesInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out);
    // The nearest element of the kind within 4 pixels of the cursor on the surface (the
    // session's first, the one drawn and edited): {-1, -1} for none. A null surface or
    // cursor leaves the output as it is.
    static void PickGrip(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out);
    static void PickEdge(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out);
    static void PickFace(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out);

    // --- mesh edits of the edit session ---
    // Subdivides every face of the set in one undoable step and hands the transaction over.
    // A null surface throws the C string "Bad parameter: cxsurf is NULL."; when the editor
    // throws, its edits are taken back before the exception goes on.
    cx4::TopologyManip SubdivideFaces(cx4::Geometry* cxsurf, const std::set<int>& faces);
    // Pulls the faces out in place (each edge-connected region as one piece, at every image
    // under an active symmetry) in one undoable step and hands the transaction over; a failure
    // leaves the surface as it was.
    cx4::TopologyManip ExtrudeFaces(cx4::Geometry* cxsurf, const std::set<int>& faces);
    // Moves the selected edges (type 0), faces (1) or control points (4) by the transform
    // (row by row, on column points) about the pivot (its x, y, z), in the world frame or with
    // local set in each element's own frame, in one committed step; moved receives the grips
    // written (mirror partners move with them in the step). A grip shared by several elements
    // moves by the mean of what they ask; a rational grip keeps its weight and one with w = 0
    // takes no translation. Dead indices are skipped; another type moves nothing. Null for a
    // null or empty surface (moved untouched); a failure leaves the surface as it was.
    static std::unique_ptr<cx4::TopologyManip> MoveSelection(cx4::CorvexSurface* surface,
                                                             const cx4::IdSet& selection, int32_t type,
                                                             const cx4::Point<3, double, 1>& pivot,
                                                             const cx4::Matrix4& transform, bool local,
                                                             std::set<uint32_t>& moved);
};
