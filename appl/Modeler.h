// The modeler: the bridge between kernel surfaces and the host's commands. One instance per
// process, without state. Only the Subdivide Faces entry is declared here so far.
#pragma once

#include "surface/TopologyManip.h"

#include <set>

namespace cx4 {
class Geometry;
}

class cxModeler {
public:
    // --- mesh edits of the edit session ---
    // Subdivides every face of the set in one undoable step and hands the transaction over.
    // A null surface throws the C string "Bad parameter: cxsurf is NULL."; when the editor
    // throws, its edits are taken back before the exception goes on.
    cx4::TopologyManip SubdivideFaces(cx4::Geometry* cxsurf, const std::set<int>& faces);
};
