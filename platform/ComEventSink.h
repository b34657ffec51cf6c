// The receiving end of one event interface: handlers bound by dispatch id, advised on a
// source's connection point and unadvised with the same cookie. The add-in's application,
// document, view and mouse objects each keep one per event interface they listen to.
#pragma once

#include "platform/ComConnectionPoint.h"
#include "platform/ComDispatch.h"
#include "platform/ComPtr.h"

#include <utility>

namespace cxplat {

class ComEventSink {
public:
    explicit ComEventSink(const IID& eventIid);
    // Events that still arrive afterwards (the source was never unadvised) reach nothing.
    ~ComEventSink();
    ComEventSink(const ComEventSink&) = delete;
    ComEventSink& operator=(const ComEventSink&) = delete;

    // Binds event id to a member function of owner (parameter rules of DispatchTable).
    template <class C, class... Params>
    void bind(DISPID id, C* owner, HRESULT (C::*handler)(Params...))
    {
        table().add(id, std::wstring(), owner, handler);
    }
    void bind(DISPID id, DispatchTable::Handler handler) { table().add(id, std::wstring(), std::move(handler)); }

    // Finds the source's connection point for the event interface and advises on it.
    // E_POINTER for no source, E_UNEXPECTED while already advised, the source's failure
    // otherwise (the cookie stays not advised).
    HRESULT advise(IUnknown* source);
    // Unadvises the cookie on the source's connection point. The cookie goes back to
    // kNotAdvisedCookie when that succeeds or the source no longer knows the connection.
    HRESULT unadvise(IUnknown* source);

    DWORD cookie() const { return mCookie; }
    bool advised() const { return mCookie != kNotAdvisedCookie; }
    const IID& eventIid() const { return mEventIid; }
    // The object that the source holds and invokes.
    IDispatch* dispatch() const;

private:
    class Receiver;
    DispatchTable& table();

    IID mEventIid;
    DWORD mCookie = kNotAdvisedCookie;
    ComPtr<Receiver> mReceiver;
};

} // namespace cxplat
