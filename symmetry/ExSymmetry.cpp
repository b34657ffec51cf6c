#include "symmetry/ExSymmetry.h"

#include "foundation/Exception.h"
#include "repair/RepairServices.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"
#include "symmetry/SymmetryBase.h"

namespace cx4 {

namespace {

Extension* createSymmetries(Geometry* owner) { return new ExSymmetry(owner); }

Extension* copySymmetries(Geometry* newOwner, const Extension& source)
{
    const auto* symmetries = dynamic_cast<const ExSymmetry*>(&source);
    if (!symmetries)
        throw cxex("Only a symmetry extension can be copied as one", cxex::InvalidInput);
    return new ExSymmetry(newOwner, *symmetries);
}

const RegisterExtension registerSymmetries(105, &createSymmetries, &copySymmetries,
                                           "105sym 105plane 105isolate 105a 105r");

} // namespace

ExSymmetry::ExSymmetry(Geometry* owner) : Extension(owner) {}

ExSymmetry::ExSymmetry(Geometry* newOwner, const ExSymmetry& source) : Extension(newOwner)
{
    for (const auto& symmetry : source.mSymmetries)
        mSymmetries.push_back(symmetry ? symmetry->clone(this) : nullptr);
}

ExSymmetry::~ExSymmetry() = default;

SymmetryBase* ExSymmetry::symmetryAt(int32_t i) const
{
    return i >= 0 && i < symmetryCount() ? mSymmetries[i].get() : nullptr;
}

int32_t ExSymmetry::indexOf(const SymmetryBase* symmetry) const
{
    for (int32_t i = 0; i < symmetryCount(); ++i) {
        if (mSymmetries[i].get() == symmetry)
            return i;
    }
    return -1;
}

void ExSymmetry::addSymmetry(std::unique_ptr<SymmetryBase> symmetry, bool atBack)
{
    if (atBack)
        mSymmetries.push_back(std::move(symmetry));
    else
        mSymmetries.insert(mSymmetries.begin(), std::move(symmetry));
}

void ExSymmetry::removeSymmetry(bool last)
{
    if (mSymmetries.empty())
        return;
    if (last)
        mSymmetries.pop_back();
    else
        mSymmetries.erase(mSymmetries.begin());
}

int64_t ExSymmetry::memoryUsage() const
{
    int64_t bytes = 0;
    for (const auto& symmetry : mSymmetries) {
        if (symmetry)
            bytes += symmetry->objectSize() + symmetry->dynamicSize();
    }
    return bytes;
}

bool ExSymmetry::isActive(int32_t i) const
{
    return !mRemove && static_cast<uint32_t>(i) < static_cast<uint32_t>(symmetryCount());
}

ExSymmetry* findSymmetryExtension(Geometry& geometry)
{
    return dynamic_cast<ExSymmetry*>(geometry.findExtension(105));
}

const ExSymmetry* findSymmetryExtension(const Geometry& geometry)
{
    return dynamic_cast<const ExSymmetry*>(geometry.findExtension(105));
}

bool isSymmetryActive(const Geometry& geometry, int32_t i)
{
    const ExSymmetry* symmetries = findSymmetryExtension(geometry);
    return symmetries && symmetries->isActive(i);
}

namespace {

bool anySymmetryActive(const Geometry& geometry) { return isSymmetryActive(geometry, 0); }

// Knot repair gives an edge and its images one knot when a symmetry is active.
struct InstallSymmetryActive {
    InstallSymmetryActive() { installSymmetryActive(&anySymmetryActive); }
} installSymmetryActiveOnce;

} // namespace

namespace {

// Function-local, so an installation from a static object never meets an unbuilt slot.
SymmetricGripMovesFn& installedGripMoves()
{
    static SymmetricGripMovesFn fn = nullptr;
    return fn;
}

} // namespace

void installSymmetricGripMoves(SymmetricGripMovesFn fn) { installedGripMoves() = fn; }

void getSymmetricGripMoves(Geometry& geometry, int32_t grip, const Point<3, double, 1>& target,
                           std::vector<GripMove>& moves)
{
    if (!isSymmetryActive(geometry, 0)) {
        moves.push_back({grip, target});
        return;
    }
    if (!installedGripMoves())
        throw cxex("The symmetric images of grips are not available in this build of the kernel",
                   cxex::InvalidOperation);
    installedGripMoves()(geometry, grip, target, moves);
}

void appendSymmetricGripMoves(Geometry& geometry, int32_t grip, std::vector<int32_t>& grips)
{
    std::vector<GripMove> moves;
    getSymmetricGripMoves(geometry, grip, {0, 0, 0, 1}, moves);
    for (const GripMove& move : moves)
        grips.push_back(move.grip);
}

} // namespace cx4
