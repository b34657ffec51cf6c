// The base of the undoable edit records: a record makes one change of a geometry forward and
// takes it back backward, copies itself and prints one debug line. The edit transaction
// (cx4::TopologyManip) builds, applies and keeps them; extensions define records of their own.
#pragma once

#include <iosfwd>
#include <memory>

namespace cx4 {

class Geometry;

class GeometryManip {
public:
    GeometryManip() = default;
    virtual ~GeometryManip() = default;
    GeometryManip& operator=(const GeometryManip&) = delete;

    // Records do not check their preconditions: the transaction only builds records that
    // hold, and undo and redo replay them in an order that keeps them valid.
    virtual void apply(Geometry& geometry, bool forward) = 0;
    virtual std::unique_ptr<GeometryManip> clone() const = 0;
    // One line, no newline.
    virtual std::ostream& print(std::ostream& os) const = 0;
    // False only for a record that changes nothing but its own extension's data: caches of
    // the mesh's elements then stay valid (Geometry::elementCounter).
    virtual bool changesElements() const { return true; }

protected:
    GeometryManip(const GeometryManip&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const GeometryManip& manip)
{
    return manip.print(os);
}

} // namespace cx4
