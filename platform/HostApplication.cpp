/*
 * Keeps the simulated host's state, which is its add-ins by cookie, open documents, pages,
 * templates and preferences, and answers the calls that add-ins make on it. Documents enter the
 * list through newDocument or openPartFile and leave through closeDocument, and activate announces
 * each change of the current one. Events and add-in calls run foreign code in the middle of these
 * methods, so they hold references to the application and the document, copy what they iterate
 * over, and test again afterwards what that code may have changed. Calls into add-ins are mostly
 * followed by processRedraws, which paints what they made stale. After shutdown no document or
 * add-in can be added.
 */
#include "platform/HostApplication.h"

#include "platform/ComClassFactory.h"
#include "platform/HostCommands.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeatures.h"
#include "platform/HostMath.h"
#include "platform/HostModelerObject.h"
#include "platform/HostPartFile.h"
#include "platform/HostPropertyPages.h"
#include "platform/HostViews.h"
#include "platform/HostWindows.h"
#include "platform/WinShimsText.h"

#include <algorithm>

namespace cxplat {

namespace {

// Redraw rounds per message handling: a view that asks again while it repaints gets a few
// more, but cannot keep the host busy for ever.
constexpr int kRedrawRounds = 4;

// Gives the text after the last dot of the last path component, without the dot. The result is
// empty when there is no dot or when the dot belongs to a folder: in "a.b/c" the dot is at 1 and
// the separator at 3.
std::wstring extensionOf(std::wstring_view path)
{
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t separator = path.find_last_of(L"/\\");
    if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator))
        return {};
    return std::wstring(path.substr(dot + 1));
}

} // namespace

HostApplication::HostApplication(HostSettings settings)
    : mSettings(std::move(settings)), mModeler(makeComObject<HostModelerObject>()),
      mMath(makeComObject<HostMathUtility>())
{
    mEvents.point(iidOf<DHostAppEvents>);
    // These paths serve as keys: NewDocument compares the caller's text with them to find the
    // document type.
    mDefaultTemplates[kDocumentPart] = L"templates/part.prtdot";
    mDefaultTemplates[kDocumentAssembly] = L"templates/assembly.asmdot";
    mDefaultTemplates[kDocumentDrawing] = L"templates/drawing.drwdot";
    mFrameWindow = createHostWindow(0, 0, 1600, 1000);
    setActiveWindow(mFrameWindow);
}

// The cookie must be one that loadAddin gave out. An add-in can already call this from within
// ConnectToSW, because its record exists by then.
HRESULT HostApplication::SetAddinCallbackInfo(LONG moduleInstance, IDispatch* addin, LONG cookie, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    const auto found = mAddins.find(cookie);
    if (found == mAddins.end() || !addin)
        return E_INVALIDARG;
    found->second.callbacks = addin;
    found->second.moduleInstance = moduleInstance;
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostApplication::RevisionNumber(BSTR* revision)
{
    if (!revision)
        return E_POINTER;
    *revision = sysAllocString(mSettings.revision);
    return S_OK;
}

HRESULT HostApplication::GetCommandManager(LONG cookie, IHostCommandManager** manager)
{
    if (!manager)
        return E_POINTER;
    *manager = nullptr;
    const auto found = mAddins.find(cookie);
    if (found == mAddins.end())
        return E_INVALIDARG;
    // The manager is made at the first request and kept in the add-in's record, so later calls
    // with the same cookie get the same object.
    if (!found->second.commands)
        found->second.commands = makeComObject<HostCommandManager>();
    return handOut(found->second.commands, manager);
}

HRESULT HostApplication::AddFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, BSTR optionLabel,
                                          BSTR optionMethod, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    // Method and extension are required because openFile selects an item by the one and calls the
    // other; the remaining texts may be empty. Repeated registrations are all kept, and openFile
    // takes the earliest.
    if (!mAddins.count(cookie) || sysStringLen(method) == 0 || sysStringLen(extension) == 0)
        return E_INVALIDARG;
    mFileOpenItems.push_back(HostFileOpenItem{cookie, std::wstring(bstrView(method)), std::wstring(bstrView(description)),
                                              std::wstring(bstrView(extension)), std::wstring(bstrView(optionLabel)),
                                              std::wstring(bstrView(optionMethod))});
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

// Removes the first item that matches; the description is ignored. The method name must match
// exactly, the extension in either case. No match gives S_FALSE with ok left false.
HRESULT HostApplication::RemoveFileOpenItem2(LONG cookie, BSTR method, BSTR, BSTR extension, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (!mAddins.count(cookie))
        return E_INVALIDARG;
    const auto found = std::find_if(mFileOpenItems.begin(), mFileOpenItems.end(), [&](const HostFileOpenItem& item) {
        return item.cookie == cookie && item.method == bstrView(method) && equalsIgnoringCase(item.extension, bstrView(extension));
    });
    if (found == mFileOpenItems.end())
        return S_FALSE;
    mFileOpenItems.erase(found);
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostApplication::GetFirstDocument(IHostModelDoc** document)
{
    return handOut(mDocuments.empty() ? nullptr : mDocuments.front().get(), document);
}

HRESULT HostApplication::GetActiveDoc(IHostModelDoc** document) { return handOut(mActive, document); }

HRESULT HostApplication::GetOpenDocumentByName(BSTR title, IHostModelDoc** document)
{
    return handOut(findDocument(bstrView(title)), document);
}

HRESULT HostApplication::GetDocumentTemplate(LONG documentType, BSTR, LONG, double, double, BSTR* path)
{
    if (!path)
        return E_POINTER;
    // A type without a template gives a null string and S_FALSE, which still counts as success, so
    // callers have to look at the path.
    const std::wstring found = defaultTemplate(documentType);
    *path = found.empty() ? nullptr : sysAllocString(found);
    return found.empty() ? S_FALSE : S_OK;
}

HRESULT HostApplication::NewDocument(BSTR templatePath, LONG, double, double, IHostModelDoc** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    const std::wstring_view wanted = bstrView(templatePath);
    LONG type = kDocumentNone;
    // Empty templates are passed over, so an empty templatePath cannot select a type whose default
    // was cleared. If several types share one path, the last one visited wins.
    for (const auto& [templateType, path] : mDefaultTemplates)
        if (!path.empty() && equalsIgnoringCase(path, wanted))
            type = templateType;
    if (type == kDocumentNone || mShutDown)
        return E_INVALIDARG;
    return handOut(newDocument(type, wanted), document);
}

HRESULT HostApplication::NewPart(IDispatch** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    if (mShutDown)
        return E_UNEXPECTED;
    // Unlike NewDocument this needs no template, so it works whatever the defaults are set to.
    const ComPtr<HostModelDoc> made = newDocument(kDocumentPart, L"");
    return handOut<IDispatch>(made ? made->dispatch() : nullptr, document);
}

HRESULT HostApplication::GetCurrentWorkingDirectory(BSTR* folder)
{
    if (!folder)
        return E_POINTER;
    *folder = sysAllocString(mWorkingDirectory);
    return S_OK;
}

HRESULT HostApplication::SetCurrentWorkingDirectory(BSTR folder, VARIANT_BOOL* ok)
{
    mWorkingDirectory = std::wstring(bstrView(folder));
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostApplication::GetModeler(IHostModeler** modeler) { return handOut(mModeler, modeler); }

HRESULT HostApplication::GetMathUtility(IHostMathUtility** utility) { return handOut(mMath, utility); }

HRESULT HostApplication::CreatePropertyManagerPage(BSTR title, LONG options, IUnknown* handler, LONG* error,
                                                   IHostPropertyPage** page)
{
    if (!page || !error)
        return E_POINTER;
    *page = nullptr;
    *error = 0;
    ComPtr<IHostPageHandler> pageHandler;
    // The page is made only for a handler that implements IHostPageHandler. On refusal the reason
    // goes to error as well as into the result.
    if (!handler || FAILED(handler->QueryInterface(iidOf<IHostPageHandler>, pageHandler.putVoid()))) {
        *error = kPageErrorNoHandler;
        return E_NOINTERFACE;
    }
    auto made = makeComObject<HostPropertyPage>(*this, std::wstring(bstrView(title)), options, std::move(pageHandler));
    if (!made)
        return E_OUTOFMEMORY;
    // The host keeps a reference of its own until shutdown, which detaches every page in this
    // list.
    mPages.push_back(made);
    return handOut(made, page);
}

HRESULT HostApplication::GetUserPreferenceToggle(LONG preference, VARIANT_BOOL* on)
{
    if (!on)
        return E_POINTER;
    *on = preferenceToggle(preference) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT HostApplication::SetUserPreferenceToggle(LONG preference, VARIANT_BOOL on)
{
    // Any non-zero value switches the toggle on, not only VARIANT_TRUE, which is -1.
    setPreferenceToggle(preference, on != VARIANT_FALSE);
    return S_OK;
}

HRESULT HostApplication::IsCommandModeActive(LONG mode, VARIANT_BOOL* active)
{
    if (!active)
        return E_POINTER;
    *active = mActiveModes.count(mode) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT HostApplication::FindConnectionPoint(const IID& iid, IConnectionPoint** point) { return mEvents.find(iid, point); }

// Creates the add-in from its ProgID, records it under a new cookie and connects it. The returned
// result is that of ConnectToSW; the connected flag is not consulted.
HRESULT HostApplication::loadAddin(std::wstring_view progId, LONG* cookie)
{
    if (cookie)
        *cookie = 0;
    if (mShutDown)
        return E_UNEXPECTED;
    ComPtr<IHostAddin> addin;
    HRESULT hr = ComClassTable::process().createInstance(progId, nullptr, iidOf<IHostAddin>, addin.putVoid());
    if (FAILED(hr))
        return hr;
    const LONG given = mNextCookie++;
    // The record must be stored before ConnectToSW runs: the add-in uses its cookie during that
    // call, and GetCommandManager or AddFileOpenItem2 would reject one that is not in mAddins.
    mAddins[given] = HostAddinRecord{std::wstring(progId), addin, nullptr, 0, nullptr};
    if (cookie)
        *cookie = given;
    // The add-in may release the last outside reference while it runs; this one keeps the
    // application alive until the redraws are done.
    ComPtr<HostApplication> keepAlive(this);
    VARIANT_BOOL connected = VARIANT_FALSE;
    hr = addin->ConnectToSW(dispatch(), given, &connected);
    processRedraws();
    return hr;
}

HRESULT HostApplication::unloadAddin(LONG cookie)
{
    const auto found = mAddins.find(cookie);
    if (found == mAddins.end() || !found->second.addin)
        return S_FALSE;
    ComPtr<HostApplication> keepAlive(this);
    // The open page's handler works on the add-in's data: it closes while the add-in is there.
    if (mOpenPage)
        mOpenPage->close(kPageCloseDocumentClosed);
    // Taking the pointer out of the record first means that a nested or later unload with this
    // cookie finds it null and returns S_FALSE, so DisconnectFromSW is not called a second time.
    ComPtr<IHostAddin> addin = std::move(found->second.addin);
    VARIANT_BOOL disconnected = VARIANT_FALSE;
    const HRESULT hr = addin->DisconnectFromSW(&disconnected);
    // The record may have gone while the add-in ran (a shutdown).
    if (const auto again = mAddins.find(cookie); again != mAddins.end())
        again->second.callbacks.reset();
    addin.reset();
    processRedraws();
    return hr;
}

const HostAddinRecord* HostApplication::addin(LONG cookie) const
{
    // The pointer leads into the map and holds only as long as the record stays there; shutdown
    // clears them all.
    const auto found = mAddins.find(cookie);
    return found == mAddins.end() ? nullptr : &found->second;
}

HRESULT HostApplication::openFile(const std::wstring& path)
{
    mLastFileError.clear();
    const std::wstring extension = extensionOf(path);
    // Registered items come before the host's own format, so an add-in that registers
    // kHostPartExtension takes over the opening of part files.
    for (const HostFileOpenItem& item : mFileOpenItems) {
        if (!extension.empty() && equalsIgnoringCase(item.extension, extension)) {
            // A copy, because the called add-in may add or remove items and so invalidate the
            // reference.
            const HostFileOpenItem chosen = item;
            const HRESULT hr = callAddin(chosen.cookie, chosen.method, nullptr, path + L" r");
            processRedraws();
            return hr;
        }
    }
    if (equalsIgnoringCase(extension, kHostPartExtension))
        return openPartFile(path);
    return E_INVALIDARG;
}

HRESULT HostApplication::pressFileOpenOptions(std::wstring_view extension)
{
    for (const HostFileOpenItem& item : mFileOpenItems) {
        // Items without an option method are skipped, so a later item for the same extension can
        // still answer.
        if (equalsIgnoringCase(item.extension, extension) && !item.optionMethod.empty()) {
            const HostFileOpenItem chosen = item;
            const HRESULT hr = callAddin(chosen.cookie, chosen.optionMethod, nullptr);
            processRedraws();
            return hr;
        }
    }
    return E_INVALIDARG;
}

std::wstring HostApplication::nextTitle(LONG type)
{
    const wchar_t* base = type == kDocumentAssembly ? L"Assem" : type == kDocumentDrawing ? L"Draw" : L"Part";
    // The counter is raised before use, so a count of 0 gives "Part1". Each type counts
    // separately, and closing a document does not free its number.
    return base + std::to_wstring(++mTitleCounters[type]);
}

ComPtr<HostModelDoc> HostApplication::newDocument(LONG type, std::wstring_view templatePath)
{
    // The range test relies on the drawing type being the highest and the part type the lowest of
    // the valid values.
    if (mShutDown || type < kDocumentPart || type > kDocumentDrawing)
        return nullptr;
    ComPtr<IStorage> storage;
    if (FAILED(createPartStorage(storage)))
        return nullptr;
    ComPtr<HostModelDoc> document = makeComObject<HostModelDoc>(*this, type, nextTitle(type), std::move(storage));
    if (!document)
        return nullptr;
    ComPtr<HostApplication> keepAlive(this);
    // The document is listed before it is activated, so listeners to either event can already find
    // it through the application. They may also close it, and the caller then gets a closed
    // document.
    mDocuments.push_back(document);
    activate(document.get());
    mEvents.fireEvent(iidOf<DHostAppEvents>, kAppEventFileNew, document->dispatch(), type, templatePath);
    return document;
}

HRESULT HostApplication::openPartFile(const std::filesystem::path& path, ComPtr<HostModelDoc>* opened)
{
    if (opened)
        opened->reset();
    if (mShutDown)
        return E_UNEXPECTED;
    const std::wstring wanted = path.wstring();
    for (const auto& document : mDocuments) {
        // Documents that were never saved have no path and cannot match. The comparison is by path
        // text, without resolving it: "x/../a" and "a" count as different files.
        if (!document->path().empty() && std::filesystem::path(document->path()) == path) {
            activate(document.get());
            if (opened)
                *opened = document;
            return S_FALSE;
        }
    }
    mLastFileError.clear();
    ComPtr<IStorage> root;
    std::string why;
    HRESULT hr = loadPartStorage(path, root, &why);
    if (FAILED(hr)) {
        mLastFileError = "cannot open " + path.string() + ": " + why;
        return hr;
    }
    HostPartRecord record;
    record.documentType = kDocumentPart;
    hr = readHostPartRecord(root.get(), record);
    // The type comes from the file, so a value outside the known range is treated as a damaged
    // record before a document is built from it.
    if (SUCCEEDED(hr) && (record.documentType < kDocumentPart || record.documentType > kDocumentDrawing))
        hr = STG_E_DOCFILECORRUPT;
    if (FAILED(hr)) {
        mLastFileError = "cannot open " + path.string() + ": its stream \"" + toUtf8(kHostRecordStreamName)
                       + "\" (the host's feature record) is damaged";
        return hr;
    }

    ComPtr<HostModelDoc> document = makeComObject<HostModelDoc>(*this, record.documentType, L"", std::move(root));
    if (!document)
        return E_OUTOFMEMORY;
    document->setPath(wanted);
    // Features go in before any event fires, so listeners to the load events see the complete
    // document.
    for (HostMacroFeatureRecord& feature : record.features)
        document->addFeature(std::move(feature));
    ComPtr<HostApplication> keepAlive(this);
    mDocuments.push_back(document);
    activate(document.get());
    document->events().fireEvent(iidOf<DHostPartEvents>, kPartEventLoadStorage);
    mEvents.fireEvent(iidOf<DHostAppEvents>, kAppEventDocumentLoad, document->title(), document->path());
    // Listeners have had both load events before the first rebuild, and one of them may have
    // closed the document. The rebuild's outcome does not affect the result, which stays S_OK.
    if (document->isOpen())
        document->rebuild(true);
    if (opened)
        *opened = document;
    processRedraws();
    return S_OK;
}

HRESULT HostApplication::saveDocument(HostModelDoc& document, const std::filesystem::path& path)
{
    if (!document.isOpen() || !document.storage())
        return RPC_E_DISCONNECTED;
    ComPtr<HostModelDoc> keepAlive(&document);
    mLastFileError.clear();
    // The event comes first so that what listeners put into the storage is part of this save. The
    // feature records are collected after it and thus include changes made by listeners.
    document.events().fireEvent(iidOf<DHostPartEvents>, kPartEventSaveStorage);
    if (!document.isOpen())
        return RPC_E_DISCONNECTED;
    HostPartRecord record;
    record.documentType = document.type();
    for (const auto& feature : document.features())
        record.features.push_back(feature->record());
    HRESULT hr = writeHostPartRecord(document.storage(), record);
    if (FAILED(hr)) {
        mLastFileError = "cannot save " + path.string() + ": the host's feature record cannot be written";
        return hr;
    }
    std::string why;
    hr = savePartStorage(document.storage(), path, &why);
    if (FAILED(hr)) {
        mLastFileError = "cannot save " + path.string() + ": " + why;
        return hr;
    }
    // The path changes only after a successful write; a failed save leaves the document with its
    // former one.
    document.setPath(path.wstring());
    return S_OK;
}

void HostApplication::closeDocument(HostModelDoc& document)
{
    const auto found =
        std::find_if(mDocuments.begin(), mDocuments.end(), [&](const auto& d) { return d.get() == &document; });
    if (found == mDocuments.end())
        return;
    ComPtr<HostApplication> keepAlive(this);
    // Keeps the document alive past its removal from the list, which may drop the last other
    // reference.
    ComPtr<HostModelDoc> held = *found;
    if (mOpenPage && mOpenPage->document() == held.get())
        mOpenPage->close(kPageCloseDocumentClosed);
    // Iterates over a copy, since a listener may change the document's list of views.
    for (const auto& view : std::vector<ComPtr<HostModelView>>(held->views()))
        view->events().fireEvent(iidOf<DHostViewEvents>, kViewEventDestroy, kViewDestroyed);
    held->events().fireEvent(iidOf<DHostPartEvents>, kPartEventDestroy);
    held->close();
    // The position is looked up again because listeners may have changed the list since the first
    // search, which can invalidate the iterator.
    mDocuments.erase(std::find(mDocuments.begin(), mDocuments.end(), held));
    // The closed document is already out of the list, so the last remaining one becomes active, or
    // none.
    if (mActive == held.get())
        activate(mDocuments.empty() ? nullptr : mDocuments.back().get());
}

void HostApplication::activate(HostModelDoc* document)
{
    // Activating the current document again fires no event. A change to no document at all does.
    if (document == mActive)
        return;
    mActive = document;
    mEvents.fireEvent(iidOf<DHostAppEvents>, kAppEventActiveDocChange);
}

HostModelDoc* HostApplication::nextDocument(const HostModelDoc& document) const
{
    const auto found =
        std::find_if(mDocuments.begin(), mDocuments.end(), [&](const auto& d) { return d.get() == &document; });
    // Null both for the last document and for one that is not in the list.
    return found == mDocuments.end() || found + 1 == mDocuments.end() ? nullptr : (found + 1)->get();
}

HostModelDoc* HostApplication::findDocument(std::wstring_view title) const
{
    for (const auto& document : mDocuments)
        if (equalsIgnoringCase(document->title(), title))
            return document.get();
    return nullptr;
}

void HostApplication::setDefaultTemplate(LONG documentType, std::wstring path)
{
    mDefaultTemplates[documentType] = std::move(path);
}

std::wstring HostApplication::defaultTemplate(LONG documentType) const
{
    const auto found = mDefaultTemplates.find(documentType);
    return found == mDefaultTemplates.end() ? std::wstring() : found->second;
}

void HostApplication::setPreferenceToggle(LONG preference, bool on)
{
    if (on)
        mToggles.insert(preference);
    else
        mToggles.erase(preference);
}

void HostApplication::setCommandModeActive(LONG mode, bool active)
{
    if (active)
        mActiveModes.insert(mode);
    else
        mActiveModes.erase(mode);
}

void HostApplication::setOpenPage(HostPropertyPage* page) { mOpenPage = page; }

const OffscreenView* HostApplication::sharedContext()
{
    if (!mSharedContextTried) {
        // Set before the attempt, so creation is tried once; if it fails, later calls return null
        // without trying again.
        mSharedContextTried = true;
        mSharedContext = OffscreenView::create(1, 1);
    }
    return mSharedContext.get();
}

void HostApplication::nextViewPlace(LONG& left, LONG& top)
{
    // Side by side below the frame's toolbars, so that no view hides another.
    left = 8 + mViewsPlaced * (mSettings.viewWidth + 8);
    top = 64;
    // The count only grows here, so each view gets a new place. With a view width of 800, the
    // third view has left = 8 + 2 * 808 = 1624.
    ++mViewsPlaced;
}

void HostApplication::processRedraws()
{
    ComPtr<HostApplication> keepAlive(this);
    for (int round = 0; round < kRedrawRounds; ++round) {
        // Pending views are collected and held first, because a repaint may change the lists being
        // walked. Views still pending after the last round wait for the next call.
        std::vector<ComPtr<HostModelView>> pending;
        for (const auto& document : mDocuments)
            for (const auto& view : document->views())
                if (view->repaintPending())
                    pending.push_back(view);
        if (pending.empty())
            return;
        // An earlier repaint in the same round may have closed this view's document.
        for (const auto& view : pending)
            if (view->document() && view->document()->isOpen())
                view->repaint();
    }
}

void HostApplication::shutdown()
{
    if (mShutDown)
        return;
    ComPtr<HostApplication> keepAlive(this);
    if (mOpenPage)
        mOpenPage->close(kPageCloseDocumentClosed);
    // The cookies are copied because unloadAddin runs add-in code that may alter mAddins.
    std::vector<LONG> cookies;
    for (const auto& [cookie, record] : mAddins)
        cookies.push_back(cookie);
    for (LONG cookie : cookies)
        unloadAddin(cookie);
    // Set only after the add-ins are gone, so they can still use the host fully while
    // disconnecting. From here on newDocument and openPartFile refuse, so the loop below cannot be
    // fed new documents.
    mShutDown = true;
    // An add-in may have opened another page while it disconnected.
    if (mOpenPage)
        mOpenPage->close(kPageCloseDocumentClosed);
    while (!mDocuments.empty())
        closeDocument(*mDocuments.back());
    // Listeners stay connected until the documents are closed, so they still hear of the changes
    // of active document.
    mEvents.unadviseAll();
    // Others may still hold pages after the list is cleared, so each is detached first.
    for (const auto& page : mPages)
        page->detach();
    mPages.clear();
    mOpenPage.reset();
    mAddins.clear();
    mFileOpenItems.clear();
    destroyHostWindow(mFrameWindow);
    mSharedContext.reset();
}

} // namespace cxplat
