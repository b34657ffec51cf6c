/*
 * Turns model text into surfaces, scales and measures them, and hands NURBS surfaces to the host
 * as bodies. The host path runs from BuildBodiesFromNurbs through MakeSheet and CreateSheetBody,
 * which has MakeHostBspline rearrange the data, and ends in SewSheets. A surface that fails costs
 * only its own sheet, and the rest are still sewn.
 */
#include "appl/Modeler.h"

#include "appl/SurfaceQuery.h"
#include "foundation/Exception.h"
#include "foundation/FormatString.h"
#include "foundation/Logging.h"
#include "geometry/Matrix4.h"
#include "grips/FnGrip.h"
#include "repair/ModelTextCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsText.h"

#include <cmath>
#include <new>
#include <string>

namespace {

cxModeler*& instanceSlot()
{
    static cxModeler* instance = nullptr;
    return instance;
}

int showError(const wchar_t* caption, const std::wstring& text, UINT style)
{
    return cxplat::messageBox(nullptr, cx::FormatString<wchar_t>(text.c_str()).str(),
                              cx::FormatString<wchar_t>(caption).str(), style);
}

} // namespace

cxModeler* cxModeler::GetInstance()
{
    cxModeler*& instance = instanceSlot();
    if (!instance)
        instance = new (std::nothrow) cxModeler();
    return instance;
}

void cxModeler::DestroyInstance()
{
    delete std::exchange(instanceSlot(), nullptr);
}

// A failed read gives null, after a message box and a line of debug output; exceptions from the
// reader stop here. The report is filled either way, so a caller can look up the unread numbers of
// a model that was refused.
std::unique_ptr<cx4::CorvexSurface> cxModeler::ParseSurface(const std::string& text, cx4::ModelTextCheck* report,
                                                        std::wstring_view file)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    cx4::ModelTextCheck read;
    // This reason stands when the reader returns without throwing but reports nothing read; the
    // handlers and the lost-number case overwrite it.
    std::string why = "it is not a model text (too short to hold a header)";
    try {
        read = cx4::readModelText(*surface, text, false);
    } catch (const cxex& e) {
        read = {};
        why = e.getFullMessage();
    } catch (const std::bad_alloc&) {
        read = {};
        why = "there is not enough memory to read it";
    } catch (...) {
        read = {};
        why = "the reader failed";
    }
    // A number that could not be read would put a grip or a knot interval in a place the file
    // does not say: the model is refused rather than imported with a default in its stead.
    const bool numbersLost = read.unreadNumberCount > 0;
    if (numbersLost) {
        cx::warningStream << "Model text line " << read.unreadNumbers.front().line << ": "
                          << read.unreadNumbers.front().text.c_str() << std::endl;
        why = "line " + std::to_string(read.unreadNumbers.front().line) + ": " + read.unreadNumbers.front().text;
    }
    if (report)
        *report = read;
    if (read.read && !numbersLost)
        return surface;
    // The box's text is fixed; the reason follows where the add-in's warnings go.
    showError(L"File load error", L"There was an error in Quarlo while loading that file.", MB_ICONERROR);
    cxplat::outputDebugString(
        ((file.empty() ? std::string("The model text") : cxplat::toUtf8(file)) + " cannot be read: " + why + "\n").c_str());
    return nullptr;
}

// Scales about the origin: factor 2 takes (1, 2, 3) to (2, 4, 6). The grips and the symmetry plane
// get the same matrix within one step.
void cxModeler::ScaleSurface(double factor, cx4::CorvexSurface* surface)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!surface || !(factor > 0))
        return;
    cx4::TopologyManip manip(*surface);
    cx4::Matrix4 scale = cx4::Matrix4::identity();
    scale(0, 0) = factor;
    scale(1, 1) = factor;
    scale(2, 2) = factor;
    cx4::FnGrip(*surface).transformGrips(manip, scale);
    cx4::FnSymmetry(*surface).setSymmetryPlane(manip, scale);
    manip.commitStep();
}

cx4::ParamBox cxModeler::ComputeSurfaceBox(const cx4::CorvexSurface* surface)
{
    if (!surface || surface->isEmpty())
        return cx4::ParamBox(0);
    return cx4::SurfaceQuery(*surface).boundingBox();
}

// Null fails silently, while a surface past the limit fails with a message. Each axis is tested at
// both ends, and a box exactly on the limit still passes.
bool cxModeler::CheckSize(const cx4::CorvexSurface* surface)
{
    if (!surface)
        return false;
    const cx4::ParamBox box = ComputeSurfaceBox(surface);
    // NaN compares false and passes; an empty box passes.
    const auto beyond = [](double min, double max) { return max > kSizeLimit || min < -kSizeLimit; };
    if (!beyond(box.sMin, box.sMax) && !beyond(box.tMin, box.tMax) && !beyond(box.uMin, box.uMax))
        return true;
    showError(L"Quarlo: Create Geometry Error",
              L"The Corvex surface may not be visible because it is too large.\n"
              L"Please check that you selected the proper units in the Import Options dialog when opening the file.",
              MB_ICONEXCLAMATION);
    return false;
}

// Measures the diagonal of one box round all the control points: sides 3, 4 and 12 give sqrt(169)
// = 13. The artist takes 0 as a sign to leave the host's projection alone.
double cxModeler::SceneSizeOf(const std::vector<const cx4::CorvexSurface*>& surfaces)
{
    cx4::ParamBox box(7);
    for (const cx4::CorvexSurface* surface : surfaces)
        cx4::widenByControlPoints(box, surface);
    // No control points: the box stays empty, and its diagonal would be infinite.
    if (box.sMin > box.sMax || box.tMin > box.tMax || box.uMin > box.uMax)
        return 0.0;
    const double dx = box.sMax - box.sMin, dy = box.tMax - box.tMin, dz = box.uMax - box.uMin;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// False means that points or knots were missing; out may then hold part of the data.
bool cxModeler::MakeHostBspline(const NurbsSurface& surface, cxHostBspline& out)
{
    out = {};
    std::vector<cx4::Point<3, double, 1>> points;
    int32_t count0 = 0, count1 = 0;
    surface.getClassicData(points, out.uKnots, out.vKnots, count0, count1);
    if (points.empty() || out.uKnots.empty() || out.vKnots.empty())
        return false;
    out.points.reserve(points.size() * 4);
    // The coordinates come in multiplied by the weight, which is divided out here: (2, 4, 6, 2)
    // becomes (1, 2, 3, 2). A weight of 0 cannot be divided by, so that point goes through as it
    // is.
    for (const auto& p : points) {
        // The host takes a position and its weight: a rational point keeps its weight.
        if (p.w != 0)
            out.points.insert(out.points.end(), {p.x / p.w, p.y / p.w, p.z / p.w, p.w});
        else
            out.points.insert(out.points.end(), {p.x, p.y, p.z, p.w});
    }
    // Repeats the first and the last knot once more: {0, 0, 1, 1} becomes {0, 0, 0, 1, 1, 1}. The
    // test for empty vectors above is what makes front and back valid here.
    for (std::vector<double>* knots : {&out.uKnots, &out.vKnots}) {
        knots->insert(knots->begin(), knots->front());
        knots->push_back(knots->back());
    }
    // The entries go by position: the orders start with direction 0, but count1 comes before
    // count0.
    out.properties = {surface.getOrder(0), surface.getOrder(1), count1, count0, 0, 0, 4};
    return true;
}

// The body slot must exist and be empty, since a reference already in it would be overwritten.
// Refused input returns 1, otherwise a host code comes back. Success is told by the body, not by
// the code: when the builder reports S_OK but gives no surface, S_OK is returned without a body.
int32_t cxModeler::CreateSheetBody(const NurbsSurface& surface, IModeler* modeler, IHostSurfaceBuilder* builder,
                                   IHostBody** body)
{
    if (!body || *body)
        return 1;
    for (int32_t d = 0; d < 2; ++d)
        if (surface.getOrder(d) < 1 || surface.getKnots(d).mVec.empty())
            return 1;
    if (!modeler || !builder)
        return 1;
    cxHostBspline data;
    if (!MakeHostBspline(surface, data) || data.points.size() % 4 != 0)
        return 1;
    cxplat::ComPtr<IHostSurface> hostSurface;
    HRESULT hr = builder->CreateBsplineSurface(data.properties.data(), static_cast<LONG>(data.uKnots.size()),
                                               data.uKnots.data(), static_cast<LONG>(data.vKnots.size()),
                                               data.vKnots.data(), static_cast<LONG>(data.points.size()),
                                               data.points.data(), hostSurface.put());
    if (hr != S_OK || !hostSurface)
        return hr;
    double range[11] = {};
    hostSurface->GetParameterization(range);
    return modeler->CreateSheetFromSurface(hostSurface.get(), range, body);
}

// Surfaces that give no sheet are skipped, so mLastBuild.sheets counts the sheets made and may be
// lower than the number of surfaces.
void cxModeler::BuildBodiesFromNurbs(const std::vector<NurbsSurface>& surfaces, IModeler* modeler,
                                     IHostSurfaceBuilder* builder, BodyList& bodies)
{
    bodies.clear();
    BodyList sheets;
    for (const NurbsSurface& surface : surfaces)
        if (auto sheet = MakeSheet(surface, modeler, builder))
            sheets.push_back(std::move(sheet));
    mLastBuild.sheets = sheets.size();
    SewSheets(sheets, modeler, bodies);
}

// The pointer alone tells success. An exception ends here, and the reset drops a body that was
// handed over before it, so the caller sees null.
cxplat::ComPtr<IHostBody> cxModeler::MakeSheet(const NurbsSurface& surface, IModeler* modeler,
                                               IHostSurfaceBuilder* builder)
{
    cxplat::ComPtr<IHostBody> sheet;
    try {
        CreateSheetBody(surface, modeler, builder, sheet.put());
    } catch (...) {
        sheet.reset();
    }
    return sheet;
}

// bodies is cleared before sheets is read, so the two must not be the same list. The raw pointers
// are borrowed, and sheets keeps the references during the call.
void cxModeler::SewSheets(const BodyList& sheets, IModeler* modeler, BodyList& bodies)
{
    bodies.clear();
    std::vector<IHostBody*> in;
    for (const auto& sheet : sheets)
        if (sheet)
            in.push_back(sheet.get());
    if (in.empty() || !modeler)
        return;
    // Has room for one body per sheet; null marks a slot the host did not write.
    std::vector<IHostBody*> out(in.size(), nullptr);
    LONG count = 0, error = 0;
    modeler->SewBodies(static_cast<LONG>(in.size()), in.data(), 0, kSewingTolerance, &count, out.data(), &error);
    // Every body written is taken over, also beyond a count the host got wrong.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With three sheets and a count of 1, out[0] is kept, and a body in out[1] or out[2] is
        // released when held goes out of scope.
        auto held = cxplat::ComPtr<IHostBody>::adopt(out[i]);
        if (static_cast<LONG>(i) < count)
            bodies.push_back(std::move(held));
    }
}
