/*
 * Wraps the host's COM objects so that a test can read which calls the add-in made and make some
 * of them fail. RecordingAddin is created through its ProgID, creates the real add-in and connects
 * it to a RecordingApplication in place of the host's application. From there the wrapping
 * spreads: the command manager, the command groups and the connection points that the add-in asks
 * for come back inside recorders of their own. The recorders share one log, hostCalls(), which
 * holds the calls in order and the names that are to fail.
 */
#include "RecordingHost.h"

#include "platform/ComBstr.h"
#include "platform/ComClassFactory.h"
#include "platform/ComConnectionPoint.h"
#include "platform/ComObject.h"
#include "platform/HostCommandsApi.h"
#include "platform/HostObject.h"

#include <algorithm>

namespace addintest {

namespace {

using cxplat::ComPtr;

// Copies the text, because the BSTR belongs to the caller while the log line outlives the call.
std::wstring textOf(BSTR text)
{
    return std::wstring(cxplat::bstrView(text));
}

// Logs the call; true when the test wants it to fail.
bool logCall(std::wstring line, std::wstring_view method)
{
    // The line goes in before the failing names are looked up, so a call that is made to fail
    // still shows in the log. The line may carry an argument ("AddCommandItem CmdToggleBoxMode")
    // while failing holds the bare method name, hence the two parameters. The result is only a
    // wish: the caller has to turn it into E_FAIL, as Advise does.
    hostCalls().calls.push_back(std::move(line));
    return hostCalls().failing.count(std::wstring(method)) != 0;
}

// FindConnectionPoint puts this around the host's point. The cookie is passed on but not logged,
// so a test can match Advise and Unadvise by number and order, not by value.
class RecordingConnectionPoint final : public cxplat::ComObject<IConnectionPoint> {
public:
    explicit RecordingConnectionPoint(ComPtr<IConnectionPoint> inner) : mInner(std::move(inner)) {}
    HRESULT GetConnectionInterface(IID* iid) override { return mInner->GetConnectionInterface(iid); }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        // A refused Advise stops here: the host never learns of the sink and the cookie stays
        // unwritten.
        if (logCall(L"Advise", L"Advise"))
            return E_FAIL;
        return mInner->Advise(sink, cookie);
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        // The result of logCall is left unused, so naming Unadvise in failing changes nothing and
        // the host still drops the sink.
        logCall(L"Unadvise", L"Unadvise");
        return mInner->Unadvise(cookie);
    }

private:
    ComPtr<IConnectionPoint> mInner;
};

class RecordingCommandGroup final : public cxplat::HostObject<IHostCommandGroup> {
public:
    explicit RecordingCommandGroup(ComPtr<IHostCommandGroup> inner) : mInner(std::move(inner)) {}
    HRESULT SetLargeIconList(BSTR path) override { return forward(L"SetLargeIconList", &IHostCommandGroup::SetLargeIconList, path); }
    HRESULT SetSmallIconList(BSTR path) override { return forward(L"SetSmallIconList", &IHostCommandGroup::SetSmallIconList, path); }
    HRESULT SetLargeMainIcon(BSTR path) override { return forward(L"SetLargeMainIcon", &IHostCommandGroup::SetLargeMainIcon, path); }
    HRESULT SetSmallMainIcon(BSTR path) override { return forward(L"SetSmallMainIcon", &IHostCommandGroup::SetSmallMainIcon, path); }
    HRESULT SetDocumentTypes(LONG types) override
    {
        logCall(L"SetDocumentTypes " + std::to_wstring(types), L"SetDocumentTypes");
        return mInner->SetDocumentTypes(types);
    }
    HRESULT SetHasMenu(VARIANT_BOOL on) override
    {
        // Any value but zero logs as "on", since VARIANT_TRUE is -1 and not 1. The parentheses are
        // needed because + binds tighter than the conditional operator.
        logCall(std::wstring(L"SetHasMenu ") + (on ? L"on" : L"off"), L"SetHasMenu");
        return mInner->SetHasMenu(on);
    }
    HRESULT SetHasToolbar(VARIANT_BOOL on) override
    {
        logCall(std::wstring(L"SetHasToolbar ") + (on ? L"on" : L"off"), L"SetHasToolbar");
        return mInner->SetHasToolbar(on);
    }
    HRESULT AddCommandItem(BSTR name, LONG position, BSTR hint, BSTR tooltip, LONG imageIndex, BSTR callback,
                           BSTR enableMethod, LONG userId, LONG* index) override
    {
        // The name is the only argument in the log line. When the call is made to fail, the host
        // adds no item and index stays unwritten.
        if (logCall(L"AddCommandItem " + textOf(name), L"AddCommandItem"))
            return E_FAIL;
        return mInner->AddCommandItem(name, position, hint, tooltip, imageIndex, callback, enableMethod, userId, index);
    }
    HRESULT AddSpacer(LONG position, VARIANT_BOOL* ok) override
    {
        logCall(L"AddSpacer", L"AddSpacer");
        return mInner->AddSpacer(position, ok);
    }
    HRESULT Activate(VARIANT_BOOL* ok) override
    {
        logCall(L"Activate", L"Activate");
        return mInner->Activate(ok);
    }

private:
    // The four icon setters share one signature, so a pointer to the interface's method selects
    // which of them to call. The path stays out of the log: the line is the bare method name, such
    // as "SetLargeIconList".
    HRESULT forward(const wchar_t* method, HRESULT (IHostCommandGroup::*call)(BSTR), BSTR path)
    {
        logCall(method, method);
        // The brackets around the left part are needed because a call binds tighter than ->*. The
        // call through the pointer is still virtual, so the host's override runs.
        return (mInner.get()->*call)(path);
    }
    ComPtr<IHostCommandGroup> mInner;
};

class RecordingCommandManager final : public cxplat::HostObject<IHostCommandManager> {
public:
    explicit RecordingCommandManager(ComPtr<IHostCommandManager> inner) : mInner(std::move(inner)) {}
    HRESULT CreateCommandGroup(LONG userId, BSTR title, BSTR tooltip, BSTR hint, LONG position,
                               IHostCommandGroup** group) override
    {
        if (logCall(L"CreateCommandGroup " + std::to_wstring(userId), L"CreateCommandGroup"))
            return E_FAIL;
        // The host's group goes into a local pointer first, because the caller must receive the
        // recorder and not the group itself. The recorder keeps a reference of its own, so the
        // local one can end with this method. The host's hr is returned unchanged.
        ComPtr<IHostCommandGroup> made;
        const HRESULT hr = mInner->CreateCommandGroup(userId, title, tooltip, hint, position, made.put());
        if (made)
            cxplat::handOut(cxplat::makeComObject<RecordingCommandGroup>(made), group);
        return hr;
    }
    HRESULT RemoveCommandGroup(LONG userId, VARIANT_BOOL* ok) override
    {
        logCall(L"RemoveCommandGroup " + std::to_wstring(userId), L"RemoveCommandGroup");
        return mInner->RemoveCommandGroup(userId, ok);
    }

private:
    ComPtr<IHostCommandManager> mInner;
};

// Also implements IConnectionPointContainer, so that a query for it on the application ends at
// this recorder. Were it missing, the query would fail and no Advise could be logged.
class RecordingApplication final : public cxplat::HostObject<IHostApplication, IConnectionPointContainer> {
public:
    explicit RecordingApplication(ComPtr<IHostApplication> inner) : mInner(std::move(inner)) {}

    HRESULT SetAddinCallbackInfo(LONG moduleInstance, IDispatch* addin, LONG cookie, VARIANT_BOOL* ok) override
    {
        if (logCall(L"SetAddinCallbackInfo", L"SetAddinCallbackInfo"))
            return E_FAIL;
        return mInner->SetAddinCallbackInfo(moduleInstance, addin, cookie, ok);
    }
    HRESULT RevisionNumber(BSTR* revision) override
    {
        logCall(L"RevisionNumber", L"RevisionNumber");
        return mInner->RevisionNumber(revision);
    }
    HRESULT GetCommandManager(LONG cookie, IHostCommandManager** manager) override
    {
        if (logCall(L"GetCommandManager", L"GetCommandManager"))
            return E_FAIL;
        // Wrapped in the same way as a command group. Each call makes a new recorder, so two calls
        // give two different objects even if the host hands out one manager; do not compare them
        // by address.
        ComPtr<IHostCommandManager> inner;
        const HRESULT hr = mInner->GetCommandManager(cookie, inner.put());
        if (inner)
            cxplat::handOut(cxplat::makeComObject<RecordingCommandManager>(inner), manager);
        return hr;
    }
    HRESULT AddFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, BSTR optionLabel,
                             BSTR optionMethod, VARIANT_BOOL* ok) override
    {
        logCall(L"AddFileOpenItem2 " + textOf(extension), L"AddFileOpenItem2");
        return mInner->AddFileOpenItem2(cookie, method, description, extension, optionLabel, optionMethod, ok);
    }
    HRESULT RemoveFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, VARIANT_BOOL* ok) override
    {
        logCall(L"RemoveFileOpenItem2 " + textOf(extension), L"RemoveFileOpenItem2");
        return mInner->RemoveFileOpenItem2(cookie, method, description, extension, ok);
    }
    HRESULT GetFirstDocument(IHostModelDoc** document) override
    {
        logCall(L"GetFirstDocument", L"GetFirstDocument");
        return mInner->GetFirstDocument(document);
    }
    // Goes on without a log line, as do the calls below for templates, new documents, the working
    // directory, the modeler and the preferences. A test cannot look for these in the log.
    HRESULT GetActiveDoc(IHostModelDoc** document) override { return mInner->GetActiveDoc(document); }
    HRESULT GetOpenDocumentByName(BSTR title, IHostModelDoc** document) override
    {
        logCall(L"GetOpenDocumentByName " + textOf(title), L"GetOpenDocumentByName");
        return mInner->GetOpenDocumentByName(title, document);
    }
    HRESULT GetDocumentTemplate(LONG type, BSTR name, LONG paper, double width, double height, BSTR* path) override
    {
        return mInner->GetDocumentTemplate(type, name, paper, width, height, path);
    }
    HRESULT NewDocument(BSTR path, LONG paper, double width, double height, IHostModelDoc** document) override
    {
        return mInner->NewDocument(path, paper, width, height, document);
    }
    HRESULT NewPart(IDispatch** document) override { return mInner->NewPart(document); }
    HRESULT GetCurrentWorkingDirectory(BSTR* folder) override { return mInner->GetCurrentWorkingDirectory(folder); }
    HRESULT SetCurrentWorkingDirectory(BSTR folder, VARIANT_BOOL* ok) override
    {
        return mInner->SetCurrentWorkingDirectory(folder, ok);
    }
    HRESULT GetModeler(IHostModeler** modeler) override { return mInner->GetModeler(modeler); }
    HRESULT GetMathUtility(IHostMathUtility** utility) override { return mInner->GetMathUtility(utility); }
    HRESULT CreatePropertyManagerPage(BSTR title, LONG options, IUnknown* handler, LONG* error,
                                      IHostPropertyPage** page) override
    {
        return mInner->CreatePropertyManagerPage(title, options, handler, error, page);
    }
    HRESULT GetUserPreferenceToggle(LONG preference, VARIANT_BOOL* on) override
    {
        return mInner->GetUserPreferenceToggle(preference, on);
    }
    HRESULT SetUserPreferenceToggle(LONG preference, VARIANT_BOOL on) override
    {
        return mInner->SetUserPreferenceToggle(preference, on);
    }
    HRESULT IsCommandModeActive(LONG mode, VARIANT_BOOL* active) override { return mInner->IsCommandModeActive(mode, active); }

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        // The host's points are reached through the host's own container, which mInner has to be
        // asked for, as IHostApplication does not offer it. A host without one gives
        // E_NOINTERFACE, and the point stays null as set above.
        ComPtr<IConnectionPointContainer> container;
        mInner->QueryInterface(cxplat::iidOf<IConnectionPointContainer>, container.putVoid());
        ComPtr<IConnectionPoint> inner;
        const HRESULT hr = container ? container->FindConnectionPoint(iid, inner.put()) : E_NOINTERFACE;
        if (FAILED(hr))
            return hr;
        // Only a point that was found is wrapped; its recorder is what logs the later Advise and
        // Unadvise.
        return cxplat::handOut(cxplat::makeComObject<RecordingConnectionPoint>(inner), point);
    }

private:
    ComPtr<IHostApplication> mInner;
};

// What the host loads: it connects the real add-in through a recorder of the host.
class RecordingAddin final : public cxplat::HostObject<IHostAddin> {
public:
    HRESULT ConnectToSW(IDispatch* application, LONG cookie, VARIANT_BOOL* connected) override
    {
        // The real add-in is looked up by ProgID at this moment, so its class must be in the
        // process's class table before the host connects, though not yet when
        // registerRecordingAddin runs. If it cannot be created, its error goes back to the host
        // and nothing is connected.
        HRESULT hr = cxplat::ComClassTable::process().createInstance(L"cxSwAddin.cxSwAddin", nullptr,
                                                                     cxplat::iidOf<IHostAddin>, mAddin.putVoid());
        if (FAILED(hr))
            return hr;
        ComPtr<IHostApplication> inner;
        if (application)
            application->QueryInterface(cxplat::iidOf<IHostApplication>, inner.putVoid());
        // Stays null when the host passed no application or one without IHostApplication; the
        // add-in then gets a null application and answers for that itself.
        ComPtr<IDispatch> recorder;
        // The recorder has two interfaces as bases, and the cast names the one through which
        // IDispatch is reached. The temporary pointer holds the new object until the statement
        // ends, by which time recorder refers to it.
        if (inner)
            recorder = static_cast<IHostApplication*>(cxplat::makeComObject<RecordingApplication>(inner).get());
        return mAddin->ConnectToSW(recorder.get(), cookie, connected);
    }
    HRESULT DisconnectFromSW(VARIANT_BOOL* disconnected) override
    {
        // A proxy that holds no add-in has nothing to disconnect and reports success. The add-in
        // is not released here: mAddin keeps it until the proxy itself goes.
        return mAddin ? mAddin->DisconnectFromSW(disconnected) : S_OK;
    }

private:
    ComPtr<IHostAddin> mAddin;
};

HRESULT getRecordingAddinClass(const CLSID&, const IID& iid, void** object)
{
    // Makes a new factory for each request. QueryInterface adds the caller's reference before the
    // temporary one ends, so a factory asked for an interface it lacks is destroyed at once.
    return cxplat::makeComObject<cxplat::ComClassFactory<RecordingAddin>>()->QueryInterface(iid, object);
}

} // namespace

// Keeps the order of the calls. The match is at the start of the line, so "Advise" does not find
// "Unadvise", and "AddFileOpenItem2" finds the call for every extension.
std::vector<std::wstring> HostCallLog::startingWith(std::wstring_view prefix) const
{
    std::vector<std::wstring> found;
    for (const std::wstring& call : calls)
        if (call.starts_with(prefix))
            found.push_back(call);
    return found;
}

// Compares the whole line: "AddFileOpenItem2" alone does not find "AddFileOpenItem2 CXM". As -1 is
// below every position, a test of the order of two calls has to rule out absence first.
long HostCallLog::indexOf(std::wstring_view text) const
{
    const auto found = std::find(calls.begin(), calls.end(), text);
    return found == calls.end() ? -1 : static_cast<long>(found - calls.begin());
}

// Made on first use and kept until the process ends. Nothing here empties it, so calls and failing
// names stay for the next test unless they are cleared.
HostCallLog& hostCalls()
{
    static HostCallLog log;
    return log;
}

// From here on the class table can create the proxy by kRecordingAddinProgId; the table calls
// getRecordingAddinClass for its factory.
void registerRecordingAddin()
{
    cxplat::ComClassTable::process().add({cxplat::makeGuid("A7C1D7E2-3B0F-4E0C-9F61-2D4C8E5B7A10"),
                                          kRecordingAddinProgId, L"", &getRecordingAddinClass});
}

} // namespace addintest
