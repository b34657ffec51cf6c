/*
 * Delivers events from a source to its advised sinks. ComConnectionPoint keeps the sinks of one
 * event interface by cookie, and ComConnectionPoints keeps one such point per interface id and
 * forwards firing to it. Handlers run inside fire and may advise, unadvise or release objects, so
 * firing works from a list of cookies and holds its own references.
 */
#include "platform/ComConnectionPoint.h"

namespace cxplat {

HRESULT ComConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = mEventIid;
    return S_OK;
}

HRESULT ComConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    // The event interface is tried first, and its pointer is stored as an IDispatch, so a sink
    // must answer that id with a pointer usable as one.
    if (FAILED(sink->QueryInterface(mEventIid, dispatch.putVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, dispatch.putVoid())))
        return CONNECT_E_CANNOTCONNECT;
    // The not-advised marker is stepped over: 0xFEFEFEFE becomes 0xFEFEFEFF.
    if (mNextCookie == kNotAdvisedCookie || mNextCookie == 0)
        ++mNextCookie;
    if (mNextCookie == 0)
        return CONNECT_E_ADVISELIMIT;
    *cookie = mNextCookie++;
    mSinks.emplace(*cookie, std::move(dispatch));
    return S_OK;
}

HRESULT ComConnectionPoint::Unadvise(DWORD cookie)
{
    return mSinks.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

std::size_t ComConnectionPoint::fire(DISPID id, const VARIANT* args, UINT count)
{
    // The point itself may lose its last outside reference while a sink runs.
    ComPtr<ComConnectionPoint> keepAlive(this);
    // Only cookies are copied, since a handler may change mSinks and invalidate its iterators.
    // With sinks 1, 2 and 3, if sink 1 unadvises 2, then 1 and 3 are invoked and the result is 2.
    std::vector<DWORD> cookies;
    cookies.reserve(mSinks.size());
    for (const auto& entry : mSinks)
        cookies.push_back(entry.first);
    std::size_t reached = 0;
    for (DWORD cookie : cookies) {
        const auto found = mSinks.find(cookie);
        if (found == mSinks.end())
            continue;
        // This reference keeps the sink alive if it unadvises itself during Invoke.
        ComPtr<IDispatch> sink = found->second;
        sink->Invoke(id, args, count, nullptr);
        // Counts the sink even when its Invoke fails, as the result is not examined.
        ++reached;
    }
    return reached;
}

ComConnectionPoint& ComConnectionPoints::point(const IID& eventIid)
{
    ComPtr<ComConnectionPoint>& slot = mPoints[eventIid];
    if (!slot)
        slot = ComPtr<ComConnectionPoint>(new ComConnectionPoint(eventIid));
    return *slot;
}

HRESULT ComConnectionPoints::find(const IID& eventIid, IConnectionPoint** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto found = mPoints.find(eventIid);
    if (found == mPoints.end())
        return CONNECT_E_NOCONNECTION;
    *out = found->second.get();
    (*out)->AddRef();
    return S_OK;
}

std::size_t ComConnectionPoints::fire(const IID& eventIid, DISPID id, const VARIANT* args, UINT count)
{
    const auto found = mPoints.find(eventIid);
    if (found == mPoints.end())
        return 0;
    ComPtr<ComConnectionPoint> point = found->second;
    return point->fire(id, args, count);
}

// The points stay in the map, so sinks can advise on them again.
void ComConnectionPoints::unadviseAll()
{
    for (auto& entry : mPoints)
        entry.second->unadviseAll();
}

} // namespace cxplat
