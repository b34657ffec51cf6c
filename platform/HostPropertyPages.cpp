/*
 * Runs a property page without a window: the add-in builds groups and controls, shows the page,
 * and simulated input reaches its handler as callbacks. A page goes from Made to Open, Closing and
 * Closed and is never shown twice. Handlers may call back into the page, so state is updated
 * before they are notified and local references keep page and handler alive during the calls.
 */
#include "platform/HostPropertyPages.h"

#include "platform/HostApplication.h"
#include "platform/HostDocument.h"

namespace cxplat {

namespace {

IID kindId(LONG type)
{
    switch (type) {
    case kPageControlLabel:
        return iidOf<IHostPageLabel>;
    case kPageControlCheckbox:
        return iidOf<IHostPageCheckbox>;
    case kPageControlButton:
        return iidOf<IHostPageButton>;
    default:
        return iidOf<IHostPageOption>;
    }
}

bool isKindId(const IID& iid)
{
    return iid == iidOf<IHostPageLabel> || iid == iidOf<IHostPageCheckbox> || iid == iidOf<IHostPageButton>
           || iid == iidOf<IHostPageOption>;
}

} // namespace

HostPageControl::HostPageControl(HostPageGroup& group, LONG id, LONG type, std::wstring caption, LONG alignment,
                                 LONG options, std::wstring tip)
    : mGroup(&group), mId(id), mType(type), mCaption(std::move(caption)), mAlignment(alignment), mOptions(options),
      mTip(std::move(tip))
{
}

HRESULT HostPageControl::QueryInterface(const IID& iid, void** object)
{
    // One class implements all four kind interfaces, so the other three are hidden here: a button
    // asked for IHostPageCheckbox answers E_NOINTERFACE. Other interface ids go to the base.
    if (object && isKindId(iid) && iid != kindId(mType)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return HostObject::QueryInterface(iid, object);
}

IHostPageControl* HostPageControl::control()
{
    // Reaches the common base through the interface of the control's own kind, so the caller
    // starts from the one that QueryInterface would grant.
    switch (mType) {
    case kPageControlLabel:
        return static_cast<IHostPageLabel*>(this);
    case kPageControlCheckbox:
        return static_cast<IHostPageCheckbox*>(this);
    case kPageControlButton:
        return static_cast<IHostPageButton*>(this);
    default:
        return static_cast<IHostPageOption*>(this);
    }
}

HRESULT HostPageControl::SetEnabled(VARIANT_BOOL enabled)
{
    mEnabled = enabled != VARIANT_FALSE;
    return S_OK;
}

HRESULT HostPageControl::SetChecked(VARIANT_BOOL checked)
{
    // Reached through the checkbox or the option interface only.
    check(checked != VARIANT_FALSE);
    return S_OK;
}

HRESULT HostPageControl::GetChecked(VARIANT_BOOL* checked)
{
    if (!checked)
        return E_POINTER;
    *checked = mChecked ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

void HostPageControl::check(bool checked)
{
    mChecked = checked;
    // Options in a group exclude each other: with B checked, checking C clears B but leaves
    // checkboxes alone. Unchecking touches no sibling, so a group can have no option checked. The
    // handler is not told from here.
    if (checked && mType == kPageControlOption && mGroup)
        for (const auto& sibling : mGroup->controls())
            if (sibling.get() != this && sibling->type() == kPageControlOption)
                sibling->mChecked = false;
}

HostPageGroup::HostPageGroup(LONG id, std::wstring caption, LONG options)
    : mId(id), mCaption(std::move(caption)), mOptions(options)
{
}

HRESULT HostPageGroup::AddControl(LONG id, LONG controlType, BSTR caption, LONG alignment, LONG options, BSTR tip,
                                  IHostPageControl** control)
{
    if (!control)
        return E_POINTER;
    *control = nullptr;
    // A new kind must fall inside this range and get its own case in kindId() and control(), which
    // otherwise treat it as an option.
    if (controlType < kPageControlLabel || controlType > kPageControlOption)
        return E_INVALIDARG;
    auto made = makeComObject<HostPageControl>(*this, id, controlType, std::wstring(bstrView(caption)), alignment,
                                               options, std::wstring(bstrView(tip)));
    if (!made)
        return E_OUTOFMEMORY;
    // The group keeps one reference and the caller gets another, so a control can outlive its
    // group.
    mControls.push_back(made);
    return handOut(made->control(), control);
}

HRESULT HostPageGroup::SetVisible(VARIANT_BOOL visible)
{
    mVisible = visible != VARIANT_FALSE;
    return S_OK;
}

void HostPageGroup::detach()
{
    for (const auto& control : mControls)
        control->detach();
}

HostPropertyPage::HostPropertyPage(HostApplication& application, std::wstring title, LONG options,
                                   ComPtr<IHostPageHandler> handler)
    : mApplication(&application), mTitle(std::move(title)), mOptions(options), mHandler(std::move(handler))
{
}

HRESULT HostPropertyPage::AddGroupBox(LONG id, BSTR caption, LONG options, IHostPageGroup** group)
{
    if (!group)
        return E_POINTER;
    *group = nullptr;
    // Groups can still be added while the page is open, but not once it has closed or been
    // detached.
    if (mState == State::Closed || !mApplication)
        return E_UNEXPECTED;
    auto made = makeComObject<HostPageGroup>(id, std::wstring(bstrView(caption)), options);
    if (!made)
        return E_OUTOFMEMORY;
    mGroups.push_back(made);
    return handOut(made, group);
}

HRESULT HostPropertyPage::Show(LONG* result)
{
    if (!result)
        return E_POINTER;
    *result = kPageShowFailed;
    // Fails when the page was shown before, another page is open or no document is active; the
    // result then stays kPageShowFailed.
    if (!mApplication || mState != State::Made || mApplication->openPage() || !mApplication->activeDocument())
        return S_FALSE;
    // The handler may close the page during AfterActivation, so this reference keeps it alive
    // until the method returns.
    ComPtr<HostPropertyPage> keepAlive(this);
    mState = State::Open;
    mDocument = mApplication->activeDocument();
    // The application must know the page as open before the handler runs, so that calls made from
    // AfterActivation find it so.
    mApplication->setOpenPage(this);
    *result = kPageShown;
    if (mHandler)
        mHandler->AfterActivation();
    return S_OK;
}

HRESULT HostPropertyPage::Close(VARIANT_BOOL okay)
{
    // S_FALSE means the page was not open; the handler's own result from OnClose is not passed on.
    return close(okay != VARIANT_FALSE ? kPageCloseOkay : kPageCloseCancel).has_value() ? S_OK : S_FALSE;
}

std::optional<HRESULT> HostPropertyPage::close(LONG reason)
{
    // Also stops nesting: a handler that calls Close from OnClose finds the state Closing and gets
    // S_FALSE, so it is notified once.
    if (mState != State::Open)
        return std::nullopt;
    ComPtr<HostPropertyPage> keepAlive(this);
    // Taking the handler out ends the page's hold on it and makes further input fail, while the
    // local pointer serves both callbacks.
    ComPtr<IHostPageHandler> handler = std::move(mHandler);
    mState = State::Closing;
    // The result goes to the caller but cannot keep the page open.
    const HRESULT hr = handler ? handler->OnClose(reason) : S_OK;
    mState = State::Closed;
    mDocument = nullptr;
    // Tested again because OnClose may have led to detach(). The slot is freed before AfterClose,
    // so the handler can show another page from there.
    if (mApplication)
        mApplication->setOpenPage(nullptr);
    if (handler)
        handler->AfterClose();
    return hr;
}

HostPageControl* HostPropertyPage::findControl(LONG id, LONG type) const
{
    // Type 0 matches any kind. With duplicate ids the first match wins, in the order groups and
    // controls were added.
    for (const auto& group : mGroups)
        for (const auto& control : group->controls())
            if (control->id() == id && (type == 0 || control->type() == type))
                return control.get();
    return nullptr;
}

HostPageControl* HostPropertyPage::inputControl(LONG id, LONG type) const
{
    // Input needs an open page with a handler, and an enabled control in a visible group;
    // otherwise callers return nullopt, which differs from a handler's failure code.
    if (mState != State::Open || !mHandler)
        return nullptr;
    HostPageControl* control = findControl(id, type);
    if (!control || !control->enabled() || !control->group() || !control->group()->visible())
        return nullptr;
    return control;
}

std::optional<HRESULT> HostPropertyPage::pressButton(LONG id)
{
    if (!inputControl(id, kPageControlButton))
        return std::nullopt;
    // A local reference, since the callback may close the page and thereby empty mHandler.
    ComPtr<IHostPageHandler> handler = mHandler;
    return handler->OnButtonPress(id);
}

std::optional<HRESULT> HostPropertyPage::checkOption(LONG id)
{
    HostPageControl* option = inputControl(id, kPageControlOption);
    if (!option)
        return std::nullopt;
    // Checked before the callback, so a handler that reads the controls sees the new choice.
    // Choosing an option already checked notifies again.
    option->check(true);
    ComPtr<IHostPageHandler> handler = mHandler;
    return handler->OnOptionCheck(id);
}

std::optional<HRESULT> HostPropertyPage::setCheckbox(LONG id, bool checked)
{
    HostPageControl* checkbox = inputControl(id, kPageControlCheckbox);
    if (!checkbox)
        return std::nullopt;
    checkbox->check(checked);
    ComPtr<IHostPageHandler> handler = mHandler;
    return handler->OnCheckboxCheck(id, checked ? VARIANT_TRUE : VARIANT_FALSE);
}

std::optional<HRESULT> HostPropertyPage::undo()
{
    // Undo and redo belong to no control, so only the page's state and handler matter.
    if (mState != State::Open || !mHandler)
        return std::nullopt;
    ComPtr<IHostPageHandler> handler = mHandler;
    return handler->OnUndo();
}

std::optional<HRESULT> HostPropertyPage::redo()
{
    if (mState != State::Open || !mHandler)
        return std::nullopt;
    ComPtr<IHostPageHandler> handler = mHandler;
    return handler->OnRedo();
}

// Cuts the page's links without calling the handler and leaves mState alone. Show and AddGroupBox
// then fail for lack of an application, and input for lack of a handler.
void HostPropertyPage::detach()
{
    mApplication = nullptr;
    mDocument = nullptr;
    mHandler.reset();
    for (const auto& group : mGroups)
        group->detach();
}

} // namespace cxplat
