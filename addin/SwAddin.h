// The add-in object the host creates and connects: it holds the host application and the
// command manager, one part-document companion per open part, and the state of the update
// check; it listens to the application's document events and answers the host's command
// callbacks (IcxSwAddin).
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/HostEventSink.h"
#include "foundation/TcpClient.h"
#include "platform/ComClassFactory.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostCommandsApi.h"
#include "platform/HostMathApi.h"
#include "platform/HostNames.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class cxSwPartDoc;

class cxSwAddin final : public cxplat::ComObject<IcxSwAddin, ISwAddin> {
public:
    static constexpr int kSinkId = 114;
    static constexpr LONG kCommandGroupId = 122;
    // Seconds after the build before an update check may run.
    static constexpr int64_t kUpdateCheckDelaySeconds = 259200;

    // The add-in object while it lives, else null.
    static cxSwAddin* Instance();

    cxSwAddin();
    ~cxSwAddin() override;
    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override;
    HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) override;

    // ISwAddin. Neither writes its out flag: the result tells.
    HRESULT ConnectToSW(IDispatch* application, LONG cookie, VARIANT_BOOL* connected) override;
    HRESULT DisconnectFromSW(VARIANT_BOOL* disconnected) override;

    // IcxSwAddin: the host's command callbacks.
    HRESULT LoadCXMFile(BSTR file_name) override;
    HRESULT ShowImportOptions() override;
    HRESULT LoadOBJFile(BSTR file_name) override;
    HRESULT ShowAddinOptions() override;
    HRESULT EnableAddinOptionsCmd(LONG* status) override;
    HRESULT SubdivideFaces() override;
    HRESULT EnableSubdivideFacesCmd(LONG* status) override;
    HRESULT ExtrudeFaces() override;
    HRESULT EnableExtrudeFacesCmd(LONG* status) override;
    HRESULT ToggleBoxMode() override;
    HRESULT EnableToggleBoxModeCmd(LONG* status) override;
    HRESULT ToggleZebraStripes() override;
    HRESULT EnableToggleZebraStripesCmd(LONG* status) override;

    // Application events: DocumentLoadNotify2, FileNewNotify2, ActiveModelDocChangeNotify.
    virtual HRESULT OnDocumentEvent22(BSTR title, BSTR path);
    virtual HRESULT OnDocumentEvent12(IDispatch* document, LONG type, BSTR templateName);
    virtual HRESULT OnDocumentEvent5();

    // The host application with a reference for the caller; null when not connected.
    ISldWorks* GetSldWorks();

    // Reads the host's major (and minor) version from its revision number.
    bool GetHostMajorVersion();
    // Advises the application's events and attaches the open parts.
    bool AttachEventHandlers();
    // Makes the document's companion, advises its events, attaches its views and enters
    // it in the document map.
    void AttachPartDoc(IModelDoc2* document);
    // Unadvises the application's events and detaches every document.
    bool DetachAllDocuments();

    // File > Open items and the command group.
    bool AddFileOpenItems();
    bool RemoveFileOpenItems();
    bool CreateCommandGroup();
    // Each takes over the caller's reference to the group.
    bool AddDisplayCommands(IHostCommandGroup* group);
    bool AddOptionsCommand(IHostCommandGroup* group);

    // The document an import goes into, given the file's title: the active document of any
    // type for Destination 0 (a new part when there is none), a new part titled after the
    // file for Destination 1. True when document (null on entry) was set; the caller
    // releases it.
    bool GetImportTargetDoc(std::wstring_view title, IModelDoc2** document);
    // A new part from the user's default part template, else the host's own, given the
    // title; document is set when a part was made.
    void NewPartDoc(std::wstring_view title, IModelDoc2** document);
    // The transform of the active document's active view with a reference for the caller,
    // or null.
    IHostMathTransform* GetActiveViewTransform();

    // Asks the update server once per object and keeps its answer.
    void CheckForUpdate();
    // path followed by the query of the update request.
    std::string BuildUpdateQuery(std::string_view path);

    // One entry of the document map: its references to the document and to its companion.
    struct OpenDoc {
        cxplat::ComPtr<IModelDoc2> document;
        cxplat::ComPtr<cxSwPartDoc> partDoc;
    };
    using OpenDocMap = std::map<IModelDoc2*, OpenDoc>;
    OpenDocMap& openDocs() { return mOpenDocs; }
    cxSwPartDoc* FindPartDoc(IModelDoc2* document) const;

    LONG cookie() const { return mCookie; }
    int16_t hostMajorVersion() const { return mHostMajorVersion; }
    int16_t hostMinorVersion() const { return mHostMinorVersion; }
    IHostCommandManager* commandManager() const { return mCommandManager.get(); }
    const cxHostEventSink& sink() const { return mSink; }
    cxTcpClient& updateClient() { return mUpdateClient; }
    bool updateChecked() const { return mUpdateChecked; }
    const std::wstring& updateUrl() const { return mUpdateUrl; }

private:
    void OfferUpdate();

    cxplat::DispatchTable mMembers;
    cxHostEventSink mSink;
    LONG mCookie = -1;
    cxplat::ComPtr<ISldWorks> mSldWorks;
    cxplat::ComPtr<IHostCommandManager> mCommandManager;
    int16_t mHostMajorVersion = -1;
    int16_t mHostMinorVersion = -1;
    OpenDocMap mOpenDocs;
    cxTcpClient mUpdateClient;
    bool mUpdateChecked = false;
    std::wstring mUpdateUrl;
};
