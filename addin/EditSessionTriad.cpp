// The edit session's triad: made once with its drag handler, placed at the selection's
// centre, aimed along the world or the first selected element's frame, and the selection
// moves that the drags ask for, each recorded in the drag's open step.
#include "addin/EditSession.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinOptions.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "addin/SwTriadHandler.h"
#include "appl/Modeler.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostMathApi.h"
#include "platform/HostViewsApi.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

namespace {

using HPoint = cx4::Point<3, double, 1>;

constexpr double kTriadSize = 70.0;

cxplat::ComPtr<IHostMathUtility> mathUtility()
{
    cxplat::ComPtr<IHostMathUtility> math;
    cxSwAddin* addin = cxSwAddin::Instance();
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin ? addin->GetSldWorks() : nullptr);
    // Without the add-in object or the host application the result is a null pointer, which
    // callers must test.
    if (application)
        application->GetMathUtility(math.put());
    return math;
}

// Only the s range is compared. A box whose minimum lies above its maximum holds no point, so its
// midpoint would mean nothing.
bool isEmptyBox(const cx4::ParamBox& box) { return box.mAxes == 0 || box.sMin > box.sMax; }

} // namespace

int32_t cxEditSession::selectionType() const
{
    switch (editMode()) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 4;
    default:
        return -1;
    }
}

void cxEditSession::CreateTriad()
{
    // UpdateTriadPosition calls this each time, so an existing manipulator has to end it here.
    if (mManipulator)
        return;
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    IModelDoc2* document = partDoc ? partDoc->document() : nullptr;
    cxplat::ComPtr<IHostModelViewManager> views;
    if (!document || FAILED(document->GetModelViewManager(views.put())) || !views)
        return;
    // A triad the host took away (its view went) leaves its handler behind: it serves no one now.
    if (mTriadHandler)
        mTriadHandler->mSession = nullptr;
    mTriadHandler = cxplat::makeComObject<cxSwTriadHandler>();
    if (!mTriadHandler)
        return;
    // Set before the host gets the handler, so that a call made during creation already finds the
    // session.
    mTriadHandler->mSession = this;
    views->CreateManipulator(cxplat::kManipulatorTriad, static_cast<IHostManipulatorHandler*>(mTriadHandler.get()),
                             mManipulator.put());
    if (!mManipulator)
        return;
    mManipulator->QueryInterface(cxplat::iidOf<IHostTriadManipulator>, mTriad.putVoid());
    if (!mTriad)
        return;
    mTriad->SetDisplayStyle(1);
    VARIANT_BOOL shown = VARIANT_FALSE;
    mManipulator->Show(document, &shown);
    // Takes the host's answer rather than assuming success, because HideTriad does nothing while
    // this is false.
    mTriadShown = shown != VARIANT_FALSE;
}

void cxEditSession::UpdateTriadPosition()
{
    CreateTriad();
    const cxplat::ComPtr<IHostMathUtility> math = mathUtility();
    if (!mManipulator || !mTriad || !math || !cxModeler::GetInstance())
        return;
    HPoint centre;
    // Without a centre the triad keeps its place and visibility.
    if (GetSelectionCentre(centre) == 0)
        return;
    const double xyz[3] = {centre.x, centre.y, centre.z};
    cxplat::ComPtr<IHostMathPoint> origin;
    math->CreatePoint(xyz, origin.put());
    if (!origin)
        return;
    // The origin is handed over before UpdatePosition, which is what puts it into effect.
    mTriad->SetOrigin(origin.get());
    VARIANT_BOOL redraw = VARIANT_TRUE;
    mTriad->UpdatePosition(&redraw);
    mTriad->SetSize(kTriadSize);
    mManipulator->SetVisible(VARIANT_TRUE);
    mTriadShown = true;
}

void cxEditSession::UpdateTriadAxes()
{
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    const cxplat::ComPtr<IHostMathUtility> math = mathUtility();
    if (!mManipulator || !mTriad || mSelection.empty() || !math || !options)
        return;
    // Directions, not points, hence a w of 0.
    std::array<HPoint, 3> axes{HPoint{1, 0, 0, 0}, HPoint{0, 1, 0, 0}, HPoint{0, 0, 1, 0}};
    if (options->TriadAlign) {
        axes = {};
        if (GetSelectionFrame(axes) == 0)
            return;
    }
    // Member pointers in the order X, Y, Z, so that index i picks both the axis and its setter in
    // the loop below.
    HRESULT (IHostTriadManipulator::*const setters[3])(IHostMathVector*) = {
        &IHostTriadManipulator::SetXAxis, &IHostTriadManipulator::SetYAxis, &IHostTriadManipulator::SetZAxis};
    for (std::size_t i = 0; i < 3; ++i) {
        const double xyz[3] = {axes[i].x, axes[i].y, axes[i].z};
        cxplat::ComPtr<IHostMathVector> vector;
        math->CreateVector(xyz, vector.put());
        if (!vector)
            return;
        (mTriad.get()->*setters[i])(vector.get());
    }
    VARIANT_BOOL redraw = VARIANT_TRUE;
    mTriad->UpdatePosition(&redraw);
    mManipulator->SetVisible(VARIANT_TRUE);
    mTriadShown = true;
}

void cxEditSession::HideTriad()
{
    if (!mManipulator || !mTriadShown)
        return;
    mManipulator->SetVisible(VARIANT_FALSE);
    mTriadShown = false;
}

int32_t cxEditSession::GetSelectionFrame(std::array<HPoint, 3>& axes) const
{
    if (!cxModeler::GetInstance() || mSelection.empty())
        return 0;
    // With 4 and 9 selected the frame comes from 4, whichever was clicked first.
    const auto lowest = static_cast<int32_t>(mSelection.first());
    if (lowest == -1)
        return 0;
    cxModeler::GetElementFrame(firstSurface(), cx4::TopoI{lowest, selectionType()}, &axes);
    return 1;
}

// For elements whose box midpoints have x 1 and x 5 the centre's x is 3. Skipped elements are left
// out of both the sum and the count, so they do not pull the mean towards zero.
int32_t cxEditSession::GetSelectionCentre(HPoint& centre) const
{
    const int32_t mode = editMode();
    if (mode < 1 || mode > 3)
        return 0;
    const cx4::CorvexSurface* surface = firstSurface();
    HPoint sum{};
    int32_t count = 0;
    for (const uint32_t selected : mSelection) {
        const auto index = static_cast<int32_t>(selected);
        if (index == -1)
            continue;
        if (mode == 3) {
            // A control point without display data is skipped: none is made for it.
            const auto found = mGripPoints.find(index);
            if (found == mGripPoints.end())
                continue;
            const HPoint& p = found->second;
            // Control points are homogeneous and are divided by w before adding: (2, 4, 6) with w
            // 2 counts as (1, 2, 3). With w 0 the division is impossible and the coordinates are
            // taken as they are.
            sum = sum + (p.w == 0 ? HPoint{p.x, p.y, p.z, 0} : HPoint{p.x / p.w, p.y / p.w, p.z / p.w, 1});
            ++count;
            continue;
        }
        // Edges and faces have no single position, so the midpoint of their box stands for them,
        // with s, t and u read as x, y and z.
        const cx4::ParamBox box =
            mode == 1 ? cxModeler::GetEdgeBox(surface, index) : cxModeler::GetFaceBox(surface, index);
        if (isEmptyBox(box))
            continue;
        sum = sum + HPoint{(box.sMin + box.sMax) * 0.5, (box.tMin + box.tMax) * 0.5, (box.uMin + box.uMax) * 0.5, 1};
        ++count;
    }
    // Nothing counted: no centre (a mean of nothing would put the triad at NaN).
    if (count == 0)
        return 0;
    // Divides by the number of elements that gave a point, not by the size of the selection.
    centre = {sum.x / count, sum.y / count, sum.z / count, 1.0};
    return 1;
}

void cxEditSession::TransformSelection(const HPoint& centre, const cx4::Matrix4& transform, bool local)
{
    if (!mPendingAction)
        throw "No active action!";
    // The identity moves nothing; in an element's frame it would only add rounding.
    if (transform == cx4::Matrix4::identity())
        return;
    std::set<uint32_t> moved;
    // The surface is changed in place; the returned transaction is the record of that change, and
    // moved receives the indices of the control points it shifted.
    const std::unique_ptr<cx4::TopologyManip> manip =
        cxModeler::MoveSelection(firstSurface(), mSelection, selectionType(), centre, transform, local, moved);
    // Nothing was recorded, so neither the open step nor the display needs a change.
    if (!manip || manip->manipCount() == 0)
        return;
    // Goes into the open step before the display is refreshed, so the move can be undone even if
    // the refresh fails.
    AddToAction(*manip);
    // Refreshes only what depends on the moved points, instead of rebuilding everything at each
    // movement of a drag.
    if (cxModeler* modeler = cxModeler::GetInstance())
        modeler->UpdateTessAfterMove(*this, std::set<int32_t>(moved.begin(), moved.end()));
}

void cxEditSession::ExtrudeFaces()
{
    cxModeler* modeler = cxModeler::GetInstance();
    // Tested before the open step, so in another mode the call returns quietly even when no step
    // is open.
    if (editMode() != 2 || !modeler)
        return;
    // Checked first: an extrusion applied outside a step could not be undone.
    if (!mPendingAction)
        throw "No active action!";
    const std::set<int> faces(mSelection.begin(), mSelection.end());
    const cx4::TopologyManip manip = modeler->ExtrudeFaces(mFeature ? mFeature->FirstSurface() : nullptr, faces);
    // If nothing is added and the step gets no other transaction, CommitAction later drops it.
    if (manip.manipCount() > 0)
        AddToAction(manip);
    // An extrusion changes which faces exist, not just where points lie, so the display data is
    // built anew. The selection is kept, so that a following TransformSelection moves the faces
    // just pulled out.
    RebuildDisplayData();
    RedrawActivePart();
}
