// Hands the free pages of the heap back to the system: for a caller that has just freed a
// large working set of many blocks and goes on to grow elsewhere, where the allocator would
// keep those pages resident beside the new ones.
#pragma once

namespace cx4 {

void returnFreedPages();

} // namespace cx4
