/*
 * Stores dispatch members by id and answers the name lookup and the call for objects that own a
 * table. A caller usually turns a name into an id, then invokes that id.
 */
#include "platform/ComDispatch.h"

#include "platform/WinShimsText.h"

namespace cxplat {

void DispatchTable::add(DISPID id, std::wstring name, Handler handler)
{
    mEntries[id] = Entry{std::move(name), std::move(handler)};
}

HRESULT DispatchTable::idOfName(std::wstring_view name, DISPID* id) const
{
    if (!id)
        return E_POINTER;
    *id = DISPID_UNKNOWN;
    if (name.empty())
        return DISP_E_UNKNOWNNAME;
    // Entries are visited in ascending id order, so if two share a name the lower id wins.
    for (const auto& [entryId, entry] : mEntries) {
        if (equalsIgnoringCase(entry.name, name)) {
            *id = entryId;
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchTable::invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) const
{
    const auto found = mEntries.find(id);
    if (found == mEntries.end() || !found->second.handler)
        return DISP_E_MEMBERNOTFOUND;
    if (count > 0 && !args)
        return E_INVALIDARG;
    // A copy: the member may rebind the table while it runs.
    const Handler handler = found->second.handler;
    return handler(args, count, result);
}

} // namespace cxplat
