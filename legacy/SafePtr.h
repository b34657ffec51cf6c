// The older kernel's shared handle: copies of a face share their knot grid and face data, the
// object going with its last handle. Dereferencing an empty handle is reported and thrown.
#pragma once

#include <iostream>
#include <memory>
#include <stdexcept>

namespace cx {

template <class T>
class safe_ptr {
public:
    safe_ptr() = default;
    explicit safe_ptr(std::shared_ptr<T> object)
        : mObject(std::move(object))
    {
    }

    bool isNull() const { return mObject == nullptr; }
    explicit operator bool() const { return mObject != nullptr; }
    long useCount() const { return mObject.use_count(); }
    bool sharesWith(const safe_ptr& other) const { return mObject == other.mObject; }

    // The handle becomes empty; the object goes when this was its last handle.
    void release() { mObject.reset(); }

    T& operator*() const { return dereference(); }
    T* operator->() const { return &dereference(); }

    T& dereference() const
    {
        if (!mObject) {
            std::cerr << "Tried to dereference NULL pointer in safe_ptr" << std::endl;
            throw std::runtime_error("Tried to dereference NULL pointer");
        }
        return *mObject;
    }

private:
    std::shared_ptr<T> mObject;
};

} // namespace cx
