#include "addin/SwMouse.h"

#include "platform/HostEventsApi.h"

cxSwMouse::cxSwMouse() : mSink(kSinkId, cxplat::iidOf<DMouseEvents>) {}
