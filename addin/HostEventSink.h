// An event sink of the add-in on one of the host's dispatch interfaces: the platform sink
// (handlers by dispatch id, advise and unadvise with a cookie that is 0xFEFEFEFE while not
// advised) plus the host type library and version whose event interface it listens to.
#pragma once

#include "platform/ComEventSink.h"
#include "platform/HostEventsApi.h"

#include <cstdint>

class cxHostEventSink : public cxplat::ComEventSink {
public:
    cxHostEventSink(int sinkId, const IID& eventIid) : ComEventSink(eventIid), mSinkId(sinkId) {}

    // The host's library in the version read from its revision number.
    void setTypeLibrary(const GUID& library, int16_t major, int16_t minor)
    {
        mTypeLibrary = library;
        mTypeLibraryMajor = major;
        mTypeLibraryMinor = minor;
    }
    int sinkId() const { return mSinkId; }
    const GUID& typeLibrary() const { return mTypeLibrary; }
    int16_t typeLibraryMajor() const { return mTypeLibraryMajor; }
    int16_t typeLibraryMinor() const { return mTypeLibraryMinor; }

private:
    int mSinkId;
    GUID mTypeLibrary{};
    int16_t mTypeLibraryMajor = 0;
    int16_t mTypeLibraryMinor = 0;
};
