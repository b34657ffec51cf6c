/*
 * Holds one open document of the simulated host: its views, features, manipulators, add-in
 * storages, undo entries and bounding points. Add-ins reach it through COM calls on the document
 * itself or through the extension, which forwards to it. Most calls that need a live document test
 * isOpen first, because close clears the application pointer before tearing anything down. Events
 * and released objects can run add-in code that calls back in, so several methods hold a reference
 * to the document or take an object out of its list before going on.
 */
#include "platform/HostDocument.h"

#include "platform/HostApplication.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeatures.h"
#include "platform/HostManipulators.h"
#include "platform/HostModelerObject.h"
#include "platform/HostViews.h"
#include "platform/PartStorageNode.h"
#include "platform/HostWindows.h"

#include <algorithm>
#include <limits>

namespace cxplat {

namespace {

// Grows the box in place, axis by axis. On the inverted box that extent starts with, the first
// point becomes both corners.
void widen(HostVector3& min, HostVector3& max, const HostVector3& point)
{
    for (std::size_t i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], point[i]);
        max[i] = std::max(max[i], point[i]);
    }
}

} // namespace

HostModelDoc::HostModelDoc(HostApplication& application, LONG type, std::wstring title, ComPtr<IStorage> storage)
    : mApplication(&application), mType(type), mTitle(std::move(title)), mStorage(std::move(storage)),
      mFeatureManager(makeComObject<HostFeatureManager>(*this)), mExtension(makeComObject<HostDocExtension>(*this)),
      mViewManager(makeComObject<HostModelViewManager>(*this))
{
    mEvents.point(iidOf<DHostPartEvents>);
    // Other document types keep a null builder, which GetSurfaceBuilder then hands out as none.
    if (type == kDocumentPart)
        mSurfaceBuilder = makeComObject<HostSurfaceBuilderObject>();
    // A document whose window cannot be made is still constructed, just without a view. No
    // views-changed event is fired here, unlike in openView, since nobody can be connected yet.
    if (ComPtr<HostModelView> view = makeView()) {
        mViews.push_back(view);
        mActiveView = view.get();
    }
}

// Every document type is served by this one class, so without this test an assembly or drawing
// could pass for a part.
HRESULT HostModelDoc::QueryInterface(const IID& iid, void** object)
{
    if (object && iid == iidOf<IHostPartDoc> && mType != kDocumentPart) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return HostObject::QueryInterface(iid, object);
}

HRESULT HostModelDoc::GetType(LONG* type)
{
    if (!type)
        return E_POINTER;
    *type = mType;
    // The type is written even for a closed document; only the result tells the caller that it is
    // closed.
    return isOpen() ? S_OK : RPC_E_DISCONNECTED;
}

HRESULT HostModelDoc::GetNext(IHostModelDoc** next)
{
    if (!next)
        return E_POINTER;
    *next = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mApplication->nextDocument(*this), next);
}

// Works on a closed document too, as GetPathName does, because the text is stored here. The caller
// gets a newly allocated string.
HRESULT HostModelDoc::GetTitle(BSTR* title)
{
    if (!title)
        return E_POINTER;
    *title = sysAllocString(mTitle);
    return S_OK;
}

HRESULT HostModelDoc::SetTitle(BSTR title, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    if (sysStringLen(title) == 0)
        return E_INVALIDARG;
    // Changes only the title; the path stays, and a later setPath overwrites this title. Whether
    // another document has the same title is not checked.
    mTitle = std::wstring(bstrView(title));
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostModelDoc::GetPathName(BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = sysAllocString(mPath);
    return S_OK;
}

HRESULT HostModelDoc::GetFeatureManager(IHostFeatureManager** manager)
{
    if (!manager)
        return E_POINTER;
    *manager = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    // Drawings hold no features.
    return handOut(mType == kDocumentDrawing ? nullptr : mFeatureManager.get(), manager);
}

HRESULT HostModelDoc::GetExtension(IHostDocExtension** extension)
{
    if (!extension)
        return E_POINTER;
    *extension = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mExtension, extension);
}

HRESULT HostModelDoc::GetFirstModelView(IHostModelView** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mViews.empty() ? nullptr : mViews.front().get(), view);
}

HRESULT HostModelDoc::GetActiveView(IHostModelView** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mActiveView, view);
}

HRESULT HostModelDoc::GetModelViewManager(IHostModelViewManager** manager)
{
    if (!manager)
        return E_POINTER;
    *manager = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mViewManager, manager);
}

// Only asks the views for a repaint; the painting itself waits for
// HostApplication::processRedraws.
HRESULT HostModelDoc::GraphicsRedraw()
{
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    ++mGraphicsRedraws;
    requestRedraw();
    return S_OK;
}

HRESULT HostModelDoc::ClearSelection(VARIANT_BOOL)
{
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    ++mClearSelections;
    return S_OK;
}

// A failed rebuild is reported through ok while the call itself returns S_OK, so a caller that
// passes null for ok does not learn of it. Only features that need a rebuild are run.
HRESULT HostModelDoc::EditRebuild(VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    const HRESULT hr = rebuild(false);
    if (ok)
        *ok = SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Unlike EditRebuild, passes the rebuild's own result on. Without the kRebuildAll bit it too runs
// only the features that need it.
HRESULT HostModelDoc::ForceRebuild(LONG options)
{
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return rebuild((options & kRebuildAll) != 0);
}

HRESULT HostModelDoc::ViewZoomToFit()
{
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    ++mZoomToFits;
    // When extent returns false the box is still inverted, with huge values, so it must not reach
    // fitBox. The call is counted and succeeds even then.
    HostVector3 min, max;
    if (mActiveView && extent(min, max)) {
        mActiveView->fitBox(min, max);
        mActiveView->requestRedraw();
    }
    return S_OK;
}

HRESULT HostModelDoc::GetSurfaceBuilder(IHostSurfaceBuilder** builder)
{
    if (!builder)
        return E_POINTER;
    *builder = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    return handOut(mSurfaceBuilder, builder);
}

HRESULT HostModelDoc::FindConnectionPoint(const IID& iid, IConnectionPoint** point) { return mEvents.find(iid, point); }

// The title follows the file name without its folder or extension: "parts/bolt.prt" gives "bolt".
// This replaces a title set through SetTitle.
void HostModelDoc::setPath(std::wstring path)
{
    mPath = std::move(path);
    mTitle = std::filesystem::path(mPath).stem().wstring();
}

// Needs an open document, since it reads settings from the application, and each call uses up one
// window place. The view is not added to mViews here; the callers do that after checking for null.
ComPtr<HostModelView> HostModelDoc::makeView()
{
    const int32_t width = mApplication->settings().viewWidth;
    const int32_t height = mApplication->settings().viewHeight;
    LONG left = 0, top = 0;
    mApplication->nextViewPlace(left, top);
    const HWND window = createHostWindow(left, top, width, height);
    if (!window)
        return nullptr;
    return makeComObject<HostModelView>(*this, window, width, height);
}

HostModelView* HostModelDoc::openView()
{
    if (!isOpen())
        return nullptr;
    ComPtr<HostModelView> view = makeView();
    if (!view)
        return nullptr;
    mViews.push_back(view);
    mActiveView = view.get();
    // The view is listed and active before the event, so a handler already sees the new state. A
    // handler may also release the last outside reference to the document, which this one
    // outlasts.
    ComPtr<HostModelDoc> keepAlive(this);
    mEvents.fireEvent(iidOf<DHostPartEvents>, kPartEventViewsChanged);
    return view.get();
}

void HostModelDoc::closeView(HostModelView& view)
{
    const auto found = std::find_if(mViews.begin(), mViews.end(), [&view](const auto& v) { return v.get() == &view; });
    if (found == mViews.end())
        return;
    ComPtr<HostModelDoc> keepAlive(this);
    // Keeps the view alive once the list has dropped it. The destroy event is fired before close,
    // so its handlers still get a view that is not closed.
    ComPtr<HostModelView> held = *found;
    held->events().fireEvent(iidOf<DHostViewEvents>, kViewEventDestroy, kViewDestroyed);
    held->close();
    mViews.erase(std::find(mViews.begin(), mViews.end(), held));
    if (mActiveView == held.get())
        mActiveView = mViews.empty() ? nullptr : mViews.front().get();
    // A handler of the destroy event may have closed the whole document, in which case no further
    // event is due.
    if (isOpen())
        mEvents.fireEvent(iidOf<DHostPartEvents>, kPartEventViewsChanged);
}

// mActiveView is a plain pointer that relies on mViews for ownership, so a view that is not in the
// list is ignored.
void HostModelDoc::activateView(HostModelView& view)
{
    for (const auto& v : mViews)
        if (v.get() == &view)
            mActiveView = &view;
}

void HostModelDoc::requestRedraw()
{
    for (const auto& view : mViews)
        view->requestRedraw();
}

HostFeature* HostModelDoc::findFeature(std::wstring_view name) const
{
    for (const auto& feature : mFeatures)
        if (equalsIgnoringCase(feature->name(), name))
            return feature.get();
    return nullptr;
}

// Appends at the end, which is also the order rebuild follows. The feature is neither rebuilt nor
// announced here.
ComPtr<HostFeature> HostModelDoc::addFeature(HostMacroFeatureRecord record)
{
    ComPtr<HostFeature> feature = makeComObject<HostFeature>(*this, std::move(record));
    if (feature)
        mFeatures.push_back(feature);
    return feature;
}

void HostModelDoc::removeFeature(HostFeature& feature)
{
    const auto found =
        std::find_if(mFeatures.begin(), mFeatures.end(), [&feature](const auto& f) { return f.get() == &feature; });
    if (found == mFeatures.end())
        return;
    // The list may hold the last reference, so this one keeps the feature alive for detach.
    // Erasing first means that anything detach triggers no longer finds the feature in the
    // document.
    ComPtr<HostFeature> held = *found;
    mFeatures.erase(found);
    held->detach();
}

// Takes the lowest free number, so gaps are filled: with "hole1" and "Hole3" present, base "Hole"
// gives "Hole2", as findFeature ignores case. The name is not reserved; a second call before a
// feature is added returns the same one.
std::wstring HostModelDoc::nextFeatureName(std::wstring_view baseName) const
{
    const std::wstring base = baseName.empty() ? std::wstring(L"Feature") : std::wstring(baseName);
    for (int number = 1;; ++number) {
        std::wstring name = base + std::to_wstring(number);
        if (!findFeature(name))
            return name;
    }
}

// One failing feature does not stop the rest: if the second of three fails, the third is still
// rebuilt and the second's code is returned. Later failures are dropped.
HRESULT HostModelDoc::rebuild(bool all)
{
    ++mRebuildRuns;
    ComPtr<HostModelDoc> keepAlive(this);
    // A copy: a rebuild may add or remove features.
    const std::vector<ComPtr<HostFeature>> features = mFeatures;
    HRESULT first = S_OK;
    for (const auto& feature : features) {
        // A feature's rebuild can run add-in code that closes the document. This result then
        // replaces any earlier failure, and no redraw is requested.
        if (!isOpen())
            return RPC_E_DISCONNECTED;
        // The copy can still contain a feature that an earlier rebuild took out of the document,
        // so membership is tested again for each one.
        if (feature->document() != this || (!all && !feature->needsRebuild()))
            continue;
        const HRESULT hr = feature->rebuild();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    requestRedraw();
    return first;
}

// Use the values only when this returns true: first may already be filled when reading the second
// point fails.
bool HostModelDoc::boundingPoints(HostVector3& first, HostVector3& second) const
{
    return readMathPoint(mBoundingFirst.get(), first) && readMathPoint(mBoundingSecond.get(), second);
}

void HostModelDoc::clearBoundingPoints()
{
    mBoundingFirst.reset();
    mBoundingSecond.reset();
}

// The pair is returned whole or not at all: when either point is missing, both outputs stay null
// and the result is S_FALSE.
HRESULT HostModelDoc::getBoundingPoints(IHostMathPoint** first, IHostMathPoint** second, VARIANT_BOOL* found)
{
    if (!first || !second || !found)
        return E_POINTER;
    *first = *second = nullptr;
    *found = VARIANT_FALSE;
    if (!mBoundingFirst || !mBoundingSecond)
        return S_FALSE;
    handOut(mBoundingFirst, first);
    handOut(mBoundingSecond, second);
    *found = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostModelDoc::setBoundingPoints(IHostMathPoint* first, IHostMathPoint* second, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    // Both arguments are checked before either is stored, so a refused call leaves the previous
    // pair intact.
    if (!first || !second)
        return E_POINTER;
    // Holds the point objects themselves, not their coordinates; boundingPoints reads them each
    // time it is called.
    mBoundingFirst = first;
    mBoundingSecond = second;
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

bool HostModelDoc::extent(HostVector3& min, HostVector3& max) const
{
    constexpr double kHuge = std::numeric_limits<double>::max();
    // Starts inverted so that any real point replaces both limits. If the bodies span 0 to 2 on an
    // axis and the bounding points lie at -1 and 5, the result there is -1 to 5. With neither
    // bodies nor points the box stays inverted and the result is false.
    min = {kHuge, kHuge, kHuge};
    max = {-kHuge, -kHuge, -kHuge};
    bool any = false;
    for (const auto& feature : mFeatures)
        for (const auto& body : feature->bodies()) {
            const std::array<double, 6> box = body->body()->boundingBox();
            widen(min, max, {box[0], box[1], box[2]});
            widen(min, max, {box[3], box[4], box[5]});
            any = true;
        }
    HostVector3 first, second;
    if (boundingPoints(first, second)) {
        widen(min, max, first);
        widen(min, max, second);
        any = true;
    }
    return any;
}

HRESULT HostModelDoc::addinStorage(std::wstring_view name, bool storing, IUnknown** storage)
{
    if (!storage)
        return E_POINTER;
    *storage = nullptr;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    const std::wstring key(name);
    // The host keeps its own records in this storage under kHostRecordStreamName, so an add-in may
    // not use that name.
    if (!mStorage || !isValidElementName(key) || equalsIgnoringCase(key, kHostRecordStreamName))
        return E_INVALIDARG;
    // A storage that is still held is handed out again, whatever storing says. Opening it a second
    // time would conflict with the exclusive share mode below.
    if (const auto held = mHeldStorages.find(key); held != mHeldStorages.end())
        return handOut<IUnknown>(static_cast<IUnknown*>(held->second.get()), storage);
    ComPtr<IStorage> opened;
    constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    // STGM_CREATE replaces an element of the same name, so storing starts from an empty storage,
    // while loading opens what is there.
    HRESULT hr = storing ? mStorage->CreateStorage(key.c_str(), kMode | STGM_CREATE, 0, 0, opened.put())
                         : mStorage->OpenStorage(key.c_str(), nullptr, kMode, nullptr, 0, opened.put());
    // Nothing saved under this name is a normal answer when loading, not an error; storage stays
    // null.
    if (hr == STG_E_FILENOTFOUND && !storing)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    // The document keeps its own reference until releaseAddinStorage or close, which is what lets
    // a repeated request find it.
    mHeldStorages.emplace(key, opened);
    return handOut<IUnknown>(static_cast<IUnknown*>(opened.get()), storage);
}

// Drops only the document's reference; one the add-in still has keeps the storage object alive.
// After a release, the next addinStorage call opens or creates the storage anew.
HRESULT HostModelDoc::releaseAddinStorage(std::wstring_view name, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    const auto held = mHeldStorages.find(std::wstring(name));
    if (held == mHeldStorages.end())
        return S_FALSE;
    mHeldStorages.erase(held);
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostModelDoc::registerUndoHandler(std::wstring_view title, IHostUndoHandler* handler, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (!isOpen())
        return RPC_E_DISCONNECTED;
    if (!handler)
        return E_POINTER;
    mUndoList.push_back(UndoEntry{std::wstring(title), ComPtr<IHostUndoHandler>(handler)});
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostModelDoc::undo()
{
    if (!isOpen() || mUndoList.empty())
        return S_FALSE;
    // The entry leaves the list before its handler runs, so OnUndo may register a new entry or
    // close the document. It is used up even if OnUndo fails.
    const ComPtr<IHostUndoHandler> handler = mUndoList.back().handler;
    mUndoList.pop_back();
    return handler->OnUndo();
}

// Oldest first, so the last title is the one the next undo takes.
std::vector<std::wstring> HostModelDoc::undoTitles() const
{
    std::vector<std::wstring> titles;
    for (const UndoEntry& entry : mUndoList)
        titles.push_back(entry.title);
    return titles;
}

// Showing the same manipulator again adds nothing, so a single removeManipulator always takes it
// out.
void HostModelDoc::showManipulator(HostManipulator& manipulator)
{
    if (std::none_of(mManipulators.begin(), mManipulators.end(), [&](const auto& m) { return m.get() == &manipulator; }))
        mManipulators.emplace_back(&manipulator);
}

void HostModelDoc::removeManipulator(HostManipulator& manipulator)
{
    const auto found = std::find_if(mManipulators.begin(), mManipulators.end(),
                                    [&](const auto& m) { return m.get() == &manipulator; });
    if (found == mManipulators.end())
        return;
    // As in removeFeature, keeps the object alive for detach after the list has let go of it.
    ComPtr<HostManipulator> held = *found;
    mManipulators.erase(found);
    held->detach();
}

void HostModelDoc::close()
{
    // Covers a second call, including one made from add-in code while the steps below are running.
    if (!isOpen())
        return;
    ComPtr<HostModelDoc> keepAlive(this);
    mApplication = nullptr;
    // From here on no listener hears from this document, so events about its closing have to be
    // fired before this method is called.
    mEvents.unadviseAll();
    // Each step below may release objects of the add-in, which may call back; by now every
    // call answers that the document is closed.
    for (const auto& manipulator : std::vector<ComPtr<HostManipulator>>(std::move(mManipulators)))
        manipulator->detach();
    // Like the other two lists, this one is moved into a temporary first, so a callback that
    // touches mViews cannot disturb the loop.
    for (const auto& view : std::vector<ComPtr<HostModelView>>(std::move(mViews)))
        view->close();
    mActiveView = nullptr;
    for (const auto& feature : std::vector<ComPtr<HostFeature>>(std::move(mFeatures)))
        feature->detach();
    // An add-in may hold these three helpers longer than the document lives, so their link back to
    // it has to be cut.
    mFeatureManager->detach();
    mExtension->detach();
    mViewManager->detach();
    mHeldStorages.clear();
    mUndoList.clear();
    clearBoundingPoints();
}

// The bounding point methods of the document do not test whether it is open, so the extension does
// it for all three. The pointer is null once the extension has been detached.
HRESULT HostDocExtension::ClearBoundingPoints()
{
    if (!mDocument || !mDocument->isOpen())
        return RPC_E_DISCONNECTED;
    mDocument->clearBoundingPoints();
    return S_OK;
}

HRESULT HostDocExtension::GetBoundingPoints(IHostMathPoint** first, IHostMathPoint** second, VARIANT_BOOL* found)
{
    if (!mDocument || !mDocument->isOpen())
        return RPC_E_DISCONNECTED;
    return mDocument->getBoundingPoints(first, second, found);
}

HRESULT HostDocExtension::SetBoundingPoints(IHostMathPoint* first, IHostMathPoint* second, VARIANT_BOOL* ok)
{
    if (!mDocument || !mDocument->isOpen())
        return RPC_E_DISCONNECTED;
    return mDocument->setBoundingPoints(first, second, ok);
}

// Only the link is tested here, as addinStorage checks for a closed document itself.
HRESULT HostDocExtension::GetAddinStorage(BSTR name, VARIANT_BOOL isStoring, IUnknown** storage)
{
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    return mDocument->addinStorage(bstrView(name), isStoring != VARIANT_FALSE, storage);
}

HRESULT HostDocExtension::ReleaseAddinStorage(BSTR name, VARIANT_BOOL* ok)
{
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    return mDocument->releaseAddinStorage(bstrView(name), ok);
}

// The handler is passed on unchecked; registerUndoHandler refuses a null one and a closed
// document.
HRESULT HostDocExtension::RegisterUndoHandler(BSTR title, IHostUndoHandler* handler, VARIANT_BOOL* ok)
{
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    return mDocument->registerUndoHandler(bstrView(title), handler, ok);
}

} // namespace cxplat
