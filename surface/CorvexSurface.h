// The kernel's model of one spline surface: its control mesh (faces, edges, vertices and the
// links that tie them), end-condition knots, poke points and surface-wide settings, on top of
// cx4::Geometry. Every subsystem reads it; changes go through cx4::TopologyManip.
#pragma once

#include "foundation/ElementList.h"
#include "surface/ElementData.h"
#include "surface/Geometry.h"
#include "surface/TopoI.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <cx4/Point>

namespace cx4 {

class CorvexSurface : public Geometry {
public:
    // Keyed by the element index read as unsigned.
    using EndConditionMap = std::map<uint32_t, double>;
    using PokePointMap = std::map<uint32_t, std::set<int32_t>>;

    CorvexSurface();
    // A deep copy with its own instance number and no transaction.
    CorvexSurface(const CorvexSurface& other);
    ~CorvexSurface() override;

    // Also empties the lists and maps and resets the settings; the tolerance stays.
    void clear() override;
    // Every list holds only deleted slots and there is no extension.
    bool isEmpty() const override;
    std::unique_ptr<Geometry> clone() const override;
    // Exchanges the whole model with other's: mesh, settings, tolerance, version, extensions
    // and unread lines. Each keeps its instance number and transactions, and both count as
    // changed. A model built aside replaces this one only once it is whole. cxex while a
    // transaction is open on either.
    void swapContent(CorvexSurface& other);
    int32_t degree() const override { return mDegree; }
    void setDegree(int32_t degree) { mDegree = degree; }
    bool isSurface() const override { return true; }

    // The whole model text, through the text format that the text subsystem installs
    // (SurfaceServices.h); without one they throw cxex.
    void writeText(std::ostream& os, const std::string& separator) const override;
    bool readText(std::istream& is) override;

    // Replaces the content by the control mesh of a polygon mesh (0-based point indices per
    // face in boundary order), repaired, leaving nothing to undo; through the mesh builder
    // that SurfaceServices.h names (cxex without one).
    void buildFromSimpleMesh(const std::vector<Point<3, double, 1>>& points,
                             const std::vector<std::vector<int>>& faces);

    // The source must be a CorvexSurface (cxex otherwise). Stores "edge_offset",
    // "face_offset", "link_offset" and "vert_offset".
    void appendGeometry(const Geometry& source, OffsetMap& offsets) override;
    // Needs the four offsets appendGeometry stored (cxex otherwise).
    void removeAppended(const OffsetMap& offsets) override;

    ElementList<FaceData>& faces() { return mFaces; }
    const ElementList<FaceData>& faces() const { return mFaces; }
    ElementList<EdgeData>& edges() { return mEdges; }
    const ElementList<EdgeData>& edges() const { return mEdges; }
    ElementList<VertData>& verts() { return mVerts; }
    const ElementList<VertData>& verts() const { return mVerts; }
    ElementList<LinkData>& links() { return mLinks; }
    const ElementList<LinkData>& links() const { return mLinks; }
    EndConditionMap& endConditions() { return mEndConditions; }
    const EndConditionMap& endConditions() const { return mEndConditions; }
    PokePointMap& pokePoints() { return mPokePoints; }
    const PokePointMap& pokePoints() const { return mPokePoints; }
    int32_t& capType() { return mCapType; }
    int32_t capType() const { return mCapType; }
    int32_t& starSmoothness() { return mStarSmoothness; }
    int32_t starSmoothness() const { return mStarSmoothness; }

    // Whether a typed index names a live element: the four kinds of the mesh here, other
    // types through the extensions.
    bool isValid(TopoI element) const;

    bool hasEndCondition(int32_t edge) const;
    // The edge must have one.
    double endCondition(int32_t edge) const;
    bool hasPokePoint(int32_t vert) const;
    // Inserts the vertex's poke-point links into out; tells whether out grew.
    bool addPokePointLinks(int32_t vert, std::set<int32_t>& out) const;
    // Links of the poke point and the sum of their valence offsets + 1; both 0 when one of
    // the links is dead.
    void pokePointValence(int32_t vert, int32_t& linkCount, int32_t& valence) const;

private:
    ElementList<FaceData> mFaces;
    ElementList<EdgeData> mEdges;
    ElementList<VertData> mVerts;
    ElementList<LinkData> mLinks;
    EndConditionMap mEndConditions;
    PokePointMap mPokePoints;
    int32_t mDegree = 3;
    int32_t mCapType = G1CAPS;
    int32_t mStarSmoothness = 0;
};

// The geometry as a surface; throws cxex when it is another kind.
CorvexSurface& asSurface(Geometry& geometry);
const CorvexSurface& asSurface(const Geometry& geometry);

} // namespace cx4
