// The simulated host's command manager of one add-in: command groups with their icons,
// document types, toolbar and menu settings and items. The application keeps one per
// add-in cookie; the test harness uses the items (state by enable method, then callback).
#pragma once

#include "platform/ComPtr.h"
#include "platform/HostCommandsApi.h"
#include "platform/HostObject.h"

#include <string>
#include <vector>

namespace cxplat {

struct HostCommandItem {
    std::wstring name;
    LONG position = -1;
    std::wstring hint;
    std::wstring tooltip;
    LONG imageIndex = 0;
    std::wstring callback;
    std::wstring enableMethod;
    LONG userId = 0;
    bool spacer = false;
};

class HostCommandGroup final : public HostObject<IHostCommandGroup> {
public:
    HostCommandGroup(LONG userId, std::wstring title, std::wstring tooltip, std::wstring hint, LONG position);

    HRESULT SetLargeIconList(BSTR path) override;
    HRESULT SetSmallIconList(BSTR path) override;
    HRESULT SetLargeMainIcon(BSTR path) override;
    HRESULT SetSmallMainIcon(BSTR path) override;
    HRESULT SetDocumentTypes(LONG types) override;
    HRESULT SetHasMenu(VARIANT_BOOL on) override;
    HRESULT SetHasToolbar(VARIANT_BOOL on) override;
    HRESULT AddCommandItem(BSTR name, LONG position, BSTR hint, BSTR tooltip, LONG imageIndex, BSTR callback,
                           BSTR enableMethod, LONG userId, LONG* index) override;
    HRESULT AddSpacer(LONG position, VARIANT_BOOL* ok) override;
    HRESULT Activate(VARIANT_BOOL* ok) override;

    // --- the host's side ---
    LONG userId() const { return mUserId; }
    const std::wstring& title() const { return mTitle; }
    const std::wstring& tooltip() const { return mTooltip; }
    const std::wstring& hint() const { return mHint; }
    LONG position() const { return mPosition; }
    const std::wstring& largeIconList() const { return mLargeIconList; }
    const std::wstring& smallIconList() const { return mSmallIconList; }
    const std::wstring& largeMainIcon() const { return mLargeMainIcon; }
    const std::wstring& smallMainIcon() const { return mSmallMainIcon; }
    LONG documentTypes() const { return mDocumentTypes; }
    bool hasMenu() const { return mHasMenu; }
    bool hasToolbar() const { return mHasToolbar; }
    bool active() const { return mActive; }
    bool removed() const { return mRemoved; }
    const std::vector<HostCommandItem>& items() const { return mItems; }
    // Shows in a document of that type (kDocumentNone for no document).
    bool showsIn(LONG documentType) const;
    void markRemoved() { mRemoved = true; }

private:
    HRESULT insert(HostCommandItem item, LONG position, LONG* index);

    LONG mUserId;
    std::wstring mTitle, mTooltip, mHint;
    LONG mPosition;
    std::wstring mLargeIconList, mSmallIconList, mLargeMainIcon, mSmallMainIcon;
    LONG mDocumentTypes = 0;
    bool mHasMenu = true;
    bool mHasToolbar = false;
    bool mActive = false;
    bool mRemoved = false;
    std::vector<HostCommandItem> mItems;
};

class HostCommandManager final : public HostObject<IHostCommandManager> {
public:
    HRESULT CreateCommandGroup(LONG userId, BSTR title, BSTR tooltip, BSTR hint, LONG position,
                               IHostCommandGroup** group) override;
    HRESULT RemoveCommandGroup(LONG userId, VARIANT_BOOL* ok) override;

    // The add-in's groups, in the order made.
    const std::vector<ComPtr<HostCommandGroup>>& groups() const { return mGroups; }
    HostCommandGroup* group(LONG userId) const;
    // The item of that name in an active group; null for none.
    const HostCommandItem* findItem(std::wstring_view name, const HostCommandGroup** group = nullptr) const;

private:
    std::vector<ComPtr<HostCommandGroup>> mGroups;
};

} // namespace cxplat
