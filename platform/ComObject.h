// The base of our COM objects: reference counting, destruction on the last Release and
// interface queries over the listed interfaces and their declared bases. The simulated
// host's objects, the add-in's classes and the platform's own objects derive from it.
#pragma once

#include "platform/ComPtr.h"
#include "platform/ComUnknown.h"

#include <new>
#include <tuple>
#include <utility>

namespace cxplat {

// Objects of every ComObject type alive in the process; tests use it to prove a release
// leaves nothing behind.
long liveComObjectCount();

namespace detail {
void countComObject(int delta);
void reportOverRelease();
} // namespace detail

// An object implementing Interfaces... (each an interface with a declared id). A new object
// has no reference: whoever keeps it adds one (ComPtr does). The first interface gives the
// object's identity (its IUnknown).
template <ComInterface... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");

public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = findInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return ++mReferences; }

    ULONG Release() override
    {
        if (mReferences == 0) {
            detail::reportOverRelease();
            return 0;
        }
        const ULONG left = --mReferences;
        if (left == 0) {
            // References taken and given back while the object tears down must not bring
            // the count to zero a second time.
            mReferences = kDestroying;
            FinalRelease();
            delete this;
        }
        return left;
    }

    IUnknown* unknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
    ULONG referenceCount() const { return mReferences; }

    // Runs after construction, before the first query, when created by createComObject or
    // a class factory; a failure destroys the object and fails the creation.
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Runs when the last reference goes, while the object is still whole.
    virtual void FinalRelease() {}

protected:
    ComObject() { detail::countComObject(+1); }
    virtual ~ComObject() { detail::countComObject(-1); }

    // Further ids the object answers (the dispinterface of an event sink, say): the
    // pointer to hand out, already cast to the right interface; null for none.
    virtual void* queryOtherInterface(const IID&) { return nullptr; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    static constexpr ULONG kDestroying = 0x40000000u;

    void* findInterface(const IID& iid)
    {
        if (iid == iidOf<IUnknown>)
            return unknown();
        void* found = nullptr;
        ((found = found ? found : findInChain<Interfaces, Interfaces>(iid)), ...);
        return found ? found : queryOtherInterface(iid);
    }

    template <class Leaf, class I>
    void* findInChain(const IID& iid)
    {
        if (iid == iidOf<I>)
            return static_cast<I*>(static_cast<Leaf*>(this));
        using Base = InterfaceBase<I>;
        if constexpr (!std::is_void_v<Base> && !std::is_same_v<Base, IUnknown>)
            return findInChain<Leaf, Base>(iid);
        else
            return nullptr;
    }

    ULONG mReferences = 0;
};

// Makes an object, runs its FinalConstruct and hands it out with one reference.
template <class T, class... Args>
HRESULT createComObject(ComPtr<T>& out, Args&&... args)
{
    out.reset();
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object)
        return E_OUTOFMEMORY;
    ComPtr<T> held(object);
    const HRESULT hr = object->FinalConstruct();
    if (FAILED(hr))
        return hr; // held gives back the only reference and the object goes
    out = std::move(held);
    return S_OK;
}

// As createComObject; null when the object cannot be made.
template <class T, class... Args>
ComPtr<T> makeComObject(Args&&... args)
{
    ComPtr<T> result;
    createComObject(result, std::forward<Args>(args)...);
    return result;
}

} // namespace cxplat
