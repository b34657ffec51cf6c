/*
 * Implements the add-in and the macro feature class that the host tests run against, and logs what
 * the host does with them. registerTestClasses() enters both classes in the process's class table,
 * from where getClassObject() supplies their factories. Once connected, the add-in attaches one
 * listener to each part, and that listener attaches one to each of the part's views; all of them
 * append to the shared calls() log, while notes() carries text to and from part storage by title.
 * Each listener holds a reference to its event source, so that it can still unadvise there when
 * destroyed.
 */
#include "HostTestAddin.h"

#include "platform/ComClassFactory.h"
#include "platform/ComEventSink.h"
#include "platform/ComSafeArray.h"
#include "platform/HostAddinApi.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostCommandsApi.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeaturesApi.h"
#include "platform/HostModelerApi.h"
#include "platform/HostViewsApi.h"
#include "platform/PartStorage.h"
#include "platform/WinShimsText.h"

#include <GL/gl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace hosttest {

namespace {

using namespace cxplat;

const CLSID kAddinClass = makeGuid("24814F60-D602-4F4F-8072-B0DEE171FE6F");
const CLSID kFeatureClass = makeGuid("50D5BF04-6DF8-4629-9A11-FE5527D1F8B2");

void record(std::wstring line) { calls().push_back(std::move(line)); }

// Accepts null, which OnActiveDocChange() passes on when there is no active document; the title
// then stays unset.
std::wstring titleOf(IHostModelDoc* document)
{
    ComBstr title;
    if (document)
        document->GetTitle(title.put());
    return title.str();
}

// IDispatch of an object that offers no late-bound members.
template <class... Interfaces>
class EarlyBound : public ComObject<Interfaces...> {
public:
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// Follows one view and its mouse for as long as it exists. The view sink is bound to this, so the
// object must stay at one address; PartListener therefore holds it through a unique_ptr.
class ViewListener {
public:
    explicit ViewListener(IHostModelView* view)
        : mView(view), mViewSink(iidOf<DHostViewEvents>), mMouseSink(iidOf<DHostMouseEvents>)
    {
        mViewSink.bind(kViewEventRepaint, this, &ViewListener::OnRepaint);
        mViewSink.bind(kViewEventDestroy, this, &ViewListener::OnDestroy);
        // The mouse events use handlers that take the raw arguments, so one static function can
        // serve all three and only the label differs.
        mMouseSink.bind(kMouseEventMove, [](const VARIANT* args, UINT count, VARIANT*) { return mouse(L"move", args, count); });
        mMouseSink.bind(kMouseEventLeftDown, [](const VARIANT* args, UINT count, VARIANT*) { return mouse(L"down", args, count); });
        mMouseSink.bind(kMouseEventLeftUp, [](const VARIANT* args, UINT count, VARIANT*) { return mouse(L"up", args, count); });
        mViewSink.advise(view);
        view->GetMouse(mMouse.put());
        mMouseSink.advise(mMouse.get());
    }
    ~ViewListener()
    {
        mViewSink.unadvise(mView.get());
        mMouseSink.unadvise(mMouse.get());
    }
    IHostModelView* view() const { return mView.get(); }

    // Runs inside the host's repaint and relies on the context and matrices the host has set up,
    // which is why the vertices can be given in model units. The logged size comes from the GL
    // viewport and so shows what the host really set, for example "view.repaint 320x240".
    HRESULT OnRepaint()
    {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        record(L"view.repaint " + std::to_wstring(viewport[2]) + L"x" + std::to_wstring(viewport[3]));
        // A red triangle about the model origin, over whatever the host drew.
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glColor3f(1, 0, 0);
        glBegin(GL_TRIANGLES);
        glVertex3d(-1, -1, 0);
        glVertex3d(1, -1, 0);
        glVertex3d(0, 1, 0);
        glEnd();
        return S_OK;
    }
    HRESULT OnDestroy(LONG type)
    {
        record(L"view.destroy " + std::to_wstring(type));
        return S_OK;
    }

private:
    // Logs three arguments in the order of the array, for example "mouse.move 10 20 0". The line
    // is recorded only after every argument has converted to an integer, so a refused call leaves
    // nothing in the log.
    static HRESULT mouse(const wchar_t* what, const VARIANT* args, UINT count)
    {
        if (count != 3)
            return DISP_E_BADPARAMCOUNT;
        std::wstring line = std::wstring(L"mouse.") + what;
        for (UINT i = 0; i < count; ++i) {
            ComVariant value(args[i]);
            if (FAILED(value.changeType(VT_I4)))
                return DISP_E_TYPEMISMATCH;
            line += L" " + std::to_wstring(value.lVal);
        }
        record(std::move(line));
        return S_OK;
    }

    ComPtr<IHostModelView> mView;
    ComPtr<IHostMouse> mMouse;
    ComEventSink mViewSink;
    ComEventSink mMouseSink;
};

// Follows one part: its storage events, its end, and its changing set of views. The constructor
// also picks up views that are already open, since no change event will announce those.
class PartListener {
public:
    explicit PartListener(IHostModelDoc* document) : mDocument(document), mSink(iidOf<DHostPartEvents>)
    {
        mSink.bind(kPartEventDestroy, this, &PartListener::OnDestroy);
        mSink.bind(kPartEventViewsChanged, this, &PartListener::OnViewsChanged);
        mSink.bind(kPartEventLoadStorage, this, &PartListener::OnLoadStorage);
        mSink.bind(kPartEventSaveStorage, this, &PartListener::OnSaveStorage);
        mSink.advise(document);
        attachViews();
    }
    ~PartListener() { mSink.unadvise(mDocument.get()); }

    // Drops the view listeners, which unadvise as they go. The part's own sink stays connected,
    // because this very call comes through it; it is unadvised when TestAddin lets go of the
    // listener.
    HRESULT OnDestroy()
    {
        record(L"part.destroy " + titleOf(mDocument.get()));
        mViews.clear();
        return S_OK;
    }
    HRESULT OnViewsChanged()
    {
        record(L"part.viewsChanged " + titleOf(mDocument.get()));
        attachViews();
        return S_OK;
    }
    HRESULT OnLoadStorage()
    {
        record(L"part.loadStorage " + titleOf(mDocument.get()));
        readNote();
        return S_OK;
    }
    HRESULT OnSaveStorage()
    {
        record(L"part.saveStorage " + titleOf(mDocument.get()));
        writeNote();
        return S_OK;
    }

    // Copies the part's stored note into notes() under the current title. It is public because
    // OnDocumentLoad() calls it as well, for a part whose listener did not exist yet when its
    // storage was loaded. A part without storage, or without a "note" stream, leaves notes()
    // unchanged.
    void readNote()
    {
        ComPtr<IHostDocExtension> extension;
        ComPtr<IUnknown> held;
        // The comparison is with S_OK rather than FAILED(), so a success code such as S_FALSE also
        // counts as having no storage.
        if (FAILED(mDocument->GetExtension(extension.put())) || !extension
            || extension->GetAddinStorage(ComBstr(kStorageName).get(), VARIANT_FALSE, held.put()) != S_OK)
            return;
        ComPtr<IStorage> storage = held.as<IStorage>();
        ComPtr<IStream> stream;
        STATSTG stat;
        // Only notes below 4096 bytes are read, which bounds the buffer allocated from the stored
        // size. STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
        if (storage && SUCCEEDED(storage->OpenStream(L"note", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()))
            && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize < 4096) {
            std::string bytes(static_cast<std::size_t>(stat.cbSize), '\0');
            ULONG read = 0;
            // Read may deliver fewer bytes than asked for, so the text is cut to the count it
            // reports.
            if (SUCCEEDED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)))
                notes()[titleOf(mDocument.get())] = fromUtf8(bytes.substr(0, read));
        }
        // Every reference into the storage is dropped, innermost first, before the storage is
        // handed back to the host. writeNote() ends in the same order.
        stream.reset();
        storage.reset();
        held.reset();
        extension->ReleaseAddinStorage(ComBstr(kStorageName).get(), nullptr);
    }

private:
    // Brings mViews in line with the part's current views. Listeners of views still open are moved
    // across, so they are not advised a second time; new views get a new listener; those left
    // behind are destroyed by the final assignment and unadvise themselves.
    void attachViews()
    {
        std::vector<std::unique_ptr<ViewListener>> kept;
        ComPtr<IHostModelView> view;
        mDocument->GetFirstModelView(view.put());
        while (view) {
            // Listeners already moved to kept leave null pointers in mViews, hence the test of v
            // before it is used.
            auto found = std::find_if(mViews.begin(), mViews.end(), [&](const auto& v) { return v && v->view() == view.get(); });
            kept.push_back(found != mViews.end() ? std::move(*found) : std::make_unique<ViewListener>(view.get()));
            ComPtr<IHostModelView> next;
            view->GetNext(next.put());
            view = next;
        }
        mViews = std::move(kept);
    }

    // Stores the note kept under the part's title, if there is one. The lookup is tested first, so
    // a part without a note never gets as far as asking for writable storage.
    void writeNote()
    {
        const auto note = notes().find(titleOf(mDocument.get()));
        ComPtr<IHostDocExtension> extension;
        ComPtr<IUnknown> held;
        if (note == notes().end() || FAILED(mDocument->GetExtension(extension.put())) || !extension
            || extension->GetAddinStorage(ComBstr(kStorageName).get(), VARIANT_TRUE, held.put()) != S_OK)
            return;
        ComPtr<IStorage> storage = held.as<IStorage>();
        ComPtr<IStream> stream;
        // STGM_CREATE replaces an existing stream, so a shorter note does not keep the tail of a
        // longer one.
        if (storage && SUCCEEDED(storage->CreateStream(L"note", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                       stream.put()))) {
            const std::string bytes = toUtf8(note->second);
            ULONG written = 0;
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        }
        stream.reset();
        storage.reset();
        held.reset();
        extension->ReleaseAddinStorage(ComBstr(kStorageName).get(), nullptr);
    }

    // Members are destroyed in reverse order, so the view listeners go first, while the part is
    // still referenced.
    ComPtr<IHostModelDoc> mDocument;
    ComEventSink mSink;
    std::vector<std::unique_ptr<ViewListener>> mViews;
};

// The add-in object. The host reaches its commands by name through GetIDsOfNames() and Invoke(),
// and its event handlers through mAppSink.
class TestAddin final : public ComObject<IHostAddin> {
public:
    TestAddin() : mAppSink(iidOf<DHostAppEvents>)
    {
        // These names are repeated as strings where ConnectToSW() registers the file type and the
        // command, and the host can only call back names found in this table. A rename has to be
        // made in both places.
        mCommands.add(1, L"LoadTestFile", this, &TestAddin::LoadTestFile);
        mCommands.add(2, L"ShowTestOptions", this, &TestAddin::ShowTestOptions);
        mCommands.add(3, L"ToggleMark", this, &TestAddin::ToggleMark);
        mCommands.add(4, L"EnableToggleMark", this, &TestAddin::EnableToggleMark);
        mAppSink.bind(kAppEventFileNew, this, &TestAddin::OnFileNew);
        mAppSink.bind(kAppEventDocumentLoad, this, &TestAddin::OnDocumentLoad);
        mAppSink.bind(kAppEventActiveDocChange, this, &TestAddin::OnActiveDocChange);
    }

    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override { return mCommands.idOfName(name ? name : L"", id); }
    HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) override
    {
        return mCommands.invoke(id, args, count, result);
    }

    // Takes a reference to the application, registers this object for callbacks and connects the
    // event sink; a failure in any of these fails the connection. The file type and the toolbar
    // command come afterwards, and their failure is not reported.
    HRESULT ConnectToSW(IDispatch* application, LONG cookie, VARIANT_BOOL*) override
    {
        record(L"connect " + std::to_wstring(cookie));
        if (!application || FAILED(application->QueryInterface(iidOf<IHostApplication>, mApp.putVoid())))
            return E_NOINTERFACE;
        mCookie = cookie;
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (FAILED(mApp->SetAddinCallbackInfo(1234, static_cast<IDispatch*>(this), cookie, &ok)))
            return E_FAIL;
        if (FAILED(mAppSink.advise(mApp.get())))
            return E_FAIL;
        // Documents opened before the add-in was loaded get no new or load event any more, so they
        // are attached here. attach() skips those that are not parts.
        ComPtr<IHostModelDoc> document;
        mApp->GetFirstDocument(document.put());
        while (document) {
            attach(document.get());
            ComPtr<IHostModelDoc> next;
            document->GetNext(next.put());
            document = next;
        }
        mApp->AddFileOpenItem2(cookie, ComBstr(L"LoadTestFile").get(), ComBstr(L"Test models (*.tst)").get(),
                               ComBstr(L"tst").get(), ComBstr(L"Options...").get(), ComBstr(L"ShowTestOptions").get(), &ok);
        if (SUCCEEDED(mApp->GetCommandManager(cookie, mCommandManager.put())) && mCommandManager) {
            ComPtr<IHostCommandGroup> group;
            mCommandManager->CreateCommandGroup(kGroupId, ComBstr(L"Test").get(), ComBstr(L"Test tools").get(),
                                                ComBstr(L"Test toolbar").get(), 4, group.put());
            if (group) {
                LONG index = 0;
                group->SetDocumentTypes(kCommandGroupShowPart);
                group->AddCommandItem(ComBstr(L"CmdMark").get(), -1, ComBstr(L"Marks the part.").get(),
                                      ComBstr(L"Mark").get(), 0, ComBstr(L"ToggleMark").get(),
                                      ComBstr(L"EnableToggleMark").get(), 1, &index);
                group->SetHasMenu(VARIANT_FALSE);
                group->SetHasToolbar(VARIANT_TRUE);
                group->Activate(&ok);
            }
        }
        return S_OK;
    }

    // Undoes ConnectToSW(). The listeners go first and the application reference last, because the
    // calls in between still need it. If no application was ever taken, or this was already
    // called, there is nothing more to undo.
    HRESULT DisconnectFromSW(VARIANT_BOOL*) override
    {
        record(L"disconnect");
        mParts.clear();
        if (!mApp)
            return S_OK;
        mAppSink.unadvise(mApp.get());
        VARIANT_BOOL ok = VARIANT_FALSE;
        mApp->RemoveFileOpenItem2(mCookie, ComBstr(L"LoadTestFile").get(), ComBstr(L"Test models (*.tst)").get(),
                                  ComBstr(L"tst").get(), &ok);
        if (mCommandManager)
            mCommandManager->RemoveCommandGroup(kGroupId, &ok);
        mCommandManager.reset();
        mApp.reset();
        return S_OK;
    }

    // Handles a file only if the argument ends in " r": "/tmp/a.tst r" loads /tmp/a.tst. The file
    // must begin with an integer, which becomes the size of the inserted feature. Every refusal is
    // S_FALSE, whether the suffix, the file, the number or the insertion is at fault.
    HRESULT LoadTestFile(BSTR fileName)
    {
        const std::wstring_view given = bstrView(fileName);
        record(L"LoadTestFile " + std::wstring(given));
        // The length is tested first because size() - 2 would wrap around for a shorter argument.
        if (given.size() < 2 || given.substr(given.size() - 2) != L" r" || !mApp)
            return S_FALSE;
        const std::wstring path(given.substr(0, given.size() - 2));
        std::ifstream in{std::filesystem::path(path)};
        LONG size = 0;
        if (!(in >> size))
            return S_FALSE;
        ComPtr<IHostModelDoc> document;
        mApp->GetActiveDoc(document.put());
        LONG type = kDocumentNone;
        if (document)
            document->GetType(&type);
        // An active part is reused; with another kind of document, or none, type differs from
        // kDocumentPart and a new part is made.
        if (type != kDocumentPart) {
            ComPtr<IDispatch> made;
            mApp->NewPart(made.put());
            document = made.as<IHostModelDoc>();
        }
        if (insertTestFeature(document.get(), size) != S_OK)
            return S_FALSE;
        mApp->SetCurrentWorkingDirectory(ComBstr(std::filesystem::path(path).parent_path().wstring()).get(), nullptr);
        return S_OK;
    }
    HRESULT ShowTestOptions()
    {
        record(L"ShowTestOptions");
        return S_OK;
    }
    HRESULT ToggleMark()
    {
        mMark = !mMark;
        record(std::wstring(L"ToggleMark ") + (mMark ? L"on" : L"off"));
        return S_OK;
    }
    // Reports the state that ToggleMark() flips: checked while the mark is on, otherwise just
    // enabled.
    HRESULT EnableToggleMark(LONG* status)
    {
        if (!status)
            return E_FAIL;
        *status = mMark ? kCommandChecked : kCommandEnabled;
        return S_OK;
    }

    HRESULT OnFileNew(IHostModelDoc* document, LONG type, BSTR templatePath)
    {
        record(L"app.fileNew " + titleOf(document) + L" " + std::to_wstring(type) + L" " +
               std::wstring(bstrView(templatePath)));
        attach(document);
        return S_OK;
    }
    HRESULT OnDocumentLoad(BSTR title, BSTR path)
    {
        record(L"app.documentLoad " + std::wstring(bstrView(title)) + L" " + std::wstring(bstrView(path)));
        ComPtr<IHostModelDoc> document;
        // attach() returns null for a part that already has a listener, so the note is read here
        // only when the listener is new.
        if (mApp && mApp->GetOpenDocumentByName(title, document.put()) == S_OK)
            if (PartListener* part = attach(document.get()))
                part->readNote();
        return S_OK;
    }
    HRESULT OnActiveDocChange()
    {
        ComPtr<IHostModelDoc> document;
        if (mApp)
            mApp->GetActiveDoc(document.put());
        record(L"app.activeDoc " + titleOf(document.get()));
        return S_OK;
    }

private:
    // Returns the new listener, or null if the document is null, not a part, or already followed.
    // The map is keyed by address, which is sound because the listener's reference keeps the
    // document alive, so the address cannot be reused while the entry exists.
    PartListener* attach(IHostModelDoc* document)
    {
        LONG type = kDocumentNone;
        if (!document || FAILED(document->GetType(&type)) || type != kDocumentPart || mParts.count(document))
            return nullptr;
        // The entry exists before the listener is built, so a nested attach() for the same
        // document during construction would find it and return null.
        auto& slot = mParts[document];
        slot = std::make_unique<PartListener>(document);
        return slot.get();
    }

    DispatchTable mCommands;
    ComEventSink mAppSink;
    ComPtr<IHostApplication> mApp;
    ComPtr<IHostCommandManager> mCommandManager;
    LONG mCookie = -1;
    bool mMark = false;
    std::map<IHostModelDoc*, std::unique_ptr<PartListener>> mParts;
};

class TestFeature final : public EarlyBound<IHostComFeature> {
public:
    // The temporary pointers live to the end of the full expression, so titleOf() works on a
    // document that is still referenced.
    HRESULT Edit(IDispatch*, IDispatch* document, IDispatch*, VARIANT*) override
    {
        record(L"feature.edit " + titleOf(ComPtr<IDispatch>(document).as<IHostModelDoc>().get()));
        return S_FALSE;
    }

    HRESULT Security(IDispatch*, IDispatch*, IDispatch*, VARIANT* result) override
    {
        if (!result)
            return S_FALSE;
        result->vt = VT_I8;
        result->llVal = 0;
        return S_OK;
    }

    // Builds the feature's geometry from its "Size" and "Sheets" parameters. The result is a text
    // for size 0, one body for a single sheet, or an array of bodies after sewing; S_FALSE means
    // nothing was produced.
    HRESULT Rebuild(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) override
    {
        if (!application || !document || !feature || !result)
            return S_FALSE;
        ComPtr<IUnknown> definition;
        ComPtr<IHostFeature> hostFeature = ComPtr<IDispatch>(feature).as<IHostFeature>();
        if (!hostFeature || FAILED(hostFeature->GetDefinition(definition.put())))
            return S_FALSE;
        ComPtr<IHostMacroFeatureData> data = definition.as<IHostMacroFeatureData>();
        // A size that is never filled in stays -1 and ends in S_FALSE below, distinct from a real
        // 0.
        LONG size = -1, sheets = 1;
        data->GetIntegerByName(ComBstr(L"Size").get(), &size);
        data->GetIntegerByName(ComBstr(L"Sheets").get(), &sheets);
        record(L"feature.rebuild " + std::to_wstring(size));
        if (size < 0)
            return S_FALSE;
        if (size == 0) {
            result->vt = VT_BSTR;
            result->bstrVal = sysAllocString(L"Nothing to build");
            return S_OK;
        }
        ComPtr<IHostPartDoc> part = ComPtr<IDispatch>(document).as<IHostPartDoc>();
        ComPtr<IHostApplication> app = ComPtr<IDispatch>(application).as<IHostApplication>();
        ComPtr<IHostSurfaceBuilder> builder;
        ComPtr<IHostModeler> modeler;
        if (!part || !app || FAILED(part->GetSurfaceBuilder(builder.put())) || FAILED(app->GetModeler(modeler.put())))
            return S_FALSE;
        std::vector<ComPtr<IHostBody>> bodies;
        for (LONG i = 0; i < sheets; ++i) {
            // The squares lie side by side along x. With size 10 and two sheets they span x 0 to
            // 10 and 10 to 20, both with y 0 to 10, and share the edge at x = 10 along which they
            // can be sewn.
            const double x0 = double(i * size), x1 = double((i + 1) * size), y1 = double(size);
            const LONG properties[7] = {2, 2, 2, 2, 0, 0, 4};
            const double knots[4] = {0, 0, 1, 1};
            // Four corners of four numbers each, with x changing fastest. For the second square of
            // size 10 they are (10, 0), (20, 0), (10, 10) and (20, 10), all at z = 0.
            const double points[16] = {x0, 0, 0, 1, x1, 0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
            ComPtr<IHostSurface> surface;
            double range[11] = {};
            ComPtr<IHostBody> sheet;
            // The order of the conditions matters: the surface must exist before its parameter
            // range is read, and the range must be filled before the sheet is cut from it.
            if (FAILED(builder->CreateBsplineSurface(properties, 4, knots, 4, knots, 16, points, surface.put()))
                || FAILED(surface->GetParameterization(range)) || FAILED(modeler->CreateSheetFromSurface(surface.get(), range, sheet.put())))
                return S_FALSE;
            bodies.push_back(sheet);
        }
        if (bodies.size() == 1) {
            result->vt = VT_DISPATCH;
            // detach() hands the reference over to the result; otherwise the vector would release
            // the body on return.
            result->pdispVal = static_cast<IDispatch*>(bodies.front().detach());
            return S_OK;
        }
        std::vector<IHostBody*> raw;
        // These pointers are borrowed: bodies keeps the references throughout the sewing.
        for (const auto& body : bodies)
            raw.push_back(body.get());
        std::vector<IHostBody*> sewn(raw.size(), nullptr);
        LONG count = 0, error = 0;
        if (FAILED(modeler->SewBodies(LONG(raw.size()), raw.data(), 0, 0.05, &count, sewn.data(), &error)))
            return S_FALSE;
        // One slot more than bodies: the host skips empty elements.
        SAFEARRAY* array = safeArrayCreateVector(VT_DISPATCH, 0, ULONG(count + 1));
        // Putting an element into the array takes a reference of its own, so the one received from
        // SewBodies is released here.
        for (LONG i = 0; i < count; ++i) {
            IDispatch* element = sewn[std::size_t(i)];
            safeArrayPutElement(array, i, &element);
            sewn[std::size_t(i)]->Release();
        }
        result->vt = VT_ARRAY | VT_DISPATCH;
        result->parray = array;
        return S_OK;
    }
};

// The temporary factory pointer lasts until the statement ends. A successful QueryInterface has by
// then given the caller its own reference, and after a failed one the factory simply goes away.
template <class T>
HRESULT classObject(const IID& iid, void** object)
{
    return makeComObject<ComClassFactory<T>>()->QueryInterface(iid, object);
}

HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    if (clsid == kAddinClass)
        return classObject<TestAddin>(iid, object);
    if (clsid == kFeatureClass)
        return classObject<TestFeature>(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace

void registerTestClasses()
{
    // loadAddin() and insertTestFeature() name the classes by these ProgIDs, so registration has
    // to come before either.
    ComClassTable::process().add({kAddinClass, kAddinProgId, L"HostTest.Addin.1", &getClassObject});
    ComClassTable::process().add({kFeatureClass, kFeatureProgId, L"HostTest.Feature.1", &getClassObject});
}

// The list outlives a single test, which is why the fixture calls resetRecords() before each one.
std::vector<std::wstring>& calls()
{
    static std::vector<std::wstring> lines;
    return lines;
}

std::vector<std::wstring> callsStartingWith(std::wstring_view prefix)
{
    std::vector<std::wstring> found;
    for (const std::wstring& line : calls())
        if (line.starts_with(prefix))
            found.push_back(line);
    return found;
}

// The key is the title at the moment of loading or saving, so two parts with the same title share
// one note.
std::map<std::wstring, std::wstring>& notes()
{
    static std::map<std::wstring, std::wstring> byTitle;
    return byTitle;
}

// Passes the parameters as parallel arrays of names, types and texts: size 10 with two sheets goes
// in as "10" and "2", both marked as integers. The names must match those Rebuild() asks for.
HRESULT insertTestFeature(IHostModelDoc* document, LONG size, LONG sheets)
{
    ComPtr<IHostFeatureManager> manager;
    if (!document || document->GetFeatureManager(manager.put()) != S_OK)
        return E_FAIL;
    const ComBstr names[2] = {ComBstr(L"Size"), ComBstr(L"Sheets")};
    const ComBstr values[2] = {ComBstr(std::to_wstring(size)), ComBstr(std::to_wstring(sheets))};
    // These arrays only borrow the strings, so names and values must live until the insertion call
    // has returned.
    const BSTR nameArray[2] = {names[0].get(), names[1].get()};
    const BSTR valueArray[2] = {values[0].get(), values[1].get()};
    const LONG types[2] = {kMacroParamInteger, kMacroParamInteger};
    ComPtr<IHostFeature> feature;
    return manager->InsertMacroFeature3(ComBstr(L"TestSurface").get(), ComBstr(kFeatureProgId).get(), nullptr, 2,
                                        nameArray, types, valueArray, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                        feature.put());
}

void resetRecords()
{
    calls().clear();
    notes().clear();
}

} // namespace hosttest
