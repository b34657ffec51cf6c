/*
 * Counts live COM objects through the calls made by ComObject's constructor and destructor, and
 * reports surplus releases as debug text.
 */
#include "platform/ComObject.h"

#include "platform/DebugOutput.h"

namespace cxplat {

namespace {
long gLiveObjects = 0;
}

long liveComObjectCount() { return gLiveObjects; }

namespace detail {

void countComObject(int delta) { gLiveObjects += delta; }

void reportOverRelease()
{
    outputDebugString("COM object released more often than referenced; release ignored\n");
}

} // namespace detail

} // namespace cxplat
