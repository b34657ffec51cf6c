// The modeler: the bridge between kernel surfaces and the host. It imports model files into
// imported-surface features, checks their size, turns a feature's surface into host sheet
// bodies and keeps the host's box of a feature. One instance per process, without state;
// the add-in object deletes it when it goes. The operations that act on the add-in's
// documents and records are defined with the add-in (addin/Modeler*.cpp).
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"
#include "geometry/ParamBox.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"
#include "surface/TopologyManip.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class cxFeature;
struct IHostMathPoint;

namespace cx4 {
class CorvexSurface;
class Geometry;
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

    // --- feature insertion ---
    // Registers the surface under a new id in the active part's store and inserts the
    // macro feature: 0, 1 when a precondition failed, or the host's failure code. Takes the
    // surface in every case; a failed insertion removes its record and surface again.
    int32_t InsertFeature(std::unique_ptr<cx4::CorvexSurface> surface);

    // --- feature geometry ---
    // Bodies of the surface for the host's rebuild of a feature of document; any failure
    // leaves the list empty.
    void BuildBodiesSafe(cx4::CorvexSurface* surface, IModelDoc2* document, BodyList& bodies);
    // Repairs knot intervals when needed, converts to NURBS, makes one sheet per NURBS
    // surface and sews them.
    void BuildBodies(cx4::CorvexSurface& surface, IModelDoc2* document, BodyList& bodies);
    // The NURBS surfaces of the conversion, one per rectangular face region; none when a
    // guarantee fails (after the knot repair) or the conversion throws.
    std::vector<NurbsSurface> ConvertToNurbs(cx4::CorvexSurface& surface);
    // One sheet per NURBS surface (those the host refuses are skipped), sewn with the
    // tolerance; the host's modeler and the document's surface builder.
    void BuildBodiesFromNurbs(const std::vector<NurbsSurface>& surfaces, IModeler* modeler,
                              IHostSurfaceBuilder* builder, BodyList& bodies);
    // One NURBS surface to one host sheet: 1 when nothing was tried, else the result of the
    // last host call; body must be null on entry.
    int32_t CreateSheetBody(const NurbsSurface& surface, IModeler* modeler, IHostSurfaceBuilder* builder,
                            IHostBody** body);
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

    // --- mesh edits of the edit session ---
    // Subdivides every face of the set in one undoable step and hands the transaction over.
    // A null surface throws the C string "Bad parameter: cxsurf is NULL."; when the editor
    // throws, its edits are taken back before the exception goes on.
    cx4::TopologyManip SubdivideFaces(cx4::Geometry* cxsurf, const std::set<int>& faces);
};
