// IDispatch, late-bound calls by dispatch id (the host calls the add-in's commands by name
// and fires events by id), and DispatchTable, which binds ids and names to handlers or to
// member functions with typed parameters. Used by dual interfaces, event sinks and the host.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComPtr.h"
#include "platform/ComUnknown.h"
#include "platform/ComVariant.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

using DISPID = LONG;
constexpr DISPID DISPID_UNKNOWN = -1;

struct IDispatch : IUnknown {
    // The dispatch id of a member by name; names compare without regard to case, as in
    // type libraries. DISP_E_UNKNOWNNAME when there is none.
    virtual HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) = 0;
    // Calls member id with count arguments, FIRST ARGUMENT FIRST (Windows' DISPPARAMS list
    // them last first). The caller owns the arguments. result may be null; otherwise it
    // holds a valid value (normally VT_EMPTY) and receives the member's return value.
    // DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT and DISP_E_TYPEMISMATCH as usual.
    virtual HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) = 0;
};
CX_DECLARE_INTERFACE(IDispatch, IUnknown, "00020400-0000-0000-C000-000000000046");

inline constexpr IID IID_IDispatch = cxplat::iidOf<IDispatch>;

namespace cxplat {

namespace detail {

template <class T>
constexpr VARTYPE numberVarType()
{
    if constexpr (std::is_floating_point_v<T>)
        return sizeof(T) == 4 ? VT_R4 : VT_R8;
    else if constexpr (std::is_signed_v<T>)
        return sizeof(T) == 1 ? VT_I1 : sizeof(T) == 2 ? VT_I2 : sizeof(T) == 4 ? VT_I4 : VT_I8;
    else
        return sizeof(T) == 1 ? VT_UI1 : sizeof(T) == 2 ? VT_UI2 : sizeof(T) == 4 ? VT_UI4 : VT_UI8;
}

template <class T>
concept DispNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                     !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char>;

// Every numeric member of VARIANT's union starts at its first byte.
template <DispNumber T>
HRESULT variantToNumber(const VARIANT& value, T& out)
{
    ComVariant converted;
    const HRESULT hr = variantChangeType(&converted, &value, numberVarType<T>());
    if (SUCCEEDED(hr))
        std::memcpy(&out, &converted.llVal, sizeof(T));
    return hr;
}

template <DispNumber T>
void numberToVariant(T number, VARIANT& out)
{
    out.vt = numberVarType<T>();
    out.llVal = 0;
    std::memcpy(&out.llVal, &number, sizeof(T));
}

// One argument of a bound member, converted from its VARIANT; unsupported parameter
// types fail to compile.
template <class P>
struct DispIn;

template <DispNumber T>
struct DispIn<T> {
    T value{};
    HRESULT load(const VARIANT& v) { return variantToNumber(v, value); }
    T get() const { return value; }
};

template <>
struct DispIn<bool> {
    bool value = false;
    HRESULT load(const VARIANT& v)
    {
        ComVariant converted;
        const HRESULT hr = variantChangeType(&converted, &v, VT_BOOL);
        value = SUCCEEDED(hr) && converted.boolVal != VARIANT_FALSE;
        return hr;
    }
    bool get() const { return value; }
};

// Texts are borrowed from the caller's argument (converted into a temporary when needed).
template <>
struct DispIn<BSTR> {
    ComVariant converted;
    BSTR value = nullptr;
    HRESULT load(const VARIANT& v)
    {
        if (v.vt == VT_BSTR) {
            value = v.bstrVal;
            return S_OK;
        }
        const HRESULT hr = variantChangeType(&converted, &v, VT_BSTR);
        value = SUCCEEDED(hr) ? converted.bstrVal : nullptr;
        return hr;
    }
    BSTR get() const { return value; }
};

template <>
struct DispIn<const OLECHAR*> : DispIn<BSTR> {};

// Objects are borrowed too; the member gets the interface it asks for, by query.
template <ComInterface I>
struct DispIn<I*> {
    ComPtr<I> held;
    HRESULT load(const VARIANT& v)
    {
        if (v.vt == VT_EMPTY)
            return S_OK;
        if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
        if (!object)
            return S_OK;
        return SUCCEEDED(object->QueryInterface(iidOf<I>, held.putVoid())) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    I* get() const { return held.get(); }
};

template <>
struct DispIn<const VARIANT&> {
    const VARIANT* value = nullptr;
    HRESULT load(const VARIANT& v)
    {
        value = &v;
        return S_OK;
    }
    const VARIANT& get() const { return *value; }
};

// A last parameter that is a pointer to a value receives the member's return value.
template <class P>
struct IsDispRetval : std::false_type {};
template <DispNumber T>
struct IsDispRetval<T*> : std::true_type {};
template <>
struct IsDispRetval<bool*> : std::true_type {};
template <>
struct IsDispRetval<BSTR*> : std::true_type {};
template <>
struct IsDispRetval<VARIANT*> : std::true_type {};
template <ComInterface I>
struct IsDispRetval<I**> : std::true_type {};

template <class P>
struct DispOut;

template <DispNumber T>
struct DispOut<T*> {
    T value{};
    T* slot() { return &value; }
    void finish(VARIANT* result)
    {
        if (result && SUCCEEDED(variantClear(result)))
            numberToVariant(value, *result);
    }
};

template <>
struct DispOut<bool*> {
    bool value = false;
    bool* slot() { return &value; }
    void finish(VARIANT* result)
    {
        if (result && SUCCEEDED(variantClear(result))) {
            result->vt = VT_BOOL;
            result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        }
    }
};

template <>
struct DispOut<BSTR*> {
    ComBstr value;
    BSTR* slot() { return value.put(); }
    void finish(VARIANT* result)
    {
        if (result && SUCCEEDED(variantClear(result))) {
            result->vt = VT_BSTR;
            result->bstrVal = value.detach();
        }
    }
};

template <>
struct DispOut<VARIANT*> {
    ComVariant value;
    VARIANT* slot() { return &value; }
    void finish(VARIANT* result)
    {
        if (result)
            value.detach(result);
    }
};

template <ComInterface I>
struct DispOut<I**> {
    ComPtr<I> value;
    I** slot() { return value.put(); }
    void finish(VARIANT* result)
    {
        if (!result || FAILED(variantClear(result)))
            return;
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            result->vt = VT_DISPATCH;
            result->pdispVal = value.detach();
        } else {
            result->vt = VT_UNKNOWN;
            result->punkVal = value.detach();
        }
    }
};

template <class C, class... Params, std::size_t... I>
HRESULT invokeBound(C* object, HRESULT (C::*method)(Params...), const VARIANT* args, UINT count,
                    VARIANT* result, std::index_sequence<I...>)
{
    using Tuple = std::tuple<Params...>;
    if (count != sizeof...(I))
        return DISP_E_BADPARAMCOUNT;
    std::tuple<DispIn<std::tuple_element_t<I, Tuple>>...> in;
    HRESULT hr = S_OK;
    (void)(SUCCEEDED(hr = std::get<I>(in).load(args[I])) && ...);
    if (FAILED(hr))
        return hr;
    if constexpr (sizeof...(Params) > sizeof...(I)) {
        DispOut<std::tuple_element_t<sizeof...(Params) - 1, Tuple>> out;
        hr = (object->*method)(std::get<I>(in).get()..., out.slot());
        out.finish(SUCCEEDED(hr) ? result : nullptr);
        return hr;
    } else {
        (void)result;
        return (object->*method)(std::get<I>(in).get()...);
    }
}

} // namespace detail

// Members of a dispatch interface by id and name. The table is owned by the object whose
// members it calls, so a bound member function's object outlives it.
class DispatchTable {
public:
    using Handler = std::function<HRESULT(const VARIANT* args, UINT count, VARIANT* result)>;

    // Adds or replaces member id; an empty name binds by id only (event handlers).
    void add(DISPID id, std::wstring name, Handler handler);

    // Binds a member function. Its parameters are taken from the arguments in order:
    // numbers (converted with range checks), bool, BSTR (borrowed), interface pointers
    // (borrowed, obtained by query) and const VARIANT&. A last parameter that points to a
    // number, bool, BSTR, VARIANT or interface pointer receives the return value, which
    // goes to the caller's result when the member succeeds.
    template <class C, class... Params>
    void add(DISPID id, std::wstring name, C* object, HRESULT (C::*method)(Params...))
    {
        constexpr bool retval = [] {
            if constexpr (sizeof...(Params) == 0)
                return false;
            else
                return detail::IsDispRetval<
                    std::tuple_element_t<sizeof...(Params) - 1, std::tuple<Params...>>>::value;
        }();
        constexpr std::size_t inputs = sizeof...(Params) - (retval ? 1 : 0);
        add(id, std::move(name), [object, method](const VARIANT* args, UINT count, VARIANT* result) {
            return detail::invokeBound(object, method, args, count, result,
                                       std::make_index_sequence<inputs>{});
        });
    }

    bool contains(DISPID id) const { return mEntries.count(id) != 0; }
    // What IDispatch::GetIDsOfNames and IDispatch::Invoke answer.
    HRESULT idOfName(std::wstring_view name, DISPID* id) const;
    HRESULT invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) const;

private:
    struct Entry {
        std::wstring name;
        Handler handler;
    };
    std::map<DISPID, Entry> mEntries;
};

// A call by member name, for callers of dispatch interfaces (the host calling commands):
// the arguments become VARIANTs in order; result may be null.
template <class... Args>
HRESULT invokeByName(IDispatch* target, std::wstring_view name, VARIANT* result, const Args&... args)
{
    if (!target)
        return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = target->GetIDsOfNames(ComBstr(name).get(), &id);
    if (FAILED(hr))
        return hr;
    ComVariant values[sizeof...(Args) + 1] = {ComVariant(args)...};
    return target->Invoke(id, values, UINT(sizeof...(Args)), result);
}

} // namespace cxplat
