// IUnknown, the root of every interface between the add-in and its host, and the way an
// interface declares its id and base (CX_DECLARE_INTERFACE). Used by every COM-style
// interface of platform/, of the simulated host and of the add-in.
#pragma once

#include "platform/ComGuid.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <type_traits>

// Declares the id and the direct base of an interface; write it at the namespace scope of
// the interface, after its definition. The base chain lets objects answer queries for
// every interface their interfaces derive from. The root (IUnknown) names void as base.
#define CX_DECLARE_INTERFACE(Interface, Base, idText)                                          \
    static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, Interface>,                  \
                  #Interface " must derive from " #Base);                                      \
    constexpr GUID cxInterfaceId(std::type_identity<Interface>) { return cxplat::makeGuid(idText); } \
    Base* cxInterfaceBase(std::type_identity<Interface>)

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go away through Release only.
    ~IUnknown() = default;
};
CX_DECLARE_INTERFACE(IUnknown, void, "00000000-0000-0000-C000-000000000046");

namespace cxplat {

// An interface type with a declared id.
template <class I>
concept ComInterface = requires { cxInterfaceId(std::type_identity<I>{}); };

// The id of an interface type (an exact match: a derived interface without a declaration
// of its own does not inherit its base's id).
template <ComInterface I>
inline constexpr IID iidOf = cxInterfaceId(std::type_identity<I>{});

// The declared direct base of an interface; void for IUnknown.
template <ComInterface I>
using InterfaceBase = std::remove_pointer_t<decltype(cxInterfaceBase(std::type_identity<I>{}))>;

} // namespace cxplat

inline constexpr IID IID_IUnknown = cxplat::iidOf<IUnknown>;
