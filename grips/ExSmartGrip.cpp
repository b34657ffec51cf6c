#include "grips/ExSmartGrip.h"

#include "foundation/Exception.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"

namespace cx4 {

namespace {

Extension* createSmartGrips(Geometry* owner) { return new ExSmartGrip(owner); }

Extension* copySmartGrips(Geometry* newOwner, const Extension& source)
{
    const auto* smartGrips = dynamic_cast<const ExSmartGrip*>(&source);
    if (!smartGrips)
        throw cxex("Only a smart-grip extension can be copied as one", cxex::InvalidInput);
    return new ExSmartGrip(newOwner, *smartGrips);
}

const RegisterExtension registerSmartGrips(50000, &createSmartGrips, &copySmartGrips,
                                           "50000vert 50000grip");

} // namespace

ExSmartGrip* findSmartGripExtension(Geometry& geometry)
{
    return dynamic_cast<ExSmartGrip*>(geometry.findExtension(50000));
}

} // namespace cx4
