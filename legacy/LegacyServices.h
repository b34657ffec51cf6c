// The older mesh's calls up into the Bezier extraction (extraction/): the type-1 pipeline
// (the preparation, then SupportExtractor with the mesh's cap switch) and the type-0 pipeline
// (BezierExtractor with the mesh's subdivision count). extraction/ installs them from static
// objects; until then a call throws a cxex naming the missing service.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx {

class Corvex;

// Runs a pipeline over the whole mesh when faces is null, else over the sorted faces with
// the vertices they depend on. Each processed face gets its knot grid and its relations
// recorded (Corvex::recordRelation). Errors pass on as cxex.
using ExtractionRunFn = void (*)(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces);
// Type 1's first phase: edits the mesh's topology and points round its extraordinary vertices.
using ExtractionPrepFn = void (*)(Corvex& mesh);

// Return what was installed before (null when nothing was); null uninstalls.
ExtractionRunFn installSupportExtraction(ExtractionRunFn fn);
ExtractionRunFn installBezierExtraction(ExtractionRunFn fn);
ExtractionPrepFn installExtractionPrep(ExtractionPrepFn fn);

void runSupportExtraction(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces);
void runBezierExtraction(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces);
void runExtractionPrep(Corvex& mesh);

} // namespace cx
