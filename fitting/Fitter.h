// The fitting driver of the older mesh: re-fits the control points (and optionally the
// weights) of chosen vertices of a cx::Corvex by sparse least squares against surface
// samples, constraint rows and fairing. Abstract: a subclass says where to sample and what
// the samples should be (cx::LeastSquaresModifier re-fits a mesh after a change of topology).
#pragma once

#include "foundation/SortedVector.h"
#include "foundation/SparseEntry.h"
#include "legacy/FaceParameter.h"
#include "legacy/Vertex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx {

class Corvex;

class Fitter {
public:
    using Point = Vertex::Point;

    // One coefficient of a row: the vertex whose control point it multiplies.
    struct Term {
        int32_t vertex = 0;
        double weight = 0.0;
        bool operator==(const Term&) const = default;
    };
    using Terms = std::vector<Term>;

    // Where fairing rows are taken; a sample on face none is skipped. The rest of the record
    // is the creator's.
    struct FairingSample {
        FaceParameter parameter;
        double userData[2] = {0.0, 0.0};
    };

    // Which second derivative a fairing row asks to vanish.
    enum FairingKind : int32_t { D2DS2 = 1, D2DSDT = 2, D2DT2 = 3 };

    // Fairing off, mixed-term coefficient 1, weights and star fairing off.
    explicit Fitter(Corvex& mesh);
    virtual ~Fitter();
    Fitter(const Fitter&) = delete;
    Fitter& operator=(const Fitter&) = delete;

    // A whole fit: the fit vertices, a fresh extraction, sampling, targets, the solve and the
    // write-back. The mesh's parameter-point store ends restarted with range recording off.
    virtual void run();
    // Fairing is on when the weight is not 0 (NaN counts as on).
    virtual bool hasFairing() const;
    virtual bool fitsWeights() const { return mFitWeights; }
    virtual bool starFairing() const { return mStarFairing; }
    // Fills the mesh's parameter-point store; each point's second position lies on the mesh.
    virtual void sampleRegion() = 0;
    // Appends one target per store point, in store order; a point that gets none has both
    // positions set to face none.
    virtual void evaluateTargets() = 0;
    // The vertices whose control points are unknowns (cx::Corvex::collectFitVertices).
    virtual void collectFitVertices();
    // Rows from the samples, the constraints and the fairing samples, in that order.
    virtual bool buildSystem();
    // Solves the system into the point map; false (the map untouched) when there is no row,
    // the system is too large for CSparse or a coordinate pass fails.
    virtual bool solve();
    // The point map, buildSystem, solve, and the write-back when both succeeded.
    void refit();

    // Set-up by the creator.
    void setFairingWeight(double weight) { mFairingWeight = weight; }
    void setMixedTerm(double coefficient) { mMixedTerm = coefficient; }
    void setFitWeights(bool on) { mFitWeights = on; }
    void setStarFairing(bool on) { mStarFairing = on; }
    void addFairingSample(const FaceParameter& parameter) { mFairingSamples.push_back({parameter, {0.0, 0.0}}); }
    void addConstraint(const Terms& terms, const Point& target)
    {
        mConstraintCombinations.push_back(terms);
        mConstraintTargets.push_back(target);
    }

    // The last system built.
    const std::vector<SparseEntry>& entries() const { return mEntries; }
    const std::vector<Point>& rightHandSides() const { return mRightHandSides; }
    const std::vector<uint32_t>& columnVertices() const { return mColumnVertices; }
    const std::set<uint32_t>& fitVertices() const { return mFitVertices; }
    int64_t rowCount() const { return mRowCount; }
    int64_t columnCount() const { return mColumnCount; }
    size_t sampleRowCount() const { return mSampleRowCount; }
    Corvex& mesh() const { return *mMesh; }

protected:
    // The column of each vertex, -1 for none; grown on demand (only live vertices of the
    // mesh become columns, so its size is bounded by the vertex count).
    using ColumnMap = std::vector<int32_t>;

    // Appends the row's entries (factor times each coefficient), terms of one vertex merged
    // into one entry; new vertices take the next columns. False for no term.
    bool addRow(const Terms& terms, ColumnMap& columns, std::vector<SparseEntry>& entries, int32_t row,
                double factor);
    // Drops terms within 1e-10 of 0 and moves those of fixed vertices onto the right-hand
    // side (rhs -= factor c X); the kept terms stay in order.
    void moveFixedToRightSide(Terms& terms, Point& rhs, double factor) const;
    // One fairing row of the given kind at the sample; false when it yields no row (face
    // none, no cells, every term dropped, or a coefficient that is not finite).
    bool addFairingRow(const FairingSample& sample, ColumnMap& columns, std::vector<SparseEntry>& entries,
                       Point& rhs, int32_t row, int32_t kind, double factor);

    std::vector<Point> mTargets;
    std::vector<FairingSample> mFairingSamples;
    std::vector<Terms> mConstraintCombinations;
    std::vector<Point> mConstraintTargets;
    std::vector<Point> mRightHandSides;
    size_t mSampleRowCount = 0;
    std::map<uint32_t, Point> mPointMap;
    std::vector<SparseEntry> mEntries;
    int64_t mRowCount = 0;
    int64_t mColumnCount = 0;
    std::vector<uint32_t> mColumnVertices;
    std::set<uint32_t> mFitVertices;
    cx4::sorted_vector<uint32_t> mAffectedFaces;
    double mFairingWeight = 0.0;
    double mMixedTerm = 1.0;
    bool mFitWeights = false;
    bool mStarFairing = false;
    Corvex* mMesh = nullptr;

private:
    // Whether v is a live fit vertex: a flag per vertex while buildSystem runs, else the set.
    bool isLiveFitVertex(uint32_t v) const;
    std::vector<char> mLiveFitFlags;
};

} // namespace cx
