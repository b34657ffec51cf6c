// Growth of the entry arrays that the mesh-read memos keep, one entry per face, link or vertex
// slot (navigation's support walk, the star reads, the vertex rings).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx4 {

// Makes entries[k] exist. Indices arrive in no order, so the array doubles, but while k lies
// below slots (the list's slot count) no entry is made past it: every entry is written as it is
// made, so the doubling's overshoot would stay resident (tens of MB on a refined mesh of 40,000
// faces). The reserved room still doubles, untouched: a memo open while the mesh grows (a
// refinement's) meets a slot count a little higher each time.
template <typename Entry>
void growMemoEntries(std::vector<Entry>& entries, std::size_t k, uint64_t slots)
{
    if (k < entries.size())
        return;
    std::size_t size = std::max(k + 1, 2 * entries.size());
    if (k < slots)
        size = std::min(size, static_cast<std::size_t>(slots));
    if (size > entries.capacity())
        entries.reserve(std::max(size, 2 * entries.capacity()));
    entries.resize(size);
}

} // namespace cx4
