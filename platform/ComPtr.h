// The smart pointer for interfaces: holds one reference and gives it back when it goes.
// Used wherever the add-in, the simulated host or the tests keep an interface pointer.
#pragma once

#include "platform/ComUnknown.h"

#include <compare>
#include <cstddef>
#include <utility>

namespace cxplat {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own; use adopt() for a pointer whose reference it takes over.
    ComPtr(T* pointer) : mPointer(pointer) { addRef(); }
    ComPtr(const ComPtr& other) : mPointer(other.mPointer) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : mPointer(std::exchange(other.mPointer, nullptr)) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(T* pointer)
    {
        ComPtr(pointer).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static ComPtr adopt(T* pointer)
    {
        ComPtr result;
        result.mPointer = pointer;
        return result;
    }

    T* get() const { return mPointer; }
    T* operator->() const { return mPointer; }
    T& operator*() const { return *mPointer; }
    explicit operator bool() const { return mPointer != nullptr; }

    // For out parameters: gives back the current reference and hands out the slot.
    T** put()
    {
        reset();
        return &mPointer;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(mPointer, nullptr); }
    void reset() { release(); }
    void swap(ComPtr& other) noexcept { std::swap(mPointer, other.mPointer); }

    // Hands the caller its own reference (the out-parameter rule of the interfaces).
    HRESULT copyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = mPointer;
        addRef();
        return S_OK;
    }

    // The query for another interface; null when the object does not give it.
    template <ComInterface U>
    ComPtr<U> as() const
    {
        ComPtr<U> result;
        if (mPointer)
            mPointer->QueryInterface(iidOf<U>, result.putVoid());
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.mPointer == b.mPointer; }
    friend bool operator==(const ComPtr& a, const T* b) { return a.mPointer == b; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.mPointer == nullptr; }
    // Pointer order, for ordered maps keyed by interface pointer.
    friend std::strong_ordering operator<=>(const ComPtr& a, const ComPtr& b)
    {
        return std::compare_three_way{}(a.mPointer, b.mPointer);
    }

private:
    void addRef() const
    {
        if (mPointer)
            mPointer->AddRef();
    }
    void release()
    {
        if (T* old = std::exchange(mPointer, nullptr))
            old->Release();
    }

    T* mPointer = nullptr;
};

} // namespace cxplat
