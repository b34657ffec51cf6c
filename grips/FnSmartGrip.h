// The accessor of the smart-grip set: whether a grip follows its neighbours, and turning that
// on or off as edit records. The mesh builder's vertex rings read and write the flags of the
// grips they put back. Built on the stack per use.
#pragma once

#include <cstdint>

namespace cx4 {

class ExSmartGrip;
class Geometry;
class TopologyManip;

// Whether the grip is bound to a vertex whose primary grip it is not (false without an
// odd-grip map: then every grip is its vertex's primary grip). Only such grips can be smart.
bool isNonPrimaryGrip(const Geometry& surface, int32_t grip);

// The same question as a predicate object, for filters over grips.
class NonPrimaryGripTest {
public:
    explicit NonPrimaryGripTest(const Geometry& surface) : mSurface(&surface) {}
    bool operator()(int32_t grip) const { return isNonPrimaryGrip(*mSurface, grip); }

private:
    const Geometry* mSurface;
};

class FnSmartGrip {
public:
    explicit FnSmartGrip(Geometry& surface) : mSurface(&surface) {}

    // Looked up again whenever the surface's change counter moved; null when there is none.
    ExSmartGrip* getExtension() const;
    // False without a smart-grip extension.
    bool isSmartGrip(int32_t grip) const;
    // Nothing when the flag is already so. On: the extension is created when missing, and a
    // primary grip never becomes smart. Off: the extension goes when its set becomes empty.
    void setSmartGrip(TopologyManip& manip, int32_t grip, bool on);
    void removeAll(TopologyManip& manip);

private:
    Geometry* mSurface;
    mutable ExSmartGrip* mExtension = nullptr;
    mutable int32_t mStamp = 0; // the change counter is never 0: the first query looks up
};

} // namespace cx4
