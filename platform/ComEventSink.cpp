/*
 * Receives events for an owner through a separate Receiver object, which is what the source holds
 * and invokes. The owner binds handlers into the Receiver's table, then advises; the cookie
 * records whether the sink is connected. An event goes from the source to Receiver::Invoke and on
 * to the handler bound to its id. Destroying the sink detaches the Receiver, which may live on
 * while a source still references it.
 */
#include "platform/ComEventSink.h"

#include "platform/ComObject.h"

namespace cxplat {

// The object advised on the source. It holds no reference to the sink's owner, so an
// advised source never keeps the owner alive; the owner's sink detaches it when it goes.
class ComEventSink::Receiver final : public ComObject<IDispatch> {
public:
    explicit Receiver(const IID& eventIid) : mEventIid(eventIid) {}

    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override
    {
        if (!name || !id)
            return E_POINTER;
        return mTable.idOfName(name, id);
    }

    HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) override
    {
        if (mDetached)
            return RPC_E_DISCONNECTED;
        // The owner may unadvise and go while its handler runs.
        ComPtr<Receiver> keepAlive(this);
        return mTable.invoke(id, args, count, result);
    }

    // Dropping the table releases whatever the handlers captured. A handler already running is
    // unaffected, because DispatchTable::invoke calls a copy of it.
    void detach()
    {
        mDetached = true;
        mTable = DispatchTable();
    }

    DispatchTable& table() { return mTable; }

protected:
    void* queryOtherInterface(const IID& iid) override
    {
        // ComConnectionPoint::Advise asks for the event interface first and calls the result as
        // IDispatch, hence the cast.
        return iid == mEventIid ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    IID mEventIid;
    DispatchTable mTable;
    bool mDetached = false;
};

namespace {

HRESULT findConnectionPoint(IUnknown* source, const IID& eventIid, ComPtr<IConnectionPoint>& point)
{
    ComPtr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(eventIid, point.put());
}

} // namespace

ComEventSink::ComEventSink(const IID& eventIid)
    : mEventIid(eventIid), mReceiver(new Receiver(eventIid))
{
}

ComEventSink::~ComEventSink() { mReceiver->detach(); }

DispatchTable& ComEventSink::table() { return mReceiver->table(); }

IDispatch* ComEventSink::dispatch() const { return mReceiver.get(); }

HRESULT ComEventSink::advise(IUnknown* source)
{
    if (!source)
        return E_POINTER;
    if (advised())
        return E_UNEXPECTED;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = findConnectionPoint(source, mEventIid, point);
    if (FAILED(hr))
        return hr;
    // A local cookie keeps mCookie unchanged if Advise fails.
    DWORD cookie = 0;
    hr = point->Advise(mReceiver.get(), &cookie);
    if (SUCCEEDED(hr))
        mCookie = cookie;
    return hr;
}

// The source is not remembered from advise, so the caller must pass the same one again; the cookie
// means something only to the point that issued it.
HRESULT ComEventSink::unadvise(IUnknown* source)
{
    if (!source)
        return E_POINTER;
    if (!advised())
        return CONNECT_E_NOCONNECTION;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = findConnectionPoint(source, mEventIid, point);
    if (FAILED(hr))
        return hr;
    hr = point->Unadvise(mCookie);
    // If the connection is already gone, the sink is marked not advised too, so it can advise
    // again. Other failures keep the cookie for another try.
    if (SUCCEEDED(hr) || hr == CONNECT_E_NOCONNECTION)
        mCookie = kNotAdvisedCookie;
    return hr;
}

} // namespace cxplat
