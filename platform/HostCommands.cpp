/*
 * Keeps what an add-in registers for its toolbars and menus: command groups, their settings and
 * their ordered items. A manager creates groups by user id, and a group takes items until it is
 * activated or removed. Callbacks and enable methods are stored as names only; nothing here calls
 * the add-in. Item lookup goes through the manager and sees active groups alone, so an item can be
 * found only after Activate.
 */
#include "platform/HostCommands.h"

#include "platform/HostDocumentApi.h"

#include <algorithm>

namespace cxplat {

namespace {

// Copies the text, so the group does not depend on how long the caller's BSTR lives.
HRESULT keep(BSTR text, std::wstring& into)
{
    into = std::wstring(bstrView(text));
    return S_OK;
}

} // namespace

HostCommandGroup::HostCommandGroup(LONG userId, std::wstring title, std::wstring tooltip, std::wstring hint, LONG position)
    : mUserId(userId), mTitle(std::move(title)), mTooltip(std::move(tooltip)), mHint(std::move(hint)), mPosition(position)
{
}

HRESULT HostCommandGroup::SetLargeIconList(BSTR path) { return keep(path, mLargeIconList); }
HRESULT HostCommandGroup::SetSmallIconList(BSTR path) { return keep(path, mSmallIconList); }
HRESULT HostCommandGroup::SetLargeMainIcon(BSTR path) { return keep(path, mLargeMainIcon); }
HRESULT HostCommandGroup::SetSmallMainIcon(BSTR path) { return keep(path, mSmallMainIcon); }

// Replaces the whole mask instead of adding to it. The mask starts at 0, so a group shows nowhere
// until this is called.
HRESULT HostCommandGroup::SetDocumentTypes(LONG types)
{
    mDocumentTypes = types;
    return S_OK;
}

HRESULT HostCommandGroup::SetHasMenu(VARIANT_BOOL on)
{
    // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE accepts any nonzero value as true.
    mHasMenu = on != VARIANT_FALSE;
    return S_OK;
}

HRESULT HostCommandGroup::SetHasToolbar(VARIANT_BOOL on)
{
    mHasToolbar = on != VARIANT_FALSE;
    return S_OK;
}

// Shared by AddCommandItem and AddSpacer, so both obey the same state and position rules. With
// three items present, position -1 gives index 3, position 1 gives index 1, and position 10 is
// clamped to 3.
HRESULT HostCommandGroup::insert(HostCommandItem item, LONG position, LONG* index)
{
    if (index)
        *index = -1;
    if (mActive || mRemoved)
        return E_UNEXPECTED;
    // Must come before the cast below: -2 as a size_t would be huge and would be clamped to the
    // end like an append.
    if (position < -1)
        return E_INVALIDARG;
    const std::size_t at = position == -1 ? mItems.size() : std::min<std::size_t>(std::size_t(position), mItems.size());
    // Records the position asked for, not the resulting index: an appended item keeps -1.
    item.position = position;
    mItems.insert(mItems.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    if (index)
        *index = static_cast<LONG>(at);
    return S_OK;
}

HRESULT HostCommandGroup::AddCommandItem(BSTR name, LONG position, BSTR hint, BSTR tooltip, LONG imageIndex, BSTR callback,
                                         BSTR enableMethod, LONG userId, LONG* index)
{
    if (sysStringLen(name) == 0)
        return E_INVALIDARG;
    HostCommandItem item;
    item.name = std::wstring(bstrView(name));
    item.hint = std::wstring(bstrView(hint));
    item.tooltip = std::wstring(bstrView(tooltip));
    item.imageIndex = imageIndex;
    item.callback = std::wstring(bstrView(callback));
    item.enableMethod = std::wstring(bstrView(enableMethod));
    item.userId = userId;
    return insert(std::move(item), position, index);
}

HRESULT HostCommandGroup::AddSpacer(LONG position, VARIANT_BOOL* ok)
{
    // A spacer takes up an index like any other item, but findItem skips it by its flag.
    HostCommandItem spacer;
    spacer.spacer = true;
    const HRESULT hr = insert(std::move(spacer), position, nullptr);
    if (ok)
        *ok = SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

// Activating twice succeeds and changes nothing. Only adding items is closed off afterwards; the
// setters do not test the state.
HRESULT HostCommandGroup::Activate(VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (mRemoved)
        return E_UNEXPECTED;
    mActive = true;
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

// Tests the mask alone, not whether the group is active. With a mask of 6 (part 2 plus assembly 4)
// the group shows in parts and assemblies, while 6 & 8 is 0 for drawings.
bool HostCommandGroup::showsIn(LONG documentType) const
{
    switch (documentType) {
    case kDocumentNone:
        return (mDocumentTypes & kCommandGroupShowNoDocument) != 0;
    case kDocumentPart:
        return (mDocumentTypes & kCommandGroupShowPart) != 0;
    case kDocumentAssembly:
        return (mDocumentTypes & kCommandGroupShowAssembly) != 0;
    case kDocumentDrawing:
        return (mDocumentTypes & kCommandGroupShowDrawing) != 0;
    default:
        return false;
    }
}

HRESULT HostCommandManager::CreateCommandGroup(LONG userId, BSTR title, BSTR tooltip, BSTR hint, LONG position,
                                               IHostCommandGroup** group)
{
    if (!group)
        return E_POINTER;
    *group = nullptr;
    // The this-> is needed because the out parameter hides the method of the same name. An id is
    // free again once its group has been removed.
    if (this->group(userId))
        return S_FALSE;
    auto made = makeComObject<HostCommandGroup>(userId, std::wstring(bstrView(title)), std::wstring(bstrView(tooltip)),
                                                std::wstring(bstrView(hint)), position);
    if (!made)
        return E_OUTOFMEMORY;
    mGroups.push_back(made);
    return handOut(made, group);
}

HRESULT HostCommandManager::RemoveCommandGroup(LONG userId, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    const auto found =
        std::find_if(mGroups.begin(), mGroups.end(), [userId](const auto& g) { return g->userId() == userId; });
    if (found == mGroups.end())
        return S_FALSE;
    // The add-in may still hold the group; it then takes no more items.
    (*found)->markRemoved();
    // Erasing invalidates found and drops the manager's reference, so the group has to be marked
    // before this.
    mGroups.erase(found);
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HostCommandGroup* HostCommandManager::group(LONG userId) const
{
    for (const auto& g : mGroups)
        if (g->userId() == userId)
            return g.get();
    return nullptr;
}

// Names are compared exactly, case included, and the first match wins in order of group creation,
// then item order. group is written only on a match. The returned pointer stays valid while its
// group lives, because an active group takes no more items and its vector no longer moves.
const HostCommandItem* HostCommandManager::findItem(std::wstring_view name, const HostCommandGroup** group) const
{
    for (const auto& g : mGroups) {
        if (!g->active())
            continue;
        for (const HostCommandItem& item : g->items()) {
            if (!item.spacer && item.name == name) {
                if (group)
                    *group = g.get();
                return &item;
            }
        }
    }
    return nullptr;
}

} // namespace cxplat
