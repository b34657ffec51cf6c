// The modeler's work on a feature's surfaces for the host: its bodies at a rebuild, its size
// check, and its extent (the host's bounding points and the scene size of the drawing).
#include "appl/Modeler.h"

#include "addin/ActiveDocument.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "appl/SurfaceQuery.h"
#include "foundation/Exception.h"
#include "foundation/FreedMemory.h"
#include "surface/CorvexSurface.h"
#include "platform/HostMathApi.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace {

// Sheets made at one build past which their freed surfaces are handed back before sewing; a
// rebuild that keeps most sheets makes a few and does not pay for the trim.
constexpr std::size_t kManySheets = 256;

} // namespace

void cxModeler::BuildBodiesSafe(cx4::CorvexSurface* surface, IModelDoc2* document, BodyList& bodies,
                                cxKeptSheets* kept)
{
    bodies.clear();
    mLastBuild = {};
    if (!surface) {
        if (kept)
            *kept = {};
        return;
    }
    try {
        BuildBodies(*surface, document, bodies, kept);
    } catch (...) {
        bodies.clear();
        if (kept)
            *kept = {};
    }
}

void cxModeler::BuildBodies(cx4::CorvexSurface& surface, IModelDoc2* document, BodyList& bodies, cxKeptSheets* kept)
{
    // Taken out first: every way out but the last leaves the feature keeping nothing.
    cxKeptSheets last;
    if (kept)
        last = std::exchange(*kept, {});
    if (last.sheets.size() != last.prints.size())
        last = {};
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
    // Regions whose print was kept take over an empty stand-in instead of a surface and are not
    // built: their sheets are kept.
    cx4::FnNurbs::Converted regions;
    regions.prints = last.prints;
    regions.surfaces.resize(last.prints.size());
    regions.regions = std::move(last.regions);
    regions.searchPrint = last.searchPrint;
    regions.floodPrints = std::move(last.floodPrints);
    mLastBuild.regionsBuilt = ConvertToNurbs(surface, regions);
    mLastBuild.regions = regions.surfaces.size();
    if (regions.surfaces.empty())
        return;
    // The surfaces are made by the document being rebuilt, which need not be the active one.
    cxplat::ComPtr<IHostSurfaceBuilder> builder;
    if (document) {
        const auto part = cxplat::ComPtr<IModelDoc2>(document).as<IHostPartDoc>();
        if (part)
            part->GetSurfaceBuilder(builder.put());
    }
    // Matched as the conversion matched its stand-ins: by print, each kept sheet at most once.
    std::multimap<std::pair<uint64_t, uint64_t>, std::size_t> keptByPrint;
    for (std::size_t k = 0; k < last.prints.size(); ++k)
        if (!last.prints[k].isNone())
            keptByPrint.emplace(std::pair{last.prints[k].lo, last.prints[k].hi}, k);
    cxKeptSheets now;
    now.prints = std::move(regions.prints);
    now.regions = std::move(regions.regions);
    now.searchPrint = regions.searchPrint;
    now.floodPrints = std::move(regions.floodPrints);
    now.sheets.resize(now.prints.size());
    for (std::size_t i = 0; i < now.prints.size(); ++i) {
        const cx4::Print128& print = now.prints[i];
        const auto found = print.isNone() ? keptByPrint.end() : keptByPrint.find({print.lo, print.hi});
        if (found != keptByPrint.end()) {
            now.sheets[i] = std::move(last.sheets[found->second]);
            keptByPrint.erase(found);
            continue;
        }
        now.sheets[i] = MakeSheet(regions.surfaces[i], modeler.get(), builder.get());
        ++mLastBuild.sheetsMade;
        // The sheet holds the geometry now: the surface goes before the next one is made.
        regions.surfaces[i] = {};
    }
    last = {};
    // Each surface went as its sheet was made: after many, their pages stay resident beside
    // what the sewing allocates (a 40,000-face import would peak there, 20 MB above its update).
    if (mLastBuild.sheetsMade >= kManySheets)
        cx4::returnFreedPages();
    mLastBuild.sheets = static_cast<std::size_t>(
        std::count_if(now.sheets.begin(), now.sheets.end(), [](const auto& sheet) { return static_cast<bool>(sheet); }));
    SewSheets(now.sheets, modeler.get(), bodies);
    if (kept && !bodies.empty())
        *kept = std::move(now);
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
