// The base of the simulated host's COM objects: reference counting and interface queries
// from ComObject, and an IDispatch without late-bound members (the host's interfaces are
// dual, but the add-in calls them early-bound). Every Host* object class derives from it.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComObject.h"

namespace cxplat {

template <ComInterface... Interfaces>
class HostObject : public ComObject<Interfaces...> {
public:
    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override
    {
        if (!name || !id)
            return E_POINTER;
        *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

protected:
    HostObject() = default;
};

// Hands an object out through an interface out argument, with one reference for the
// caller: S_OK, or S_FALSE with null when there is no object.
template <class I, class T>
HRESULT handOut(T* object, I** out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    if (!object)
        return S_FALSE;
    object->AddRef();
    return S_OK;
}

template <class I, class T>
HRESULT handOut(const ComPtr<T>& object, I** out)
{
    return handOut<I>(object.get(), out);
}

} // namespace cxplat
