// Cached access to one extension of a geometry by its type id: the extension pointer is
// looked up again only when the geometry's change counter has moved. Handles on extension
// items (grips, blending-function elements, patches) and the per-extension function sets use it.
#pragma once

#include "surface/Geometry.h"

#include <cstdint>
#include <type_traits>

namespace cx4 {

// The type id an extension class is registered under: its kTypeId unless specialised.
template <typename T>
inline constexpr int32_t kExtensionTypeId = T::kTypeId;

// When the geometry's change counter differs from stamp: stamp takes the counter and
// extension becomes the geometry's extension of T's type id (null when it has none, or when
// the entry is of another class). Returns whether it looked. Never creates an extension:
// whoever adds or removes one touches the counter, so the next refresh sees it.
template <typename T>
bool refreshCachedExtension(const Geometry& geometry, int32_t& stamp, T*& extension)
{
    if (stamp == geometry.changeCounter())
        return false;
    stamp = geometry.changeCounter();
    extension = extensionAs<std::remove_const_t<T>>(geometry.findExtension(kExtensionTypeId<std::remove_const_t<T>>));
    return true;
}

// An item of an extension of class T: its index, the geometry, and the extension as last
// looked up. A handle made with stamp 0 looks up on first use. Derived handles that cache
// more from the extension drop it when refresh() answers true.
template <typename T>
class ExtensionHandle {
public:
    ExtensionHandle() = default;
    ExtensionHandle(int32_t index, Geometry* geometry) : mIndex(index), mGeometry(geometry) {}

    int32_t index() const { return mIndex; }
    Geometry* geometry() const { return mGeometry; }
    int32_t stamp() const { return mStamp; }

    // Looks the extension up again when the change counter moved; true when it did.
    bool refresh() const
    {
        return mGeometry != nullptr && refreshCachedExtension(*mGeometry, mStamp, mExtension);
    }
    T* extension() const
    {
        refresh();
        return mExtension;
    }
    // As last looked up, without the stamp test.
    T* cachedExtension() const { return mExtension; }

    // Same item of the same geometry.
    friend bool operator==(const ExtensionHandle& a, const ExtensionHandle& b)
    {
        return a.mIndex == b.mIndex && a.mGeometry == b.mGeometry;
    }

protected:
    int32_t mIndex = -1;
    Geometry* mGeometry = nullptr;
    mutable int32_t mStamp = 0;
    mutable T* mExtension = nullptr;
};

} // namespace cx4
