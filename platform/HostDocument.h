// The simulated host's documents: a model document (part, assembly or drawing) with its
// views, macro features, bounding points, undo list and part-file storage, which holds the
// add-ins' storages, and the document extension that reaches those. Made and closed by the
// application; the test harness reads what they recorded.
#pragma once

#include "platform/ComConnectionPoint.h"
#include "platform/ComPtr.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostMath.h"
#include "platform/HostObject.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsText.h"

#include <map>
#include <string>
#include <vector>

namespace cxplat {

class HostApplication;
class HostDocExtension;
class HostFeature;
class HostFeatureManager;
class HostManipulator;
class HostModelView;
class HostModelViewManager;
class HostSurfaceBuilderObject;
struct HostMacroFeatureRecord;

class HostModelDoc final : public HostObject<IHostModelDoc, IHostPartDoc, IConnectionPointContainer> {
public:
    HostModelDoc(HostApplication& application, LONG type, std::wstring title, ComPtr<IStorage> storage);

    // Only a part gives IHostPartDoc.
    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT GetType(LONG* type) override;
    HRESULT GetNext(IHostModelDoc** next) override;
    HRESULT GetTitle(BSTR* title) override;
    HRESULT SetTitle(BSTR title, VARIANT_BOOL* ok) override;
    HRESULT GetPathName(BSTR* path) override;
    HRESULT GetFeatureManager(IHostFeatureManager** manager) override;
    HRESULT GetExtension(IHostDocExtension** extension) override;
    HRESULT GetFirstModelView(IHostModelView** view) override;
    HRESULT GetActiveView(IHostModelView** view) override;
    HRESULT GetModelViewManager(IHostModelViewManager** manager) override;
    HRESULT GraphicsRedraw() override;
    HRESULT ClearSelection(VARIANT_BOOL all) override;
    HRESULT EditRebuild(VARIANT_BOOL* ok) override;
    HRESULT ForceRebuild(LONG options) override;
    HRESULT ViewZoomToFit() override;

    HRESULT GetSurfaceBuilder(IHostSurfaceBuilder** builder) override;

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // --- the host's side ---
    HostApplication* application() const { return mApplication; }
    bool isOpen() const { return mApplication != nullptr; }
    LONG type() const { return mType; }
    const std::wstring& title() const { return mTitle; }
    const std::wstring& path() const { return mPath; }
    // The file the document now belongs to; its title becomes the file's name without extension.
    void setPath(std::wstring path);
    ComConnectionPoints& events() { return mEvents; }
    IDispatch* dispatch() { return static_cast<IHostModelDoc*>(this); }
    IStorage* storage() const { return mStorage.get(); }

    // Views, the first one made with the document. openView and closeView tell the
    // document's sinks (kPartEventViewsChanged; the closed view gets kViewEventDestroy first).
    const std::vector<ComPtr<HostModelView>>& views() const { return mViews; }
    HostModelView* activeView() const { return mActiveView; }
    HostModelView* openView();
    void closeView(HostModelView& view);
    void activateView(HostModelView& view);
    void requestRedraw();

    // Features in the order of the feature tree.
    const std::vector<ComPtr<HostFeature>>& features() const { return mFeatures; }
    HostFeature* findFeature(std::wstring_view name) const;
    // Adds a feature built from record (at the end of the tree) without rebuilding it.
    ComPtr<HostFeature> addFeature(HostMacroFeatureRecord record);
    void removeFeature(HostFeature& feature);
    // baseName followed by the next free number.
    std::wstring nextFeatureName(std::wstring_view baseName) const;
    // Rebuilds the features that need it (every one with all) in tree order; the first
    // failure, or S_OK.
    HRESULT rebuild(bool all);
    int rebuildRuns() const { return mRebuildRuns; }

    // Bounding points as the add-ins set them.
    bool boundingPoints(HostVector3& first, HostVector3& second) const;
    void clearBoundingPoints();
    HRESULT getBoundingPoints(IHostMathPoint** first, IHostMathPoint** second, VARIANT_BOOL* found);
    HRESULT setBoundingPoints(IHostMathPoint* first, IHostMathPoint* second, VARIANT_BOOL* ok);
    // The box of the feature bodies and the bounding points; false when empty.
    bool extent(HostVector3& min, HostVector3& max) const;

    // Add-in storages inside the part file.
    HRESULT addinStorage(std::wstring_view name, bool storing, IUnknown** storage);
    HRESULT releaseAddinStorage(std::wstring_view name, VARIANT_BOOL* ok);
    std::size_t heldStorageCount() const { return mHeldStorages.size(); }

    // The undo list: the host's Edit > Undo calls the newest entry's OnUndo and drops it.
    HRESULT registerUndoHandler(std::wstring_view title, IHostUndoHandler* handler, VARIANT_BOOL* ok);
    HRESULT undo();
    std::vector<std::wstring> undoTitles() const;

    // Manipulators shown in the document's views.
    const std::vector<ComPtr<HostManipulator>>& manipulators() const { return mManipulators; }
    void showManipulator(HostManipulator& manipulator);
    void removeManipulator(HostManipulator& manipulator);

    int graphicsRedrawCount() const { return mGraphicsRedraws; }
    int zoomToFitCount() const { return mZoomToFits; }
    int clearSelectionCount() const { return mClearSelections; }

    // The application closes the document: views, features, manipulators and storages go,
    // every connection is dropped, and the interfaces still held elsewhere answer
    // RPC_E_DISCONNECTED.
    void close();

private:
    struct UndoEntry {
        std::wstring title;
        ComPtr<IHostUndoHandler> handler;
    };

    ComPtr<HostModelView> makeView();

    HostApplication* mApplication;
    LONG mType;
    std::wstring mTitle;
    std::wstring mPath;
    ComPtr<IStorage> mStorage;
    ComConnectionPoints mEvents;
    std::vector<ComPtr<HostModelView>> mViews;
    HostModelView* mActiveView = nullptr;
    std::vector<ComPtr<HostFeature>> mFeatures;
    ComPtr<HostFeatureManager> mFeatureManager;
    ComPtr<HostDocExtension> mExtension;
    ComPtr<HostModelViewManager> mViewManager;
    ComPtr<HostSurfaceBuilderObject> mSurfaceBuilder;
    ComPtr<IHostMathPoint> mBoundingFirst;
    ComPtr<IHostMathPoint> mBoundingSecond;
    std::map<std::wstring, ComPtr<IStorage>, LessIgnoringCase> mHeldStorages;
    std::vector<UndoEntry> mUndoList;
    std::vector<ComPtr<HostManipulator>> mManipulators;
    int mGraphicsRedraws = 0;
    int mZoomToFits = 0;
    int mClearSelections = 0;
    int mRebuildRuns = 0;
};

class HostDocExtension final : public HostObject<IHostDocExtension> {
public:
    explicit HostDocExtension(HostModelDoc& document) : mDocument(&document) {}

    HRESULT ClearBoundingPoints() override;
    HRESULT GetBoundingPoints(IHostMathPoint** first, IHostMathPoint** second, VARIANT_BOOL* found) override;
    HRESULT SetBoundingPoints(IHostMathPoint* first, IHostMathPoint* second, VARIANT_BOOL* ok) override;
    HRESULT GetAddinStorage(BSTR name, VARIANT_BOOL isStoring, IUnknown** storage) override;
    HRESULT ReleaseAddinStorage(BSTR name, VARIANT_BOOL* ok) override;
    HRESULT RegisterUndoHandler(BSTR title, IHostUndoHandler* handler, VARIANT_BOOL* ok) override;

    void detach() { mDocument = nullptr; }

private:
    HostModelDoc* mDocument;
};

// The name of the host's own record inside a part file, which add-in storages may not take.
inline constexpr std::wstring_view kHostRecordStreamName = L"HostModel";

} // namespace cxplat
