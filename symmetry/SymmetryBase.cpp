#include "symmetry/SymmetryBase.h"

#include "geometry/Matrix4.h"

#include <ostream>

namespace cx4 {

namespace {

Point<3, double, 1> unitAxis(const Point<3, double, 1>& axis)
{
    Point<3, double, 1> unit = axis.normalized();
    if (unit.w != 0) {
        unit.x /= unit.w;
        unit.y /= unit.w;
        unit.z /= unit.w;
    }
    unit.w = 0;
    return unit;
}

void writeCoordinates(std::ostream& os, const Point<3, double, 1>& p)
{
    os << p.x << " " << p.y << " " << p.z << " " << p.w;
}

} // namespace

SymmetryFrame::SymmetryFrame(const Point<3, double, 1>& origin, const Point<3, double, 1>& xAxis,
                             const Point<3, double, 1>& yAxis)
    : Origin(origin.w != 0 ? Point<3, double, 1>{origin.x / origin.w, origin.y / origin.w,
                                                 origin.z / origin.w, 1}
                           : Point<3, double, 1>{origin.x, origin.y, origin.z, 1})
    , XAxis(unitAxis(xAxis))
    , YAxis(unitAxis(yAxis))
{
    updateNormal();
}

void SymmetryFrame::updateNormal()
{
    Normal = cross(XAxis, YAxis);
    Offset = -(Normal.x * Origin.x + Normal.y * Origin.y + Normal.z * Origin.z);
}

void SymmetryFrame::transform(const Matrix4& m)
{
    Origin = m.transform(Origin);
    XAxis = m.transform(XAxis).normalized();
    YAxis = m.transform(YAxis).normalized();
    updateNormal();
}

std::ostream& operator<<(std::ostream& os, const SymmetryFrame& frame)
{
    os << "Origin:";
    writeCoordinates(os, frame.Origin);
    os << " XAxis: ";
    writeCoordinates(os, frame.XAxis);
    os << " YAxis:";
    writeCoordinates(os, frame.YAxis);
    os << " Normal: ";
    writeCoordinates(os, frame.Normal);
    return os;
}

bool SymmetryBase::isFaceIsolated(int32_t face) const
{
    return face != -1 && mIsolatedFaces.contains(static_cast<uint32_t>(face));
}

void SymmetryBase::setFaceIsolated(int32_t face, bool isolated)
{
    if (face != -1)
        mIsolatedFaces.set(static_cast<uint32_t>(face), isolated);
}

} // namespace cx4
