// The images of one place of the control mesh under a surface's active symmetries: a flag
// (vertex, edge at it, face on the edge) and every flag the symmetries make of it, each with
// the transform that carries geometry there. Topology edits and grip moves repeat themselves
// at every image; the face and edge collectors and the symmetric grip moves list them.
#pragma once

#include "cx4/Point"
#include "geometry/Matrix4.h"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace cx4 {

class CorvexSurface;
class FnSymmetry;

// -1 stands for none. Ordered as unsigned numbers, vert first, so -1 sorts last.
struct TopoFlag {
    int32_t vert = -1;
    int32_t edge = -1;
    int32_t face = -1;

    friend bool operator==(const TopoFlag&, const TopoFlag&) = default;
    friend bool operator<(const TopoFlag& a, const TopoFlag& b)
    {
        const auto key = [](const TopoFlag& f) {
            return std::tuple<uint32_t, uint32_t, uint32_t>(static_cast<uint32_t>(f.vert),
                                                             static_cast<uint32_t>(f.edge),
                                                             static_cast<uint32_t>(f.face));
        };
        return key(a) < key(b);
    }
};

// Built once, then walked: while !mDone, work on image mCurrent and call next(). Holds
// indices only, so it stays usable while an edit adds elements.
class SymmetricImages {
public:
    // At most this many copy combinations: a rotation read with an absurd segment count must
    // not make an edit repeat itself without end.
    static constexpr int64_t kMaxCombinations = int64_t{1} << 16;

    SymmetricImages() = default;
    // kind: the TopoI type whose images are wanted (0 edge, 1 face, 3 vertex); other values
    // apply no kind-specific rule. Without an active symmetry the flag itself is the only
    // image, taken as given. With one, a flag that is not whole and consistent has none.
    SymmetricImages(CorvexSurface* surface, int32_t vert, int32_t edge, int32_t face, int32_t kind);

    // Back to the first image; with no images mDone keeps its value.
    void firstImage();
    void next();
    VertHandle getVert() const;
    EdgeHandle getEdge() const;
    FaceHandle getFace() const;
    // A homogeneous point of the source's place carried to the current image's place.
    Point<3, double, 1> transformPoint(const Point<3, double, 1>& point) const;
    // The grip at the current image matching a grip round the source vertex; -1 when there
    // is none.
    int32_t mapGrip(int32_t grip) const;

    CorvexSurface* mSurface = nullptr;
    bool mDone = true;
    int32_t mCurrent = 0;
    std::vector<TopoFlag> mImages;
    std::vector<Matrix4> mTransforms;   // root's place -> image's place
    Matrix4 mToRoot = Matrix4::identity(); // source's place -> root's place
    std::vector<int32_t> mSourceCopies; // per symmetry; -1 when it does not multiply
    TopoFlag mRoot;

private:
    // Replaces flag by its image in copy 0 of every symmetry that counts, last symmetry first.
    // copies, when given, receives each symmetry's copy; transform, when given, is carried
    // along. False when a symmetry looked at is missing or inactive.
    bool reduceToRoot(FnSymmetry& symmetries, TopoFlag& flag, int32_t kind,
                      std::vector<int32_t>* copies, Matrix4* transform) const;
    void explore(FnSymmetry& symmetries, int32_t kind,
                 const std::vector<std::vector<int32_t>>& combinations);
};

// The edge of every image of an edge (seen from its first face) / the face of every image of a
// face, appended in image order; the element itself when no symmetry is active; nothing for
// -1 or an edge without a face.
void collectSymmetricEdges(const CorvexSurface& surface, int32_t edge, std::vector<int32_t>& out);
void collectSymmetricEdgeSet(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out);
void collectSymmetricFaces(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& out);
void collectSymmetricFaceSet(const CorvexSurface& surface, int32_t face, std::set<int32_t>& out);

} // namespace cx4
