// The modeler's work on a feature's surfaces for the host: its bodies at a rebuild, its size
// check, and its extent (the host's bounding points and the scene size of the drawing).
#include "appl/Modeler.h"

#include "addin/ActiveDocument.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "appl/SurfaceQuery.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "platform/HostMathApi.h"

#include <algorithm>

void cxModeler::BuildBodiesSafe(cx4::CorvexSurface* surface, IModelDoc2* document, BodyList& bodies)
{
    if (!surface)
        return;
    bodies.clear();
    mLastBuild = {};
    try {
        BuildBodies(*surface, document, bodies);
    } catch (...) {
        bodies.clear();
    }
}

void cxModeler::BuildBodies(cx4::CorvexSurface& surface, IModelDoc2* document, BodyList& bodies)
{
    if (surface.isEmpty())
        return;
    cxSwAddin* addin = cxSwAddin::Instance();
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin ? addin->GetSldWorks() : nullptr);
    if (!application)
        return;
    cxplat::ComPtr<IModeler> modeler;
    application->GetModeler(modeler.put());
    if (!modeler)
        return;
    const std::vector<NurbsSurface> regions = ConvertToNurbs(surface);
    mLastBuild.regions = regions.size();
    if (regions.empty())
        return;
    // The surfaces are made by the document being rebuilt, which need not be the active one.
    cxplat::ComPtr<IHostSurfaceBuilder> builder;
    if (document) {
        const auto part = cxplat::ComPtr<IModelDoc2>(document).as<IHostPartDoc>();
        if (part)
            part->GetSurfaceBuilder(builder.put());
    }
    BuildBodiesFromNurbs(regions, modeler.get(), builder.get(), bodies);
}

bool cxModeler::CheckFeatureSize(const cxFeature* record)
{
    if (!record)
        return false;
    for (const auto& surface : record->mSurfaces)
        if (surface && !CheckSize(surface.get()))
            return false;
    return true;
}

double cxModeler::GetSceneSize(const cxFeature& record)
{
    std::vector<const cx4::CorvexSurface*> surfaces;
    for (const auto& surface : record.mSurfaces)
        surfaces.push_back(surface.get());
    return SceneSizeOf(surfaces);
}

bool cxModeler::GetBoundingPoints(IHostMathPoint** first, IHostMathPoint** second)
{
    if (!first || !second)
        return false;
    const auto document = cxplat::ComPtr<IModelDoc2>::adopt(GetActiveModelDoc());
    cxplat::ComPtr<IHostDocExtension> extension;
    if (document)
        document->GetExtension(extension.put());
    if (!extension)
        return false;
    VARIANT_BOOL found = VARIANT_FALSE;
    extension->GetBoundingPoints(first, second, &found);
    if (found && *first && *second)
        return true;
    // Half an answer is dropped: both points are made anew.
    cxplat::ComPtr<IHostMathPoint>::adopt(std::exchange(*first, nullptr));
    cxplat::ComPtr<IHostMathPoint>::adopt(std::exchange(*second, nullptr));
    cxSwAddin* addin = cxSwAddin::Instance();
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin ? addin->GetSldWorks() : nullptr);
    cxplat::ComPtr<IHostMathUtility> math;
    if (application)
        application->GetMathUtility(math.put());
    if (!math)
        return false;
    const double origin[3] = {0, 0, 0};
    math->CreatePoint(origin, first);
    if (!*first)
        throw cxex("Unable to create SW Point.", cxex::InvalidOperation);
    math->CreatePoint(origin, second);
    if (!*second) {
        cxplat::ComPtr<IHostMathPoint>::adopt(std::exchange(*first, nullptr));
        throw cxex("Unable to create SW Point.", cxex::InvalidOperation);
    }
    return true;
}

void cxModeler::UpdateBoundingPoints(std::set<cx4::CorvexSurface*> surfaces)
{
    cx4::ParamBox box(7);
    for (cx4::CorvexSurface* surface : surfaces)
        cx4::widenByControlPoints(box, surface);
    surfaces.clear();
    // No extension call comes first: the only one without arguments forgets the points,
    // and the box is meant to grow while the host keeps them.
    cxplat::ComPtr<IHostMathPoint> first, second;
    if (!GetBoundingPoints(first.put(), second.put()) || !first || !second)
        return;
    double low[3] = {}, high[3] = {};
    first->GetArrayData(low);
    second->GetArrayData(high);
    const double mins[3] = {box.sMin, box.tMin, box.uMin};
    const double maxs[3] = {box.sMax, box.tMax, box.uMax};
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], mins[axis]);
        high[axis] = std::max(high[axis], maxs[axis]);
    }
    first->SetArrayData(low);
    second->SetArrayData(high);
    const auto document = cxplat::ComPtr<IModelDoc2>::adopt(GetActiveModelDoc());
    cxplat::ComPtr<IHostDocExtension> extension;
    if (document)
        document->GetExtension(extension.put());
    if (extension) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        extension->SetBoundingPoints(first.get(), second.get(), &ok);
    }
}
