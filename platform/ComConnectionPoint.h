// Connection points: how a source (the host application, a document, a view, a mouse)
// delivers events to the sinks advised on it, by dispatch id. ComConnectionPoint is the
// source side the simulated host uses; ComEventSink (ComEventSink.h) is the add-in's side.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComVariant.h"

#include <map>
#include <vector>

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // Connects a sink that gives the event interface (or IDispatch); the cookie names the
    // connection. CONNECT_E_CANNOTCONNECT when the sink gives neither.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};
CX_DECLARE_INTERFACE(IConnectionPoint, IUnknown, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : IUnknown {
    // CONNECT_E_NOCONNECTION when the object fires no such interface.
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;
};
CX_DECLARE_INTERFACE(IConnectionPointContainer, IUnknown, "B196B284-BAB4-101A-B69C-00AA00341D07");

inline constexpr IID IID_IConnectionPoint = cxplat::iidOf<IConnectionPoint>;
inline constexpr IID IID_IConnectionPointContainer = cxplat::iidOf<IConnectionPointContainer>;

namespace cxplat {

// The cookie an event sink holds while it is not advised; no connection gets it.
constexpr DWORD kNotAdvisedCookie = 0xFEFEFEFEu;

// The connection point of one event interface. Cookies count up from 1 and are never
// reused while the point lives.
class ComConnectionPoint final : public ComObject<IConnectionPoint> {
public:
    explicit ComConnectionPoint(const IID& eventIid) : mEventIid(eventIid) {}

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    const IID& eventIid() const { return mEventIid; }
    std::size_t connectionCount() const { return mSinks.size(); }

    // Invokes member id on every sink advised when the firing starts, in cookie order; a
    // sink unadvised by an earlier one meanwhile is skipped. Returns the sinks reached.
    // Arguments come first first (see IDispatch::Invoke).
    std::size_t fire(DISPID id, const VARIANT* args, UINT count);
    template <class... Args>
    std::size_t fireEvent(DISPID id, const Args&... args)
    {
        ComVariant values[sizeof...(Args) + 1] = {ComVariant(args)...};
        return fire(id, values, UINT(sizeof...(Args)));
    }

    // Drops every connection (the source going away).
    void unadviseAll() { mSinks.clear(); }

private:
    IID mEventIid;
    DWORD mNextCookie = 1;
    std::map<DWORD, ComPtr<IDispatch>> mSinks;
};

// The connection points of one source object, for its IConnectionPointContainer.
class ComConnectionPoints {
public:
    // The point of an event interface, made on first use.
    ComConnectionPoint& point(const IID& eventIid);
    // What FindConnectionPoint answers: only interfaces added with point().
    HRESULT find(const IID& eventIid, IConnectionPoint** out) const;
    // Fires on the point of that interface; 0 when nobody ever asked for it.
    std::size_t fire(const IID& eventIid, DISPID id, const VARIANT* args, UINT count);
    template <class... Args>
    std::size_t fireEvent(const IID& eventIid, DISPID id, const Args&... args)
    {
        ComVariant values[sizeof...(Args) + 1] = {ComVariant(args)...};
        return fire(eventIid, id, values, UINT(sizeof...(Args)));
    }
    void unadviseAll();

private:
    std::map<IID, ComPtr<ComConnectionPoint>> mPoints;
};

} // namespace cxplat
