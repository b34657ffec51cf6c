/*
 * Connects the add-in to its host and keeps one companion object per open part. ConnectToSW takes
 * the application, reads its version, advises the event sink and walks the open documents, then
 * adds the menu items and commands. After that, load and new-file events attach further parts
 * through AttachPartDoc, which fills the map that FindPartDoc and the handlers consult.
 * DisconnectFromSW and FinalRelease undo the attachments through DetachAllDocuments, which needs
 * the application pointer and so has to run before that is released.
 */
#include "addin/SwAddin.h"

#include "addin/AddinFiles.h"
#include "addin/AddinModule.h"
#include "addin/AddinOptions.h"
#include "addin/ComBoundary.h"
#include "addin/SwPartDoc.h"
#include "addin/UpdateCheck.h"
#include "appl/Artist.h"
#include "appl/Modeler.h"
#include "platform/ComBstr.h"
#include "platform/HostEventsApi.h"
#include "platform/WinShimsModules.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <utility>

namespace {

// Set in FinalConstruct and cleared by the destructor; it holds no reference to the object.
cxSwAddin* gAddin = nullptr;

constexpr LONG kPartDocumentType = 1;

// A null document or a failed call gives 0, which differs from kPartDocumentType, so the callers
// pass over such a document.
LONG documentType(IModelDoc2* document)
{
    LONG type = 0;
    if (!document || FAILED(document->GetType(&type)))
        return 0;
    return type;
}

cxplat::ComPtr<IModelDoc2> nextDocument(IModelDoc2* document)
{
    // Stays null when the call yields no document, which ends the callers' walks.
    cxplat::ComPtr<IModelDoc2> next;
    document->GetNext(next.put());
    return next;
}

// The integer at the start of text as the C library reads it (blanks, a sign, digits; 0
// without digits), held within int16.
int16_t leadingInteger(std::wstring_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        negative = text[at++] == L'-';
    long value = 0;
    // Saturates at 32768, one past the int16 maximum, so that long input cannot overflow and
    // -32768 can still be reached; "40000" stops at 32768 and is then clamped to 32767.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        value = std::min<long>(value * 10 + (text[at] - L'0'), std::numeric_limits<int16_t>::max() + 1L);
    value = negative ? -value : value;
    value = std::clamp<long>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    return static_cast<int16_t>(value);
}

} // namespace

cxSwAddin* cxSwAddin::Instance()
{
    return gAddin;
}

cxSwAddin::cxSwAddin() : mSink(kSinkId, cxplat::iidOf<DSldWorksEvents>)
{
    // GetIDsOfNames and Invoke work from the ids and names registered here, so a new callback
    // needs an entry in this table to be reached through them.
    mMembers.add(1, L"LoadCXMFile", this, &cxSwAddin::LoadCXMFile);
    mMembers.add(2, L"ShowImportOptions", this, &cxSwAddin::ShowImportOptions);
    mMembers.add(3, L"LoadOBJFile", this, &cxSwAddin::LoadOBJFile);
    mMembers.add(4, L"ShowAddinOptions", this, &cxSwAddin::ShowAddinOptions);
    mMembers.add(5, L"EnableAddinOptionsCmd", this, &cxSwAddin::EnableAddinOptionsCmd);
    mMembers.add(6, L"SubdivideFaces", this, &cxSwAddin::SubdivideFaces);
    mMembers.add(7, L"EnableSubdivideFacesCmd", this, &cxSwAddin::EnableSubdivideFacesCmd);
    mMembers.add(8, L"ExtrudeFaces", this, &cxSwAddin::ExtrudeFaces);
    mMembers.add(9, L"EnableExtrudeFacesCmd", this, &cxSwAddin::EnableExtrudeFacesCmd);
    mMembers.add(10, L"ToggleBoxMode", this, &cxSwAddin::ToggleBoxMode);
    mMembers.add(11, L"EnableToggleBoxModeCmd", this, &cxSwAddin::EnableToggleBoxModeCmd);
    mMembers.add(12, L"ToggleZebraStripes", this, &cxSwAddin::ToggleZebraStripes);
    mMembers.add(13, L"EnableToggleZebraStripesCmd", this, &cxSwAddin::EnableToggleZebraStripesCmd);

    mSink.bind(cxplat::kAppEventDocumentLoad, this, &cxSwAddin::OnDocumentEvent22);
    mSink.bind(cxplat::kAppEventFileNew, this, &cxSwAddin::OnDocumentEvent12);
    mSink.bind(cxplat::kAppEventActiveDocChange, this, &cxSwAddin::OnDocumentEvent5);
}

cxSwAddin::~cxSwAddin()
{
    // The check leaves the pointer alone when a later object has already replaced it.
    if (gAddin == this)
        gAddin = nullptr;
}

HRESULT cxSwAddin::FinalConstruct()
{
    // Paired with the unlock in FinalRelease, so the module stays locked from construction until
    // the object is released.
    GetAddinModuleLock().lock();
    gAddin = this;
    return S_OK;
}

void cxSwAddin::FinalRelease()
{
    // A host that lets go without disconnecting must not leave sinks advised on its objects.
    if (mSldWorks)
        DetachAllDocuments();
    cxModeler::DestroyInstance();
    cxAddinOptions::DestroyInstance();
    cxArtist::destroyInstance();
    GetAddinModuleLock().unlock();
}

HRESULT cxSwAddin::GetIDsOfNames(const OLECHAR* name, DISPID* id)
{
    return mMembers.idOfName(name ? name : L"", id);
}

HRESULT cxSwAddin::Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result)
{
    return mMembers.invoke(id, args, count, result);
}

HRESULT cxSwAddin::ConnectToSW(IDispatch* application, LONG cookie, VARIANT_BOOL* connected)
{
    return GuardComCall("cxSwAddin::ConnectToSW", [&]() -> HRESULT {
        // The update connection opens first so that it proceeds while the rest connects.
        bool updateDue = false;
        if (const std::optional<cxUpdateServer> server = GetUpdateServer()) {
            updateDue = TakeUpdateCheckTurn();
            if (updateDue && !mUpdateChecked) {
                cxTcpClient::startup();
                mUpdateClient.connect(server->host, server->port);
                mUpdateClient.pump();
            }
        }
        if (!connected)
            return E_POINTER;
        LoadResourceDll();
        mCookie = cookie;
        mSldWorks.reset();
        if (!application || FAILED(application->QueryInterface(cxplat::iidOf<ISldWorks>, mSldWorks.putVoid()))
            || !mSldWorks)
            return E_NOINTERFACE;
        const auto instance = reinterpret_cast<intptr_t>(cxplat::getModuleHandle(GetAddinModuleName()));
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (FAILED(mSldWorks->SetAddinCallbackInfo(static_cast<LONG>(instance), static_cast<IcxSwAddin*>(this),
                                                   mCookie, &ok)))
            return E_FAIL;
        // Has to precede AttachEventHandlers, which hands the version to the sinks. Its result is
        // not checked: on failure the version fields keep their earlier values, -1 on a new
        // object.
        GetHostMajorVersion();
        if (!AttachEventHandlers())
            return E_FAIL;
        mSldWorks->GetCommandManager(mCookie, mCommandManager.put());
        AddFileOpenItems();
        CreateCommandGroup();
        if (updateDue) {
            CheckForUpdate();
            OfferUpdate();
        }
        return S_OK;
    });
}

HRESULT cxSwAddin::DisconnectFromSW(VARIANT_BOOL* disconnected)
{
    return GuardComCall("cxSwAddin::DisconnectFromSW", [&]() -> HRESULT {
        // Runs ahead of the pointer check, so the documents are detached even when the call then
        // returns E_POINTER.
        DetachAllDocuments();
        if (!disconnected)
            return E_POINTER;
        if (!mSldWorks)
            return S_OK;
        RemoveFileOpenItems();
        if (mCommandManager) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            mCommandManager->RemoveCommandGroup(kCommandGroupId, &ok);
        }
        // With the pointer gone, FinalRelease skips its own detach.
        mSldWorks.reset();
        return S_OK;
    });
}

ISldWorks* cxSwAddin::GetSldWorks()
{
    ISldWorks* application = nullptr;
    mSldWorks.copyTo(&application);
    return application;
}

bool cxSwAddin::GetHostMajorVersion()
{
    if (!mSldWorks)
        return false;
    cxplat::ComBstr revision;
    if (FAILED(mSldWorks->RevisionNumber(revision.put())))
        return false;
    const std::wstring_view text = revision.view();
    // Only the part before the first dot gives the major version: "23.1.0" gives 23. A revision
    // without a dot returns false and leaves both fields unchanged.
    const std::size_t dot = text.find(L'.');
    if (dot == std::wstring_view::npos)
        return false;
    mHostMajorVersion = leadingInteger(text.substr(0, dot));
    if (text.find(L'.', dot + 1) != std::wstring_view::npos)
        mHostMinorVersion = 0;
    return true;
}

bool cxSwAddin::AttachEventHandlers()
{
    if (!mSldWorks)
        return false;
    mSink.setTypeLibrary(cxplat::kHostTypeLibraryId, mHostMajorVersion, mHostMinorVersion);
    if (FAILED(mSink.advise(mSldWorks.get())))
        return false;
    // Documents opened before the sink was advised have already had their load event, so this walk
    // picks them up.
    cxplat::ComPtr<IModelDoc2> document;
    mSldWorks->GetFirstDocument(document.put());
    while (document) {
        if (!mOpenDocs.count(document.get()) && documentType(document.get()) == kPartDocumentType)
            AttachPartDoc(document.get());
        document = nextDocument(document.get());
    }
    return true;
}

void cxSwAddin::AttachPartDoc(IModelDoc2* document)
{
    if (!document)
        return;
    cxSwPartDoc* created = nullptr;
    if (FAILED(cxSwPartDoc::Create(&created)) || !created)
        return;
    const cxplat::ComPtr<cxSwPartDoc> partDoc(created);
    partDoc->setAddin(this);
    partDoc->setDocument(document);
    partDoc->sink().setTypeLibrary(cxplat::kHostTypeLibraryId, mHostMajorVersion, mHostMinorVersion);
    // Views are attached only when the document's events could be advised, yet the map entry is
    // made either way, which keeps later walks from attaching the same document again.
    if (SUCCEEDED(partDoc->sink().advise(document)))
        partDoc->AttachModelViews();
    // The key is a bare pointer; the reference inside the entry keeps the document alive, so its
    // address cannot pass to another document while the entry exists.
    mOpenDocs[document] = OpenDoc{cxplat::ComPtr<IModelDoc2>(document), partDoc};
}

bool cxSwAddin::DetachAllDocuments()
{
    if (!mSldWorks)
        return false;
    // The application's events stop first, so that no load or new-file event adds a part while the
    // others are being detached.
    mSink.unadvise(mSldWorks.get());
    // Detaching can reach back into the map (a document that goes while it is detached);
    // work on a map of our own.
    OpenDocMap detached;
    detached.swap(mOpenDocs);
    for (auto& [document, entry] : detached)
        if (entry.partDoc)
            entry.partDoc->Detach(false);
    return true;
}

cxSwPartDoc* cxSwAddin::FindPartDoc(IModelDoc2* document) const
{
    const auto found = mOpenDocs.find(document);
    // The pointer is borrowed from the map entry; a caller whose work may remove that entry needs
    // a reference of its own, as OnDocumentEvent22 takes.
    return found == mOpenDocs.end() ? nullptr : found->second.partDoc.get();
}

HRESULT cxSwAddin::OnDocumentEvent22(BSTR title, BSTR)
{
    if (!mSldWorks)
        return S_OK;
    cxplat::ComPtr<IModelDoc2> document;
    mSldWorks->GetOpenDocumentByName(title, document.put());
    while (document) {
        // The walk starts at the named document and goes on to those after it. Documents already
        // in the map are passed over, so their storage is not loaded again.
        if (!mOpenDocs.count(document.get()) && documentType(document.get()) == kPartDocumentType) {
            AttachPartDoc(document.get());
            // The result of the guarded call is dropped, so a failed load does not end the walk.
            if (const cxplat::ComPtr<cxSwPartDoc> partDoc = FindPartDoc(document.get()))
                GuardComCall("cxSwAddin::OnDocumentEvent22", [&] { return partDoc->LoadStorage(); });
        }
        document = nextDocument(document.get());
    }
    return S_OK;
}

HRESULT cxSwAddin::OnDocumentEvent12(IDispatch* document, LONG type, BSTR)
{
    if (type != kPartDocumentType || !document)
        return S_OK;
    cxplat::ComPtr<IModelDoc2> model;
    // The map is keyed by the IModelDoc2 pointer, so that interface is queried before the lookup.
    // A part already present is left as it is, and a failed query still returns S_OK.
    if (FAILED(document->QueryInterface(cxplat::iidOf<IModelDoc2>, model.putVoid())) || !model
        || mOpenDocs.count(model.get()))
        return S_OK;
    AttachPartDoc(model.get());
    return S_OK;
}

HRESULT cxSwAddin::OnDocumentEvent5()
{
    return S_OK;
}
