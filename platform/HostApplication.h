// The simulated host application: the add-ins it loaded by ProgID (cookie, callbacks,
// command managers), File > Open items, the open documents and the active one, templates,
// part files opened and saved, the working directory, preferences and modes, the open
// PropertyManager page, and the redraws waiting for its message handling. The test harness
// owns one and drives it.
#pragma once

#include "platform/ComConnectionPoint.h"
#include "platform/ComDispatch.h"
#include "platform/ComPtr.h"
#include "platform/HostAddinApi.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostObject.h"
#include "platform/OffscreenView.h"
#include "platform/WinShimsText.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cxplat {

class HostCommandManager;
class HostMathUtility;
class HostModelDoc;
class HostModelerObject;
class HostPropertyPage;

// The extension of the host's own part files.
inline constexpr std::wstring_view kHostPartExtension = L"prt";

struct HostSettings {
    int32_t viewWidth = 320;
    int32_t viewHeight = 240;
    std::wstring revision = L"20.1.0";
};

struct HostAddinRecord {
    std::wstring progId;
    ComPtr<IHostAddin> addin;
    ComPtr<IDispatch> callbacks; // from SetAddinCallbackInfo
    LONG moduleInstance = 0;
    ComPtr<HostCommandManager> commands;
};

struct HostFileOpenItem {
    LONG cookie = 0;
    std::wstring method;
    std::wstring description;
    std::wstring extension;
    std::wstring optionLabel;
    std::wstring optionMethod;
};

class HostApplication final : public HostObject<IHostApplication, IConnectionPointContainer> {
public:
    explicit HostApplication(HostSettings settings = {});

    HRESULT SetAddinCallbackInfo(LONG moduleInstance, IDispatch* addin, LONG cookie, VARIANT_BOOL* ok) override;
    HRESULT RevisionNumber(BSTR* revision) override;
    HRESULT GetCommandManager(LONG cookie, IHostCommandManager** manager) override;
    HRESULT AddFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, BSTR optionLabel,
                             BSTR optionMethod, VARIANT_BOOL* ok) override;
    HRESULT RemoveFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, VARIANT_BOOL* ok) override;
    HRESULT GetFirstDocument(IHostModelDoc** document) override;
    HRESULT GetActiveDoc(IHostModelDoc** document) override;
    HRESULT GetOpenDocumentByName(BSTR title, IHostModelDoc** document) override;
    HRESULT GetDocumentTemplate(LONG documentType, BSTR templateName, LONG paperSize, double width, double height,
                                BSTR* path) override;
    HRESULT NewDocument(BSTR templatePath, LONG paperSize, double width, double height,
                        IHostModelDoc** document) override;
    HRESULT NewPart(IDispatch** document) override;
    HRESULT GetCurrentWorkingDirectory(BSTR* folder) override;
    HRESULT SetCurrentWorkingDirectory(BSTR folder, VARIANT_BOOL* ok) override;
    HRESULT GetModeler(IHostModeler** modeler) override;
    HRESULT GetMathUtility(IHostMathUtility** utility) override;
    HRESULT CreatePropertyManagerPage(BSTR title, LONG options, IUnknown* handler, LONG* error,
                                      IHostPropertyPage** page) override;
    HRESULT GetUserPreferenceToggle(LONG preference, VARIANT_BOOL* on) override;
    HRESULT SetUserPreferenceToggle(LONG preference, VARIANT_BOOL on) override;
    HRESULT IsCommandModeActive(LONG mode, VARIANT_BOOL* active) override;

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // --- the host's side ---
    const HostSettings& settings() const { return mSettings; }
    ComConnectionPoints& events() { return mEvents; }
    IDispatch* dispatch() { return static_cast<IHostApplication*>(this); }
    bool running() const { return !mShutDown; }

    // Add-ins: made by ProgID through the process's class table and connected with the next
    // cookie (ConnectToSW's result; the record stays when it fails). Unloading disconnects
    // and releases the add-in; what it left registered stays on record.
    HRESULT loadAddin(std::wstring_view progId, LONG* cookie);
    HRESULT unloadAddin(LONG cookie);
    const HostAddinRecord* addin(LONG cookie) const;
    const std::map<LONG, HostAddinRecord>& addins() const { return mAddins; }
    // A call by name on the add-in's callback interface.
    template <class... Args>
    HRESULT callAddin(LONG cookie, std::wstring_view method, VARIANT* result, const Args&... args)
    {
        const HostAddinRecord* record = addin(cookie);
        if (!record || !record->callbacks)
            return E_UNEXPECTED;
        ComPtr<IDispatch> callbacks = record->callbacks;
        return invokeByName(callbacks.get(), method, result, args...);
    }

    // File > Open: a file whose extension an add-in registered calls its method with the
    // path and " r" (the method's result); a host part file opens as a document; anything
    // else is E_INVALIDARG. The options button calls the item's option method.
    HRESULT openFile(const std::wstring& path);
    HRESULT pressFileOpenOptions(std::wstring_view extension);
    const std::vector<HostFileOpenItem>& fileOpenItems() const { return mFileOpenItems; }

    // Documents. A new one fires kAppEventFileNew and becomes active; an opened part file
    // becomes active, fires kPartEventLoadStorage and kAppEventDocumentLoad, then rebuilds
    // its features. Saving fires kPartEventSaveStorage first. Closing fires the views'
    // kViewEventDestroy and the document's kPartEventDestroy.
    ComPtr<HostModelDoc> newDocument(LONG type, std::wstring_view templatePath = {});
    HRESULT openPartFile(const std::filesystem::path& path, ComPtr<HostModelDoc>* opened = nullptr);
    HRESULT saveDocument(HostModelDoc& document, const std::filesystem::path& path);
    // Why the last part file open or save failed, as a user is told: the file, what in it
    // is damaged or the system's reason. Empty after one that succeeded, and after opening
    // a file an add-in reads (the add-in tells its user itself).
    const std::string& lastFileError() const { return mLastFileError; }
    void closeDocument(HostModelDoc& document);
    void activate(HostModelDoc* document);
    HostModelDoc* activeDocument() const { return mActive; }
    const std::vector<ComPtr<HostModelDoc>>& documents() const { return mDocuments; }
    HostModelDoc* nextDocument(const HostModelDoc& document) const;
    HostModelDoc* findDocument(std::wstring_view title) const;
    // The template of a document type; empty: the user has none.
    void setDefaultTemplate(LONG documentType, std::wstring path);
    std::wstring defaultTemplate(LONG documentType) const;

    void setRevision(std::wstring revision) { mSettings.revision = std::move(revision); }
    const std::wstring& workingDirectory() const { return mWorkingDirectory; }
    bool preferenceToggle(LONG preference) const { return mToggles.count(preference) != 0; }
    void setPreferenceToggle(LONG preference, bool on);
    void setCommandModeActive(LONG mode, bool active);

    HostPropertyPage* openPage() const { return mOpenPage.get(); }
    void setOpenPage(HostPropertyPage* page);
    const std::vector<ComPtr<HostPropertyPage>>& pages() const { return mPages; }

    // The frame window, and a hidden drawing context every view shares textures with.
    HWND frameWindow() const { return mFrameWindow; }
    const OffscreenView* sharedContext();
    // Screen position of the next view's window.
    void nextViewPlace(LONG& left, LONG& top);

    // Repaints the views that asked for one, as the host's message loop would, until none
    // asks (or a few rounds have passed, so that a view that keeps asking cannot hang it).
    void processRedraws();

    // Disconnects and releases the add-ins, closes every document and drops the rest.
    void shutdown();
    void FinalRelease() override { shutdown(); }

private:
    HostModelDoc* hostDocument(IHostModelDoc* document) const;
    std::wstring nextTitle(LONG type);

    HostSettings mSettings;
    ComConnectionPoints mEvents;
    std::map<LONG, HostAddinRecord> mAddins;
    LONG mNextCookie = 1;
    std::vector<HostFileOpenItem> mFileOpenItems;
    std::vector<ComPtr<HostModelDoc>> mDocuments;
    HostModelDoc* mActive = nullptr;
    std::map<LONG, std::wstring> mDefaultTemplates;
    std::map<LONG, int> mTitleCounters;
    std::wstring mWorkingDirectory;
    std::string mLastFileError;
    std::set<LONG> mToggles;
    std::set<LONG> mActiveModes;
    ComPtr<HostModelerObject> mModeler;
    ComPtr<HostMathUtility> mMath;
    ComPtr<HostPropertyPage> mOpenPage;
    std::vector<ComPtr<HostPropertyPage>> mPages;
    HWND mFrameWindow = nullptr;
    std::unique_ptr<OffscreenView> mSharedContext;
    bool mSharedContextTried = false;
    int mViewsPlaced = 0;
    bool mShutDown = false;
};

} // namespace cxplat
