/*
 * Fits the positions, and optionally the weights, of chosen mesh vertices to targets by linear
 * least squares. run() collects the vertices, samples the surface and has targets evaluated;
 * refit() then builds one sparse system from sample, constraint and fairing rows, factors it once
 * and solves it per coordinate. Rows are expressed in live fit vertices, with the share of fixed
 * vertices moved to the right-hand side. Solved points gather in mPointMap and reach the mesh when
 * the solve succeeds. Entries, right-hand sides and the column-to-vertex list must stay in step,
 * since solve() pairs them by number.
 */
#include "fitting/Fitter.h"

#include "fitting/FairingCell.h"
#include "fitting/SparseMatrix.h"
#include "foundation/Logging.h"
#include "foundation/Progress.h"
#include "legacy/BezierFace.h"
#include "legacy/Combination.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/SlotIterator.h"
#include "legacy/VertexFaceIterator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace cx {

namespace {

// Serves twice: row weights up to this size are dropped, and so are changes of a solved value up
// to this size.
constexpr double kDropTolerance = 1e-10;

bool isFinite(const Vertex::Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

// A row whose coefficients (times factor) or right-hand side are not finite would turn every
// solved value into NaN.
bool rowIsFinite(const Fitter::Terms& terms, double factor, const Vertex::Point& rhs)
{
    return isFinite(rhs) && std::all_of(terms.begin(), terms.end(), [factor](const Fitter::Term& term) {
               return std::isfinite(factor * term.weight);
           });
}

Fitter::Terms termsOf(const Combination& combination)
{
    Fitter::Terms terms;
    terms.reserve(combination.termCount());
    for (const Combination::Term& term : combination.terms())
        terms.push_back({static_cast<int32_t>(term.index), term.weight});
    return terms;
}

// A cell's weights as terms, one per vertex in the order each first appears (a cell holds a
// few dozen terms at most: a scan beats a map).
void mergeWeights(const std::vector<VertexWeight>& weights, Fitter::Terms& terms)
{
    terms.clear();
    // Weights 0.2 for vertex 5, 0.3 for vertex 8 and 0.1 for vertex 5 become two terms: 0.3 for 5,
    // then 0.3 for 8.
    for (const VertexWeight& w : weights) {
        const auto v = static_cast<int32_t>(w.vertex);
        const auto same = std::find_if(terms.begin(), terms.end(), [v](const Fitter::Term& t) { return t.vertex == v; });
        if (same != terms.end())
            same->weight += w.weight;
        else
            terms.push_back({v, w.weight});
    }
}

double& coordinate(Vertex::Point& p, int c)
{
    // solve() runs c = 0, 1, 2 for the position and c = 3 for the weight pass.
    return c == 0 ? p.x : c == 1 ? p.y : c == 2 ? p.z : p.w;
}

// The rows CSparse's 32-bit indices can still number.
bool rowRoom(size_t rows)
{
    // The next row's number equals rows, so 2147483646 is the last one accepted.
    return rows < static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

} // namespace

Fitter::Fitter(Corvex& mesh)
    : mMesh(&mesh)
{
}

Fitter::~Fitter() = default;

bool Fitter::hasFairing() const
{
    return mFairingWeight != 0.0;
}

void Fitter::run()
{
    ParamPointSet& store = mMesh->mParamPoints;
    // Range recording ends with the run, also when a step throws.
    struct RecordingOff {
        ParamPointSet& store;
        ~RecordingOff() { store.mRecording = false; }
    } recordingOff{store};

    collectFitVertices();
    if (mFitVertices.empty()) {
        // Without fit vertices nothing is solved, but the samples are restarted here as refit()
        // would do.
        store.restart();
        return;
    }
    mMesh->calculateSurfaceSafely();
    sampleRegion();
    // Targets of an earlier run must not pair with this run's samples.
    mTargets.clear();
    evaluateTargets();
    refit();
}

void Fitter::collectFitVertices()
{
    mFitVertices.clear();
    mMesh->collectFitVertices(mFitVertices);
}

void Fitter::refit()
{
    // The map starts from the current points, so a coordinate that solve() doesn't store keeps its
    // old value.
    mPointMap.clear();
    for (const uint32_t v : mFitVertices)
        if (mMesh->isVertexValid(v))
            mPointMap.emplace(v, mMesh->vertex(v).mPoint);

    // The mesh is written after both steps succeed. solve() may fail with some coordinates already
    // changed in the map, and those are then discarded.
    if (buildSystem() && solve()) {
        for (const auto& [v, point] : mPointMap)
            mMesh->vertex(v).mPoint = point;
    } else {
        debugStream << L"Matrix solution wasn't successful." << std::endl;
    }
    // The samples restart after a failed solve too.
    mMesh->mParamPoints.restart();
}

bool Fitter::isLiveFitVertex(uint32_t v) const
{
    // buildSystem() fills the flags, which gives a constant-time answer while rows are built.
    // Outside it they are empty, and the set and the mesh are asked instead.
    if (!mLiveFitFlags.empty())
        return v < mLiveFitFlags.size() && mLiveFitFlags[v] != 0;
    return mFitVertices.count(v) != 0 && mMesh->isVertexValid(v);
}

// Splits a row into unknowns and knowns: live fit vertices stay as terms, and the points of fixed
// vertices are subtracted from the right-hand side. With factor 2, a fixed vertex at x = 8 with
// weight 0.25 takes 4 off rhs.x. The kept weights remain unscaled, because addRow() applies factor
// itself.
void Fitter::moveFixedToRightSide(Terms& terms, Point& rhs, double factor) const
{
    // Kept terms are packed to the front in place; kept can't pass the term being read, so no
    // unread term is overwritten.
    size_t kept = 0;
    for (const Term& term : terms) {
        // The tolerance is applied to the weight before factor, so a small fairing factor doesn't
        // make terms vanish.
        if (term.weight == 0.0 || std::abs(term.weight) <= kDropTolerance)
            continue;
        const auto v = static_cast<uint32_t>(term.vertex);
        if (isLiveFitVertex(v)) {
            terms[kept++] = term;
            continue;
        }
        // A deleted vertex adds nothing to the surface (the cells skip it too).
        if (mMesh->isVertexDeleted(v))
            continue;
        const Point& x = mMesh->vertex(v).mPoint;
        const double c = factor * term.weight;
        rhs.x -= c * x.x;
        rhs.y -= c * x.y;
        rhs.z -= c * x.z;
        rhs.w -= c * x.w;
    }
    terms.resize(kept);
}

// Appends the row's entries and gives a newly met vertex the next free column. False means that no
// entry was added, and the caller must then push no right-hand side.
bool Fitter::addRow(const Terms& terms, ColumnMap& columns, std::vector<SparseEntry>& entries, int32_t row,
                    double factor)
{
    if (terms.empty())
        return false;
    // Marks where this row starts, so the duplicate search below stays within the row.
    const size_t first = entries.size();
    for (const Term& term : terms) {
        const auto v = static_cast<uint32_t>(term.vertex);
        if (v >= mMesh->vertexCount()) {
            debugStream << L"Row " << row << L" names vertex " << v << L", which the mesh does not have; the term is left out."
                        << std::endl;
            continue;
        }
        if (v >= columns.size())
            columns.resize(mMesh->vertexCount(), -1);
        int32_t& column = columns[v];
        // Columns are numbered as vertices first appear: vertex 7, then vertex 3, become columns 0
        // and 1. A fit vertex that no row names gets no column and keeps its point.
        if (column < 0) {
            column = static_cast<int32_t>(mColumnVertices.size());
            mColumnVertices.push_back(v);
        }
        // Terms of one vertex become one entry: CSparse's QR reads only one of two entries
        // sharing a row and a column.
        const auto same = std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                                       [column](const SparseEntry& e) { return e.column == column; });
        if (same != entries.end())
            same->value += factor * term.weight;
        else
            entries.push_back({row, column, factor * term.weight});
    }
    return entries.size() > first;
}

// Adds one derivative condition of one sample. An invalid parameter, a sample that can't be
// located or coefficients that are not finite give no row. rhs may have changed even when the
// result is false, for instance when the vertices are all fixed, so the caller passes a fresh one
// per row.
bool Fitter::addFairingRow(const FairingSample& sample, ColumnMap& columns, std::vector<SparseEntry>& entries,
                           Point& rhs, int32_t row, int32_t kind, double factor)
{
    const FaceParameter& p = sample.parameter;
    uint32_t cell = 0;
    double u = 0.0;
    double v = 0.0;
    if (!p.isValid() || !p.locateInGrid(*mMesh, cell, u, v))
        return false;
    FairingCell& evaluator = FairingCell::shared();
    // The shared evaluator holds one cell, so consecutive samples in the same cell reuse its
    // control combinations.
    if (!evaluator.isBuiltFor(*mMesh, p.face, cell))
        evaluator.build(*mMesh, p.face, cell);
    Terms terms = termsOf(kind == D2DS2    ? evaluator.d2ds2(u, v)
                          : kind == D2DSDT ? evaluator.d2dsdt(u, v)
                                           : evaluator.d2dt2(u, v));
    // This check comes before moveFixedToRightSide(), which would otherwise carry a NaN or
    // infinity into rhs.
    if (!rowIsFinite(terms, factor, rhs)) {
        debugStream << L"Fairing sample (" << p.s << L", " << p.t << L") on face " << p.face
                    << L" gives derivative " << kind << L" coefficients that are not finite; the row is left out."
                    << std::endl;
        return false;
    }
    moveFixedToRightSide(terms, rhs, factor);
    return addRow(terms, columns, entries, row, factor);
}

// Collects samples first, then constraints, then fairing; solve() relies on the samples leading.
// The result is true even for an empty system, which solve() refuses.
bool Fitter::buildSystem()
{
    mColumnVertices.clear();
    mColumnVertices.reserve(mFitVertices.size());
    mRightHandSides.clear();
    mRightHandSides.reserve(mTargets.size());
    ColumnMap columns(mMesh->vertexCount(), -1);
    // A flag per vertex for the many look-ups of the rows; gone when the system is built.
    mLiveFitFlags.assign(mMesh->vertexCount(), 0);
    // Invalid vertices stay unflagged, so they get no column even when they are in the fit set.
    for (const uint32_t v : mFitVertices)
        if (mMesh->isVertexValid(v))
            mLiveFitFlags[v] = 1;
    // The destructor clears the flags also when building a row throws, so later look-ups don't
    // read stale ones.
    struct DropFlags {
        std::vector<char>& flags;
        ~DropFlags() { flags.clear(); }
    } dropFlags{mLiveFitFlags};
    std::vector<SparseEntry> entries;
    // The entry count of the previous system serves as the estimate for this one.
    entries.reserve(mEntries.size());
    // A row's number is the count of right-hand sides so far, so a rejected row leaves no gap: the
    // next one takes the same number.
    const auto nextRow = [this] { return static_cast<int32_t>(mRightHandSides.size()); };
    bool full = false;
    // Logs the limit once and sets full, which makes the later stages stop as well.
    const auto refuseMore = [&full, this](const wchar_t* what) {
        if (rowRoom(mRightHandSides.size()))
            return false;
        if (!full)
            debugStream << L"The fitting system reached CSparse's row limit; " << what << L" left out." << std::endl;
        full = true;
        return true;
    };

    // Surface samples: the k-th point with a position on the mesh takes the k-th target.
    ParamPointSet& store = mMesh->mParamPoints;
    size_t target = 0;
    std::vector<VertexWeight> weights;
    Terms terms;
    for (size_t h = 0; h < store.size(); ++h) {
        const FaceParameter p = store.point(h, 1, nullptr, mMesh);
        if (!p.isValid())
            continue;
        if (target >= mTargets.size()) {
            debugStream << L"Sample " << h << L" and those after it have no target (" << mTargets.size()
                        << L" targets); they are left out." << std::endl;
            break;
        }
        // The target is consumed before the row can be rejected. If the second of three valid
        // samples has no patch, the third still gets the third target.
        Point rhs = mTargets[target++];
        if (refuseMore(L"samples are"))
            break;
        uint32_t cell = 0;
        double u = 0.0;
        double v = 0.0;
        const BezierFace* patch = p.locateInGrid(*mMesh, cell, u, v) ? mMesh->face(p.face).knotGrid().patch(cell)
                                                                       : nullptr;
        if (patch == nullptr)
            continue;
        weights.clear();
        patch->weightsAt(u, v, weights);
        mergeWeights(weights, terms);
        if (!rowIsFinite(terms, 1.0, rhs)) {
            debugStream << L"Sample " << h << L" (" << p.s << L", " << p.t << L") on face " << p.face
                        << L" is not finite; its row is left out." << std::endl;
            continue;
        }
        moveFixedToRightSide(terms, rhs, 1.0);
        if (addRow(terms, columns, entries, nextRow(), 1.0))
            mRightHandSides.push_back(rhs);
    }
    // Rows below this number are samples; solve() rescales just those right-hand sides.
    mSampleRowCount = mRightHandSides.size();

    // Constraint rows, terms as given (repeated vertices merged by addRow).
    for (size_t i = 0; i < mConstraintCombinations.size() && !full; ++i) {
        if (i >= mConstraintTargets.size()) {
            debugStream << L"Constraint " << i << L" and those after it have no target; they are left out."
                        << std::endl;
            break;
        }
        if (refuseMore(L"constraints are"))
            break;
        // A copy, since moveFixedToRightSide() shortens the list and the next refit() needs the
        // constraint whole.
        terms = mConstraintCombinations[i];
        Point rhs = mConstraintTargets[i];
        if (!rowIsFinite(terms, 1.0, rhs)) {
            debugStream << L"Constraint " << i << L" is not finite; its row is left out." << std::endl;
            continue;
        }
        moveFixedToRightSide(terms, rhs, 1.0);
        if (addRow(terms, columns, entries, nextRow(), 1.0))
            mRightHandSides.push_back(rhs);
    }

    if (hasFairing() && !full) {
        // A re-extraction since the last fit may have changed any cell.
        FairingCell::shared().forget();
        // Faces around star vertices are gathered once, so a sample needs just a set look-up.
        std::set<uint32_t> starFaces;
        if (starFairing()) {
            for (VertexIterator it(*mMesh, 0); !it.done(); it.advance()) {
                if (!it.valid() || !mMesh->isStarVertex(*it))
                    continue;
                for (VertexFaceIterator f(*it, *mMesh); !f.done(); f.advance())
                    if (f.valid())
                        starFaces.insert(f.face());
            }
        }
        const double S = mFairingWeight;
        const double D = mMixedTerm;
        // The count is clamped to the 32-bit progress total, and an empty sample list still gets a
        // total of 1.
        const auto count = static_cast<int32_t>(std::min<size_t>(mFairingSamples.size(), INT32_MAX));
        Progress progress("Collecting Fairing Samples", std::max<int32_t>(1, count));
        for (size_t i = 0; i < mFairingSamples.size(); ++i) {
            progress.setDone(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
            const FairingSample& sample = mFairingSamples[i];
            if (!sample.parameter.isValid())
                continue;
            if (refuseMore(L"fairing samples are"))
                break;
            // On a face at a star vertex the mixed row is dropped and its factor strengthens the
            // pure rows instead. With S = 0.1 and D = 1, such a face gets 0.2 for both pure rows
            // and no mixed row; another face gets 0.1 for the pure rows and 0.2 for the mixed one.
            const bool adapt = starFairing() && starFaces.count(sample.parameter.face) != 0;
            const double pure = (adapt ? D + 1.0 : 1.0) * S;
            const double mixed = 2.0 * D * S;
            // A second derivative of the surface has no w part: the row asks all four to vanish.
            for (const int32_t kind : {D2DS2, D2DSDT, D2DT2}) {
                if (kind == D2DSDT && adapt)
                    continue;
                Point rhs{0.0, 0.0, 0.0, 0.0};
                if (addFairingRow(sample, columns, entries, rhs, nextRow(), kind, kind == D2DSDT ? mixed : pure))
                    mRightHandSides.push_back(rhs);
            }
        }
    }

    mEntries = std::move(entries);
    mRowCount = static_cast<int64_t>(mRightHandSides.size());
    mColumnCount = static_cast<int64_t>(mColumnVertices.size());
    debugStream << L"LS Matrix: " << mRowCount << L" X " << mColumnCount << std::endl;
    return true;
}

// Handles weights first, then x, y and z, because the sample targets are scaled by the weights.
// One QR factorisation serves up to four passes. Changes go to mPointMap, not to the mesh, so the
// caller decides whether they count.
bool Fitter::solve()
{
    if (mEntries.empty()) {
        debugStream << L"Nothing to fit with." << std::endl;
        return false;
    }
    // The counts are compared while still 64-bit, before the system is handed on for 32-bit
    // indexing.
    if (mRowCount > cx4::kMaxSparseExtent || mColumnCount > cx4::kMaxSparseExtent ||
        mEntries.size() > static_cast<size_t>(cx4::kMaxSparseExtent)) {
        debugStream << L"The fitting system (" << mRowCount << L" X " << mColumnCount << L", " << mEntries.size()
                    << L" entries) is beyond CSparse's 32-bit indices." << std::endl;
        return false;
    }
    const cx4::SparseMatrixPtr a = cx4::compressTriplets(mEntries, mRowCount, mColumnCount, false);
    cx4::QRFactor qr;
    const bool factored = a && qr.factor(*a, 0);
    // A failed factorisation doesn't return here. solvePass() reports it, so a weight fit warns
    // and keeps the old weights, and the x pass then returns false.
    if (!factored)
        debugStream << L"Unable to solve matrix with CSparse." << std::endl;

    const auto m = static_cast<size_t>(mRowCount);
    const auto n = static_cast<size_t>(mColumnCount);
    // A pass puts m right-hand values in and reads n unknowns out of the same buffer, so b needs
    // the larger count: 100 rows and 12 columns need 100.
    std::vector<double> b(std::max(m, n), 0.0);
    std::vector<double> x(n, 0.0);
    const auto pointOf = [this](uint32_t v) -> Point& {
        // A column vertex absent from the map is added with its mesh point. The result refers into
        // the map, so writes through it are kept.
        const auto at = mPointMap.find(v);
        return at != mPointMap.end() ? at->second : mPointMap.emplace(v, mMesh->vertex(v).mPoint).first->second;
    };
    // Fills b with coordinate c of the right-hand sides and solves; false when unsolved.
    const auto solvePass = [&](int c) {
        if (!factored)
            return false;
        // The previous pass left its solution in b.
        std::fill(b.begin(), b.end(), 0.0);
        for (size_t i = 0; i < m && i < mRightHandSides.size(); ++i)
            b[i] = coordinate(mRightHandSides[i], c);
        return qr.solve(b.data());
    };

    if (fitsWeights()) {
        // A weight that is not finite and positive makes the point vanish or go to infinity.
        const bool usable = solvePass(3) && std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n),
                                                        [](double w) { return std::isfinite(w) && w > 0.0; });
        if (!usable)
            warningStream << L"Unable to fit weights; using previous weights instead.  Fit may be less optimal."
                          << std::endl;
        for (size_t j = 0; j < n; ++j) {
            double& w = pointOf(mColumnVertices[j]).w;
            if (usable && b[j] != w && std::abs(b[j] - w) > kDropTolerance)
                w = b[j];
            // Takes the stored weight rather than the solved one, so the products below agree with
            // the weights in the map.
            x[j] = w;
        }
    } else {
        for (size_t j = 0; j < n; ++j)
            x[j] = pointOf(mColumnVertices[j]).w;
    }

    // Sample targets are scaled to the weights the fit reproduces.
    std::vector<double> y(m, 0.0);
    for (const SparseEntry& e : mEntries)
        y[static_cast<size_t>(e.row)] += e.value * x[static_cast<size_t>(e.column)];
    for (size_t i = 0; i < m && i < mSampleRowCount && i < mRightHandSides.size(); ++i) {
        Point& p = mRightHandSides[i];
        // A target (2, 0, 0, 1) whose row yields weight 2 becomes (4, 0, 0, 2), which projects to
        // the same point. A p.w of zero makes f infinite or NaN, and the target then stays as it
        // was.
        const double f = y[i] / p.w;
        if (!std::isfinite(f))
            continue;
        p = {p.x * f, p.y * f, p.z * f, y[i]};
    }

    size_t notFinite = 0;
    for (int c = 0; c < 3; ++c) {
        if (!solvePass(c))
            return false;
        for (size_t j = 0; j < n; ++j) {
            double& value = coordinate(pointOf(mColumnVertices[j]), c);
            // A value that is not finite is counted and passed over: the old coordinate stays, and
            // the fit still reports success.
            if (!std::isfinite(b[j]))
                ++notFinite;
            else if (std::abs(b[j] - value) > kDropTolerance)
                value = b[j];
        }
    }
    if (notFinite != 0)
        debugStream << notFinite << L" solved coordinates were not finite and were not stored." << std::endl;
    return true;
}

} // namespace cx
