/*
 * Keeps class registrations in a map keyed by CLSID and creates objects from them. Creation by
 * ProgID first resolves the name to a CLSID, then joins the path of creation by CLSID: the
 * registered entry function supplies an IClassFactory, whose CreateInstance makes the object.
 * Nothing is cached between calls, so a class must be added before it is looked up, and removing
 * it affects the next lookup at once.
 */
#include "platform/ComClassFactory.h"

#include "platform/WinShimsText.h"

namespace cxplat {

namespace {

// A registration may leave versionedProgId empty, so an empty name is refused first; otherwise it
// would match such a class.
bool namesProgId(const ComClassRegistration& entry, std::wstring_view progId)
{
    return !progId.empty() &&
           (equalsIgnoringCase(entry.progId, progId) || equalsIgnoringCase(entry.versionedProgId, progId));
}

} // namespace

ComClassTable& ComClassTable::process()
{
    static ComClassTable table;
    return table;
}

// The result points into the map, so it holds only until that entry is removed or the table is
// cleared.
const ComClassRegistration* ComClassTable::findProgId(std::wstring_view progId) const
{
    for (const auto& [clsid, entry] : mClasses)
        if (namesProgId(entry, progId))
            return &entry;
    return nullptr;
}

HRESULT ComClassTable::add(const ComClassRegistration& registration)
{
    if (!registration.getClassObject)
        return E_INVALIDARG;
    // Both names are checked before the map is written, so a refused registration changes nothing.
    // A name held by the same CLSID passes, which lets a class register again.
    for (const std::wstring* name : {&registration.progId, &registration.versionedProgId}) {
        if (name->empty())
            continue;
        const ComClassRegistration* owner = findProgId(*name);
        if (owner && owner->clsid != registration.clsid)
            return E_INVALIDARG;
    }
    mClasses[registration.clsid] = registration;
    return S_OK;
}

HRESULT ComClassTable::remove(const CLSID& clsid) { return mClasses.erase(clsid) ? S_OK : S_FALSE; }

void ComClassTable::clear() { mClasses.clear(); }

HRESULT ComClassTable::getClassObject(const CLSID& clsid, const IID& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const auto found = mClasses.find(clsid);
    if (found == mClasses.end())
        return REGDB_E_CLASSNOTREG;
    return found->second.getClassObject(clsid, iid, object);
}

HRESULT ComClassTable::createInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    // Covers an entry function that reports success yet gives no factory.
    if (!factory)
        return E_UNEXPECTED;
    return factory->CreateInstance(outer, iid, object);
}

HRESULT ComClassTable::createInstance(std::wstring_view progId, IUnknown* outer, const IID& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    const HRESULT hr = clsidFromProgId(progId, &clsid);
    // Replaces CO_E_CLASSSTRING, so an unknown ProgID fails with the same code as an unknown
    // CLSID.
    if (FAILED(hr))
        return REGDB_E_CLASSNOTREG;
    return createInstance(clsid, outer, iid, object);
}

HRESULT ComClassTable::clsidFromProgId(std::wstring_view progId, CLSID* clsid) const
{
    if (!clsid)
        return E_POINTER;
    const ComClassRegistration* entry = findProgId(progId);
    if (!entry)
        return CO_E_CLASSSTRING;
    *clsid = entry->clsid;
    return S_OK;
}

} // namespace cxplat
