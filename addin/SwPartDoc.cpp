#include "addin/SwPartDoc.h"

#include "addin/AddinFiles.h"
#include "addin/ComBoundary.h"
#include "appl/Artist.h"
#include "addin/EditSession.h"
#include "addin/SwAddin.h"
#include "foundation/Logging.h"
#include "platform/ComBstr.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostEventsApi.h"
#include "platform/HostViewsApi.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsDialogs.h"

#include <new>

HRESULT cxSwPartDoc::Create(cxSwPartDoc** created)
{
    if (!created)
        return E_POINTER;
    *created = nullptr;
    auto* object = new (std::nothrow) cxSwPartDoc();
    if (!object)
        return E_OUTOFMEMORY;
    *created = object;
    return S_OK;
}

cxSwPartDoc::cxSwPartDoc() : mSink(kSinkId, cxplat::iidOf<DPartDocEvents>)
{
    mSink.bind(cxplat::kPartEventDestroy, this, &cxSwPartDoc::OnDestroy);
    mSink.bind(cxplat::kPartEventViewsChanged, this, &cxSwPartDoc::OnViewsChanged);
    mSink.bind(cxplat::kPartEventLoadStorage, this, &cxSwPartDoc::LoadStorage);
    mSink.bind(cxplat::kPartEventSaveStorage, this, &cxSwPartDoc::SaveStorage);
}

HRESULT cxSwPartDoc::GetIDsOfNames(const OLECHAR* name, DISPID* id)
{
    return mMembers.idOfName(name ? name : L"", id);
}

HRESULT cxSwPartDoc::Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result)
{
    return mMembers.invoke(id, args, count, result);
}

HRESULT cxSwPartDoc::OnDestroy()
{
    // Leaving the add-in's map may drop the last reference to this object.
    const cxplat::ComPtr<cxSwPartDoc> keepAlive(this);
    Detach(true);
    return S_OK;
}

HRESULT cxSwPartDoc::OnViewsChanged()
{
    return GuardComCall("cxSwPartDoc::OnViewsChanged", [this]() -> HRESULT {
        AttachModelViews();
        // A new view gets its mouse sink too; a closed one loses its own.
        if (mSession) {
            mSession->DetachMouse();
            mSession->AttachMouse();
        }
        return S_OK;
    });
}

namespace {

constexpr const wchar_t* kAddinStorageName = L"CorvexAddinStorage";

// Language texts of what a save could not keep, with the English ones for a language file
// that lacks them: the user is told in any case.
constexpr UINT kLinesDroppedMessageId = 8060;
constexpr UINT kChangesNotSavedMessageId = 8061;
constexpr const wchar_t* kLinesDroppedText =
    L"Some Corvex surfaces of this part held data of a kind this version of the add-in does not read. Those "
    L"surfaces have changed since, so that data was not saved with them.";
constexpr const wchar_t* kChangesNotSavedText =
    L"The Corvex surfaces of this part were stored by a later version of the add-in, or in a form this version "
    L"does not write. The part file keeps them as they were stored; the changes made to them were not saved.";

// Hands the add-in's storage of the part file to use, then gives it back to the host. False
// when no storage call reached the host (no document or no extension); use is not called
// when the host had no storage to give.
template <class Use>
bool withAddinStorage(IModelDoc2* document, bool storing, Use&& use)
{
    if (!document)
        return false;
    cxplat::ComPtr<IHostDocExtension> extension;
    if (FAILED(document->GetExtension(extension.put())) || !extension)
        return false;
    const cxplat::ComBstr name(kAddinStorageName);
    {
        cxplat::ComPtr<IUnknown> object;
        extension->GetAddinStorage(name.get(), storing ? VARIANT_TRUE : VARIANT_FALSE, object.put());
        if (const cxplat::ComPtr<IStorage> storage = object.as<IStorage>())
            use(storage.get());
    }
    VARIANT_BOOL released = VARIANT_FALSE;
    extension->ReleaseAddinStorage(name.get(), &released);
    return true;
}

} // namespace

HRESULT cxSwPartDoc::LoadStorage()
{
    return GuardComCall("cxSwPartDoc::LoadStorage", [this]() -> HRESULT {
        return ReadStoreOnce() ? S_OK : S_FALSE;
    });
}

HRESULT cxSwPartDoc::SaveStorage()
{
    return GuardComCall("cxSwPartDoc::SaveStorage", [this]() -> HRESULT {
        // A part attached without reading its file (open before the add-in connected) reads
        // it now: writing replaces the stored surfaces, those not yet read included.
        if (!ReadStoreOnce())
            return S_FALSE;
        // Asking for the storage to write replaces it: a file of a later version keeps its
        // storage only when it is not asked for.
        if (!mStore.IsWritable()) {
            if (mStore.ChangedSinceLoad())
                TellOnce(mToldChangesNotSaved, kChangesNotSavedMessageId);
            return S_OK;
        }
        cxStoreSaveReport report;
        withAddinStorage(mDoc.get(), true, [&](IStorage* storage) { report = mStore.Save(storage); });
        if (report.surfacesWithDroppedLines > 0)
            TellOnce(mToldLinesDropped, kLinesDroppedMessageId);
        return S_OK;
    });
}

bool cxSwPartDoc::ReadStoreOnce()
{
    if (!mDoc)
        return false;
    if (mStorageLoaded)
        return true;
    if (!withAddinStorage(mDoc.get(), false, [this](IStorage* storage) { mStore.Load(storage); }))
        return false;
    mStorageLoaded = true;
    return true;
}

void cxSwPartDoc::TellOnce(bool& told, UINT textId)
{
    if (told)
        return;
    told = true;
    std::wstring text = LoadResourceString(textId);
    if (text.empty())
        text = textId == kLinesDroppedMessageId ? kLinesDroppedText : kChangesNotSavedText;
    cx::warningStream << text << std::endl;
    ShowAddinMessage(text, MB_OK | MB_ICONWARNING);
}

int cxSwPartDoc::AttachModelViews()
{
    if (!mDoc)
        return 0;
    cxplat::ComPtr<IHostModelView> view;
    mDoc->GetFirstModelView(view.put());
    const bool hasView = static_cast<bool>(view);
    while (view) {
        if (!mViews.count(view.get())) {
            const cxplat::ComPtr<cxSwModelView> sink = cxplat::makeComObject<cxSwModelView>();
            if (sink && mAddin) {
                sink->setOwners(mAddin, this, view.get());
                sink->sink().setTypeLibrary(cxplat::kHostTypeLibraryId, mAddin->hostMajorVersion(), 0);
                sink->sink().advise(view.get());
            }
            if (sink)
                mViews.emplace(view.get(), sink);
        }
        cxplat::ComPtr<IHostModelView> next;
        view->GetNext(next.put());
        view = next;
    }
    return hasView ? 1 : 0;
}

int cxSwPartDoc::Detach(bool removeFromAddin)
{
    if (!mAddin)
        return 0;
    if (mDoc)
        mSink.unadvise(mDoc.get());
    std::map<IHostModelView*, cxplat::ComPtr<cxSwModelView>> views;
    views.swap(mViews);
    for (auto& [view, sink] : views) {
        sink->sink().unadvise(view);
        sink->releaseView();
    }
    views.clear();
    if (!removeFromAddin)
        return 1;
    cxSwAddin::OpenDocMap& docs = mAddin->openDocs();
    const auto found = docs.find(mDoc.get());
    if (found == docs.end())
        return 0;
    // Erasing gives back the map's references; the caller keeps this object alive.
    docs.erase(found);
    return 1;
}

void cxSwPartDoc::ForgetView(IHostModelView* view)
{
    const auto found = mViews.find(view);
    if (found == mViews.end())
        return;
    found->second->releaseView();
    mViews.erase(found);
}

void cxSwPartDoc::RedrawViews()
{
    for (const auto& [view, sink] : mViews)
        if (view)
            view->GraphicsRedraw(0);
}

void cxSwPartDoc::FinalRelease()
{
    mStore.Clear();
    mViews.clear();
    mDoc.reset();
}

cxSwModelView::cxSwModelView() : mSink(kSinkId, cxplat::iidOf<DModelViewEvents>)
{
    mSink.bind(cxplat::kViewEventRepaint, this, &cxSwModelView::OnRepaint);
    mSink.bind(cxplat::kViewEventDestroy, this, &cxSwModelView::OnDestroy);
}

HRESULT cxSwModelView::OnRepaint()
{
    return GuardComCall("cxSwModelView::OnRepaint", [this]() -> HRESULT {
        cxArtist* artist = cxArtist::getInstance();
        if (!mPartDoc || !artist)
            return S_FALSE;
        artist->draw(mPartDoc->mSession, mView.get());
        return S_OK;
    });
}

HRESULT cxSwModelView::OnDestroy(LONG destroyType)
{
    return GuardComCall("cxSwModelView::OnDestroy", [this, destroyType]() -> HRESULT {
        if (!mPartDoc)
            return E_FAIL;
        if (destroyType != 0)
            return S_OK;
        // Erasing this sink from the document may drop its last reference.
        const cxplat::ComPtr<cxSwModelView> keepAlive(this);
        if (cxEditSession* session = mPartDoc->mSession) {
            if (session->mManipulator) {
                session->mManipulator->Remove();
                session->mTriad.reset();
                session->mManipulator.reset();
            }
            session->mSelectionChanged = true;
        }
        IHostModelView* view = mView.get();
        if (view)
            mSink.unadvise(view);
        mPartDoc->ForgetView(view);
        return S_OK;
    });
}

void cxSwModelView::setOwners(cxSwAddin* addin, cxSwPartDoc* partDoc, IHostModelView* view)
{
    mAddin = addin;
    mPartDoc = partDoc;
    mView = view;
}
