// Helpers of the grip tests: points, surfaces with a grip extension, text in and out, and a
// full print of the odd-grip map for state comparisons that the model text does not cover.
#pragma once

#include "fixtures/SurfaceSummary.h"
#include "foundation/GripPos.h"
#include "geometry/Comb.h"
#include "grips/ExGrip.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cx4 {

// For test messages and gtest's value prints.
inline std::ostream& operator<<(std::ostream& os, const GripPos& pos)
{
    return os << "(" << pos.Sector << ", " << pos.I << ", " << pos.J << ")";
}

inline void PrintTo(const CompoundGrip& compound, std::ostream* os)
{
    compound.print(*os);
}

} // namespace cx4

namespace griptest {

inline cx4::Point<3, double, 1> point(double x, double y, double z, double w = 1)
{
    return {x, y, z, w};
}

inline cx4::ExGrip& addGrips(cx4::Geometry& geometry)
{
    return dynamic_cast<cx4::ExGrip&>(*geometry.addExtension(0));
}

inline std::string textOf(const cx4::Extension& extension)
{
    std::ostringstream os;
    os.precision(18);
    extension.writeText(os, "\n");
    return os.str();
}

// The lines of a model text that start with prefix (an extension's keyword), each with its newline.
inline std::string linesStartingWith(const std::string& text, std::string_view prefix)
{
    std::istringstream is(text);
    std::string lines;
    for (std::string line; std::getline(is, line);)
        if (line.starts_with(prefix))
            lines += line + "\n";
    return lines;
}

// Takes back every step of manip, then plays them again: the surface's text must be before, then
// what it is now. For EXPECT_TRUE, so that a failure names the caller's line.
inline ::testing::AssertionResult undoesAndRedoes(cx4::TopologyManip& manip, const cx4::CorvexSurface& surface,
                                                  const std::string& before)
{
    const std::string after = cxtest::surfaceText(surface);
    manip.replay(false);
    if (const std::string undone = cxtest::surfaceText(surface); undone != before)
        return ::testing::AssertionFailure() << "undo gives\n" << undone << "instead of\n" << before;
    manip.replay(true);
    if (const std::string redone = cxtest::surfaceText(surface); redone != after)
        return ::testing::AssertionFailure() << "redo gives\n" << redone << "instead of\n" << after;
    return ::testing::AssertionSuccess();
}

// Model text lines through the geometry's line reader, as the surface reader hands them on.
inline void readLines(cx4::Geometry& geometry, const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream rest(line);
        std::string keyword;
        rest >> keyword;
        geometry.readTextLine(keyword, rest);
    }
}

// A compound grip of the spoke lengths with the entries given (all of them, or none: every
// entry -1).
inline cx4::CompoundGrip compoundOf(const std::vector<int32_t>& spokeLengths, const std::vector<int32_t>& grips)
{
    cx4::CompoundGrip compound;
    compound.assign(spokeLengths);
    if (!grips.empty() && static_cast<int32_t>(grips.size()) != compound.gripCount())
        throw std::invalid_argument("compoundOf: " + std::to_string(grips.size()) + " entries for " +
                                    std::to_string(compound.gripCount()) + " positions");
    for (int32_t e = 0; e < static_cast<int32_t>(grips.size()); ++e)
        compound.setGrip(e, grips[e]);
    return compound;
}

// Every entry of the three arrays, trailing "none" entries left out (undo may leave an array
// grown by entries that mean nothing).
inline std::string mapState(const cx4::ExGripBase& grips)
{
    const cx4::OddGripMap* map = grips.oddGripMap();
    if (!map)
        return "no map";
    std::ostringstream os;
    const auto ints = [&](const char* name, const std::vector<int32_t>& values) {
        size_t end = values.size();
        while (end > 0 && values[end - 1] == -1)
            --end;
        os << name << ":";
        for (size_t i = 0; i < end; ++i)
            os << " " << values[i];
        os << "\n";
    };
    ints("VertPrimaryGrip", map->VertPrimaryGrip);
    ints("GripVert", map->GripVert);
    for (size_t v = 0; v < map->CompoundGrips.size(); ++v) {
        if (map->CompoundGrips[v].Valence != 0) {
            os << v << ": ";
            map->CompoundGrips[v].print(os);
            os << "\n";
        }
    }
    return os.str();
}

// The change records of a transaction from record `from` on, one per line as
// "type: ints ; doubles", children indented under their scope.
inline std::string changesOf(const cx4::TopologyManip& manip, int32_t from = 0)
{
    const cx4::ChangeLog& log = manip.changeLog();
    std::ostringstream os;
    for (int32_t r = from; r < log.recordCount(); ++r) {
        if (log.recordParent(r) >= from && log.recordParent(r) != -1)
            os << "  ";
        os << log.recordType(r) << ":";
        for (int32_t k = 0; k < log.intCount(r); ++k)
            os << " " << log.intAt(r, k);
        if (log.doubleCount(r) > 0) {
            os << " ;";
            for (int32_t k = 0; k < log.doubleCount(r); ++k)
                os << " " << log.doubleAt(r, k);
        }
        os << "\n";
    }
    return os.str();
}

// The prints of a transaction's edit records from record `from` on, one per line.
inline std::string recordsOf(const cx4::TopologyManip& manip, int32_t from = 0)
{
    std::ostringstream os;
    for (int32_t i = from; i < manip.manipCount(); ++i) {
        manip.manipAt(i).print(os);
        os << "\n";
    }
    return os.str();
}

// Grip v at (v, 0, 0, 1) for every vertex slot of a mesh built without grips.
inline cx4::ExGrip& giveVertGrips(cx4::CorvexSurface& surface)
{
    cx4::ExGrip& grips = addGrips(surface);
    for (uint32_t v = 0; v < surface.verts().size(); ++v)
        grips.grips().createAt(v, point(v, 0, 0));
    return grips;
}

// A compound grip at vert whose entries are new grips numbered in entry order from the end of
// the grip list, at (100 + entry, vert, 0, 1); the entries listed in empty stay -1. Makes the
// odd-grip map first when there is none (every grip its vertex's primary grip). Returns the
// first new grip.
inline int32_t giveCompound(cx4::ExGrip& grips, int32_t vert, const std::vector<int32_t>& spokeLengths,
                            const std::vector<int32_t>& empty = {})
{
    if (!grips.oddGripMap()) {
        auto map = std::make_unique<cx4::OddGripMap>();
        for (int32_t g = 0; g < static_cast<int32_t>(grips.grips().size()); ++g) {
            map->setGripVert(g, g);
            map->setVertPrimaryGrip(g, g);
        }
        grips.replaceOddGripMap(std::move(map));
    }
    cx4::CompoundGrip compound;
    compound.assign(spokeLengths);
    const int32_t first = static_cast<int32_t>(grips.grips().size());
    for (int32_t e = 0; e < compound.gripCount(); ++e) {
        if (std::find(empty.begin(), empty.end(), e) != empty.end())
            continue;
        grips.grips().createAt(static_cast<uint32_t>(first + e), point(100 + e, vert, 0));
        compound.setGrip(e, first + e);
        grips.oddGripMap()->setGripVert(first + e, vert);
    }
    grips.oddGripMap()->setCompoundGrip(vert, compound);
    return first;
}

// Vertices 0..vertCount-1 without faces and one grip per vertex at (v, 0, 0, 1), committed.
struct GripSurface {
    cx4::CorvexSurface surface;
    cx4::ExGrip* grips = nullptr;

    explicit GripSurface(int32_t vertCount)
    {
        cx4::TopologyManip setup(surface);
        for (int32_t v = 0; v < vertCount; ++v)
            setup.createVert();
        setup.commitStep();
        grips = &addGrips(surface);
        for (int32_t v = 0; v < vertCount; ++v)
            grips->grips().createAt(static_cast<uint32_t>(v), point(v, 0, 0));
    }

    // Grip v is the primary grip of vertex v; vertex 2 has a valence-3 compound grip of the
    // grips 4..9 (created here as well).
    cx4::OddGripMap& giveCompoundGrip()
    {
        for (uint32_t g = 4; g < 10; ++g)
            grips->grips().createAt(g, point(g, 1, 0));
        auto map = std::make_unique<cx4::OddGripMap>();
        for (int32_t g = 0; g < 10; ++g)
            map->setGripVert(g, g < 4 ? g : 2);
        for (int32_t v = 0; v < 4; ++v)
            map->setVertPrimaryGrip(v, v);
        map->setCompoundGrip(2, compoundOf({1, 1, 1}, {4, 5, 6, 7, 8, 9}));
        grips->replaceOddGripMap(std::move(map));
        return *grips->oddGripMap();
    }

    std::string state() const { return cx4::surfaceDump(surface) + mapState(*grips); }
};

// Every grip that either names carries the expected weight, to 1e-12; terms of weight near 0
// may be missing on one side.
inline void expectCombWeights(const cx4::Comb& actual, const std::map<int32_t, double>& expected)
{
    std::map<int32_t, double> all = expected;
    for (const auto& t : actual)
        all.emplace(t.key, 0.0);
    for (const auto& [grip, weight] : all) {
        SCOPED_TRACE(testing::Message() << "grip " << grip);
        EXPECT_NEAR(actual.getWeight(grip), weight, 1e-12);
    }
}

} // namespace griptest
