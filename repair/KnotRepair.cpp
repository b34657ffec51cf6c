/*
 * Solves for new knot intervals on a surface so that the sides of each face agree, then writes
 * them back through the topology manipulator. Edges that collectSymmetricEdges groups together
 * share one unknown, a column. Face rows and held-edge rows form the constraints C and d, while A
 * and b pull each edge towards its starting knot. If the first result is unusable, a second solve
 * keeps the constraints but aims every column at 1. Intervals are written only once a solution has
 * passed the checks.
 */
#include "repair/KnotRepair.h"

#include "foundation/Logging.h"
#include "foundation/SparseEntry.h"
#include "navigation/IFace.h"
#include "repair/RepairServices.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/EdgeKnots.h"
#include "surface/TopologyManip.h"

#include <cmath>
#include <map>
#include <ostream>
#include <vector>

namespace cx4 {

namespace {

using Triplets = std::vector<cx::SparseEntry>;

// The knot an edge starts from: its user knot or interval; a missing or unusable one counts 1.
double startKnot(const CorvexSurface& surface, const EdgeKnots& knots, int32_t edge)
{
    double k = knots.knot(edge);
    // Only an exact zero falls back to the edge's interval; a negative or NaN user knot goes
    // straight to 1.
    if (k == 0.0)
        k = surface.edges()[edge].KnotInterval;
    // The negated test also catches NaN. Callers divide by this result, so it must never be zero.
    if (!(k > 0.0) || !std::isfinite(k))
        k = 1.0;
    return k;
}

struct Columns {
    std::map<int32_t, int32_t> ofEdge; // every edge of a class -> the class's column
    std::vector<int32_t> representative;
};

void numberColumns(const CorvexSurface& surface, Columns& columns)
{
    columns.representative.reserve(static_cast<size_t>(surface.edges().size()));
    for (auto it = surface.edges().begin(); it != surface.edges().end(); ++it) {
        const int32_t edge = static_cast<int32_t>(it.index());
        std::set<int32_t> images;
        collectSymmetricEdges(surface, edge, images);
        // Only the lowest edge index of a class creates the column, so a class is numbered once.
        // For the class {3, 7}, edge 3 adds the column and edge 7 is skipped.
        if (images.empty() || *images.begin() != edge)
            continue;
        const int32_t column = static_cast<int32_t>(columns.representative.size());
        for (const int32_t image : images)
            columns.ofEdge.emplace(image, column);
        columns.representative.push_back(edge);
    }
}

// One row per pair of sides that must match, face by face.
void addFaceRows(const CorvexSurface& surface, const Columns& columns, Triplets& C, int32_t& row)
{
    for (auto it = surface.faces().begin(); it != surface.faces().end(); ++it) {
        IFace walk(&surface, static_cast<int32_t>(it.index()));
        const int32_t n = walk.getSideCount();
        if (n < 2)
            continue;
        // Links by side, in walk order.
        std::vector<std::vector<int32_t>> sides(static_cast<size_t>(n));
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            // Wraps the side number into 0..n-1 even when it is negative: with n = 4, side -1
            // becomes 3 and side 4 becomes 0.
            const int32_t side = ((walk.getSide(k) % n) + n) % n;
            const auto column = columns.ofEdge.find(walk.getEdgeIndex(k));
            if (column != columns.ofEdge.end())
                sides[static_cast<size_t>(side)].push_back(column->second);
        }
        // Requires the knots along one side to add up to those along the other. No entry goes into
        // d for these rows, so their right-hand side is zero.
        auto addRow = [&](int32_t plus, int32_t minus) {
            for (const int32_t column : sides[static_cast<size_t>(plus)])
                C.push_back({row, column, 1.0});
            for (const int32_t column : sides[static_cast<size_t>(minus)])
                C.push_back({row, column, -1.0});
            ++row;
        };
        // A four-sided face matches only opposite sides. For other counts the chain makes all
        // sides equal: three sides give rows 0-1 and 1-2, and 0-2 follows.
        if (n == 4) {
            addRow(0, 2);
            addRow(1, 3);
        } else {
            for (int32_t j = 0; j + 1 < n; ++j)
                addRow(j, j + 1);
        }
    }
}

// A usable solution has one finite, positive value per column.
bool allPositive(const std::vector<double>& x)
{
    for (const double value : x)
        if (!(value > 0.0) || !std::isfinite(value))
            return false;
    return true;
}

bool violatesHeld(const std::vector<double>& x, const std::map<int32_t, double>& heldValues,
                  const Columns& columns, double tolerance)
{
    for (const auto& [edge, value] : heldValues) {
        const double solved = x[static_cast<size_t>(columns.ofEdge.at(edge))];
        // Written as a negated comparison so that a NaN difference counts as a violation.
        if (!(std::fabs(solved - value) <= tolerance))
            return true;
    }
    return false;
}

} // namespace

bool KnotRepair::run(TopologyManip& manip) { return repair(manip, {}); }

bool KnotRepair::repair(TopologyManip& manip, const std::set<int32_t>& heldEdges)
{
    mNonPositiveEdges.clear();
    CorvexSurface& surface = *mSurface;
    const EdgeKnots knots(surface);

    Columns columns;
    numberColumns(surface, columns);
    const size_t variables = columns.representative.size();

    Triplets C, d;
    int32_t row = 0;
    addFaceRows(surface, columns, C, row);
    std::map<int32_t, double> heldValues;
    for (const int32_t edge : heldEdges) {
        const auto column = columns.ofEdge.find(edge);
        if (column == columns.ofEdge.end())
            continue;
        const double k = startKnot(surface, knots, edge);
        heldValues[edge] = k;
        // Dividing by k turns "x equals k" into "x / k equals 1", matching the scale of the fit
        // rows.
        C.push_back({row, column->second, 1.0 / k});
        d.push_back({row, 0, 1.0});
        ++row;
    }

    Triplets A, b;
    int32_t fitRow = 0;
    for (const auto& [edge, column] : columns.ofEdge) {
        // Measures relative error: moving a knot from 2 to 3 leaves a residual of 0.5, from 10 to
        // 11 only 0.1. Each edge has its own row, so larger classes weigh more.
        A.push_back({fitRow, column, 1.0 / startKnot(surface, knots, edge)});
        b.push_back({fitRow, 0, 1.0});
        ++fitRow;
    }

    std::vector<double> x;
    // The solver leaves x as passed when it fails: no solution is an empty x or one of the
    // wrong length.
    if (!solveLeastSquaresService(C, d, A, b, x) || x.empty() || x.size() != variables)
        return false;

    bool nonPositive = false;
    for (size_t column = 0; column < variables; ++column) {
        // Not a number or infinite is no knot either.
        if (!(x[column] > 0.0) || !std::isfinite(x[column])) {
            // Records the class's lowest edge only. The set stays filled even if the uniform solve
            // then succeeds.
            mNonPositiveEdges.insert(columns.representative[column]);
            nonPositive = true;
        }
    }
    const double tolerance = surface.tolerance();
    if (nonPositive || violatesHeld(x, heldValues, columns, tolerance)) {
        debugStream << "Trying uniform knot repair" << std::endl;
        Triplets uniformA, uniformB;
        for (size_t column = 0; column < variables; ++column) {
            const int32_t r = static_cast<int32_t>(column);
            uniformA.push_back({r, r, 1.0});
            uniformB.push_back({r, 0, 1.0});
        }
        std::vector<double> y;
        const bool solved = solveLeastSquaresService(C, d, uniformA, uniformB, y);
        // The length test must come before violatesHeld, which indexes y by column.
        if (!solved || y.size() != variables || !allPositive(y) || violatesHeld(y, heldValues, columns, tolerance)) {
            debugStream << "The solver added zeroes, repair did not succeed. It's likely a seashell shape." << std::endl;
            return false;
        }
        debugStream << "Using the uniformized results, it's likely an ill-conditioned case" << std::endl;
        x = std::move(y);
    }

    for (const auto& [edge, column] : columns.ofEdge) {
        const double value = x[static_cast<size_t>(column)];
        // Compares with the stored interval, not the starting knot, so an edge with a user knot is
        // still written if its interval differs.
        const double current = surface.edges()[edge].KnotInterval;
        if (current == value)
            continue;
        logEdgeChange(surface, manip, edge);
        manip.setInterval(edge, value);
    }
    return true;
}

} // namespace cx4
