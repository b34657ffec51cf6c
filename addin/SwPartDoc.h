// The add-in's companion of one open part document: it listens to the document's events,
// keeps a sink on each of its model views, knows the add-in that attached it and owns the
// document's imported-surface features, which it reads from and writes into the part file.
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "addin/FeatureStore.h"
#include "addin/HostEventSink.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <map>

class cxEditSession;
class cxSwAddin;
class cxSwModelView;

class cxSwPartDoc final : public cxplat::ComObject<IcxSwPartDoc> {
public:
    static constexpr int kSinkId = 115;

    // A new object without references (the caller adds those it keeps): S_OK, E_POINTER for
    // a null out argument, E_OUTOFMEMORY.
    static HRESULT Create(cxSwPartDoc** created);
    cxSwPartDoc(); // for the class factory; the add-in uses Create

    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override;
    HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) override;

    // Document events.
    HRESULT OnDestroy(); // dispatch id 2
    HRESULT OnViewsChanged(); // dispatch id 14
    // Read and write the surfaces stored in the part file (dispatch ids 32 and 33): S_FALSE
    // without a document or its extension, else S_OK. The file is read into the store at
    // most once; a save reads it first when that has not happened yet. What a save cannot
    // keep (lines of unread extension types of changed surfaces; changes to surfaces whose
    // storage is never written) is told to the user once per document, in a message box
    // and on the warning channel.
    HRESULT LoadStorage();
    HRESULT SaveStorage();
    // Whether the part file has been read into the store.
    bool storageLoaded() const { return mStorageLoaded; }

    // Gives every model view of the document not yet attached a view sink; 1 when the
    // document has a view, 0 when it has none or there is no document.
    int AttachModelViews();
    // Unadvises the document's and the views' events and drops the views. With the flag it
    // also removes its entry from the add-in's document map, whose references go with it
    // (0 when there was none); without it the caller owns the map entry. 0 when never
    // attached.
    int Detach(bool removeFromAddin);
    // Drops the view's entry and its sink's reference to the view; nothing for a view not
    // attached.
    void ForgetView(IHostModelView* view);
    // Asks every attached view to redraw.
    void RedrawViews();

    void FinalRelease() override;

    cxHostEventSink& sink() { return mSink; }
    void setAddin(cxSwAddin* addin) { mAddin = addin; }
    cxSwAddin* addin() const { return mAddin; }
    void setDocument(IModelDoc2* document) { mDoc = document; }
    IModelDoc2* document() const { return mDoc.get(); }
    const std::map<IHostModelView*, cxplat::ComPtr<cxSwModelView>>& views() const { return mViews; }

    cxEditSession* mSession = nullptr; // the session running on this document; not owned
    cxFeatureStore mStore; // the document's features

private:
    // Reads the part file into the store unless that was done; false when the host could
    // not be asked (no document or extension).
    bool ReadStoreOnce();
    // Tells the user the language text of the id unless told already.
    void TellOnce(bool& told, UINT textId);

    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxplat::DispatchTable mMembers;
    cxHostEventSink mSink;
    cxSwAddin* mAddin = nullptr; // not counted
    cxplat::ComPtr<IModelDoc2> mDoc;
    std::map<IHostModelView*, cxplat::ComPtr<cxSwModelView>> mViews;
    // Both the host's load event and the add-in's own call after attaching may come; a
    // second reading would add every stored surface to its record again.
    bool mStorageLoaded = false;
    bool mToldLinesDropped = false;
    bool mToldChangesNotSaved = false;
};

// The sink of one model view's events, kept by its part document.
class cxSwModelView final : public cxplat::ComObject<IcxSwModelView> {
public:
    static constexpr int kSinkId = 116;

    cxSwModelView();
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // View events. The repaint draws the document's edit session (S_FALSE without a
    // document or artist); the view's end (type 0) takes the session's triad out and lets
    // the document forget this sink (E_FAIL without a document).
    HRESULT OnRepaint(); // dispatch id 5
    HRESULT OnDestroy(LONG destroyType); // dispatch id 6

    cxHostEventSink& sink() { return mSink; }
    void setOwners(cxSwAddin* addin, cxSwPartDoc* partDoc, IHostModelView* view);
    IHostModelView* view() const { return mView.get(); }
    cxSwAddin* addin() const { return mAddin; }
    cxSwPartDoc* partDoc() const { return mPartDoc; }
    // Gives back the view.
    void releaseView() { mView.reset(); }

private:
    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxHostEventSink mSink;
    cxSwAddin* mAddin = nullptr; // not counted
    cxSwPartDoc* mPartDoc = nullptr; // not counted: the document owns this sink
    cxplat::ComPtr<IHostModelView> mView;
};
