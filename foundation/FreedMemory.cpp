#include "foundation/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cx4 {

void returnFreedPages()
{
#if defined(__GLIBC__)
    // Releases whole free pages inside the heap too, not only at its top.
    ::malloc_trim(0);
#endif
}

} // namespace cx4
