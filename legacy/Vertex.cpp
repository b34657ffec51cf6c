/*
 * Steps a vertex's 8-bit edge count up or down by one, testing the bound first so that the count
 * cannot wrap.
 */
#include "legacy/Vertex.h"

#include "legacy/LegacyFailure.h"

#include <string>

namespace cx {

void Vertex::addEdge(uint32_t self)
{
    if (mValence == 255)
        failLegacy("Vertex " + std::to_string(self) + " would have more than 255 edges.");
    ++mValence;
}

void Vertex::removeEdge(uint32_t self)
{
    if (mValence == 0)
        failLegacy("Vertex " + std::to_string(self) + " has no edge to remove.");
    --mValence;
}

} // namespace cx
