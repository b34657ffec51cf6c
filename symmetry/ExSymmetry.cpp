#include "symmetry/ExSymmetry.h"

#include "foundation/Exception.h"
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

ExSymmetry* findSymmetryExtension(Geometry& geometry)
{
    return dynamic_cast<ExSymmetry*>(geometry.findExtension(105));
}

} // namespace cx4
