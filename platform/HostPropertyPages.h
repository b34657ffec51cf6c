// The simulated host's PropertyManager pages: a page with its handler, its group boxes and
// their controls, shown in the active document and closed by the user or the add-in. The
// application keeps the open page; the test harness presses its controls as a user would.
#pragma once

#include "platform/ComPtr.h"
#include "platform/HostAddinApi.h"
#include "platform/HostObject.h"
#include "platform/HostPropertyPagesApi.h"

#include <optional>
#include <string>
#include <vector>

namespace cxplat {

class HostApplication;
class HostModelDoc;
class HostPageGroup;

// One control; it answers the query of its own kind only.
class HostPageControl final
    : public HostObject<IHostPageLabel, IHostPageButton, IHostPageCheckbox, IHostPageOption> {
public:
    HostPageControl(HostPageGroup& group, LONG id, LONG type, std::wstring caption, LONG alignment, LONG options,
                    std::wstring tip);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    HRESULT SetEnabled(VARIANT_BOOL enabled) override;
    HRESULT SetChecked(VARIANT_BOOL checked) override;
    HRESULT GetChecked(VARIANT_BOOL* checked) override;

    // --- the host's side ---
    LONG id() const { return mId; }
    LONG type() const { return mType; }
    const std::wstring& caption() const { return mCaption; }
    const std::wstring& tip() const { return mTip; }
    LONG alignment() const { return mAlignment; }
    LONG options() const { return mOptions; }
    bool enabled() const { return mEnabled; }
    bool checked() const { return mChecked; }
    HostPageGroup* group() const { return mGroup; }
    // The interface of the control's kind, as AddControl hands it out.
    IHostPageControl* control();
    // Option buttons uncheck their siblings.
    void check(bool checked);
    void detach() { mGroup = nullptr; }

private:
    HostPageGroup* mGroup;
    LONG mId;
    LONG mType;
    std::wstring mCaption;
    LONG mAlignment;
    LONG mOptions;
    std::wstring mTip;
    bool mEnabled = true;
    bool mChecked = false;
};

class HostPageGroup final : public HostObject<IHostPageGroup> {
public:
    HostPageGroup(LONG id, std::wstring caption, LONG options);

    HRESULT AddControl(LONG id, LONG controlType, BSTR caption, LONG alignment, LONG options, BSTR tip,
                       IHostPageControl** control) override;
    HRESULT SetVisible(VARIANT_BOOL visible) override;

    LONG id() const { return mId; }
    const std::wstring& caption() const { return mCaption; }
    LONG options() const { return mOptions; }
    bool visible() const { return mVisible; }
    const std::vector<ComPtr<HostPageControl>>& controls() const { return mControls; }
    void detach();
    // Controls the add-in still holds lose their group.
    void FinalRelease() override { detach(); }

private:
    LONG mId;
    std::wstring mCaption;
    LONG mOptions;
    bool mVisible = true;
    std::vector<ComPtr<HostPageControl>> mControls;
};

class HostPropertyPage final : public HostObject<IHostPropertyPage> {
public:
    enum class State { Made, Open, Closing, Closed };

    HostPropertyPage(HostApplication& application, std::wstring title, LONG options,
                     ComPtr<IHostPageHandler> handler);

    HRESULT AddGroupBox(LONG id, BSTR caption, LONG options, IHostPageGroup** group) override;
    HRESULT Show(LONG* result) override;
    HRESULT Close(VARIANT_BOOL okay) override;

    // --- the host's side ---
    const std::wstring& title() const { return mTitle; }
    LONG options() const { return mOptions; }
    State state() const { return mState; }
    bool isOpen() const { return mState == State::Open; }
    HostModelDoc* document() const { return mDocument; }
    const std::vector<ComPtr<HostPageGroup>>& groups() const { return mGroups; }
    // The first control of that id (and type, unless 0); null for none.
    HostPageControl* findControl(LONG id, LONG type = 0) const;

    // What the user does on the open page; nothing (nullopt) when the page is not open or the
    // control is missing, disabled or in a hidden group; else the handler's result.
    std::optional<HRESULT> pressButton(LONG id);
    std::optional<HRESULT> checkOption(LONG id);
    std::optional<HRESULT> setCheckbox(LONG id, bool checked);
    std::optional<HRESULT> undo();
    std::optional<HRESULT> redo();
    // Closes the page for reason: OnClose(reason), then AfterClose.
    std::optional<HRESULT> close(LONG reason);

    // The application shuts down.
    void detach();

private:
    HostPageControl* inputControl(LONG id, LONG type) const;

    HostApplication* mApplication;
    std::wstring mTitle;
    LONG mOptions;
    ComPtr<IHostPageHandler> mHandler;
    std::vector<ComPtr<HostPageGroup>> mGroups;
    State mState = State::Made;
    HostModelDoc* mDocument = nullptr;
};

} // namespace cxplat
