#include "extraction/FaceExtractor.h"

#include "foundation/Exception.h"

#include <string>

namespace cx {

void FaceExtractor::extractVertex(uint32_t vertex, std::vector<VertexFacePieces>&)
{
    throw cxex("Vertex " + std::to_string(vertex) +
                   " is a star, touches a face without four corners or has a star inside its support: its "
                   "extraction of type 0 needs the vertex extraction worker, which this build does not have.",
               cxex::InvalidOperation);
}

} // namespace cx
