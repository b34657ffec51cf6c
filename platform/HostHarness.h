// The test harness over the simulated host: starts the host, loads an add-in by ProgID and
// connects it, makes, opens, saves and closes documents, fires events, drives mice, keys,
// commands, PropertyManager pages and triad drags as a user would, and lets tests read what
// the host recorded. After every user action it repaints the views that asked for it, as
// the host's message loop would.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComPtr.h"
#include "platform/HostApplication.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/HostMath.h"
#include "platform/HostViews.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cxplat {

class HostCommandGroup;
class HostFeature;
class HostManipulator;
class HostPropertyPage;

// Modifier keys held during an action.
struct HostKeys {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

class HostHarness {
public:
    explicit HostHarness(HostSettings settings = {});
    // Unloads the add-in, closes every document and releases the host.
    ~HostHarness();
    HostHarness(const HostHarness&) = delete;
    HostHarness& operator=(const HostHarness&) = delete;

    HostApplication& app() const { return *mApp; }

    // --- the add-in ---
    // Makes the add-in from its ProgID and connects it; ConnectToSW's result.
    HRESULT loadAddin(std::wstring_view progId);
    LONG cookie() const { return mCookie; }
    HRESULT unloadAddin();
    // The state of a command item by its enable method; nothing when no active group of the
    // add-in has the item or the group does not show in the active document.
    std::optional<LONG> commandState(std::wstring_view itemName);
    // Uses an enabled command item: its callback's result; nothing when the item is missing,
    // not shown or disabled.
    std::optional<HRESULT> clickCommand(std::wstring_view itemName);
    HostCommandGroup* commandGroup(LONG userId) const;

    // --- documents ---
    HostModelDoc* newPart() { return newDocument(kDocumentPart); }
    HostModelDoc* newDocument(LONG type);
    HRESULT openFile(const std::filesystem::path& path);
    HRESULT pressFileOpenOptions(std::wstring_view extension);
    HRESULT saveDocument(HostModelDoc& document, const std::filesystem::path& path);
    void closeDocument(HostModelDoc& document);
    void activate(HostModelDoc& document);
    HostModelDoc* activeDocument() const { return mApp->activeDocument(); }
    HostModelView* activeView() const;
    HostModelView* openView(HostModelDoc& document);
    void closeView(HostModelView& view);

    // --- events, fired as the host fires them (arguments first first) ---
    template <class... Args>
    std::size_t fireAppEvent(DISPID id, const Args&... args)
    {
        return finish(mApp->events().fireEvent(iidOf<DHostAppEvents>, id, args...));
    }
    template <class... Args>
    std::size_t firePartEvent(HostModelDoc& document, DISPID id, const Args&... args)
    {
        return finish(document.events().fireEvent(iidOf<DHostPartEvents>, id, args...));
    }
    template <class... Args>
    std::size_t fireViewEvent(HostModelView& view, DISPID id, const Args&... args)
    {
        return finish(view.events().fireEvent(iidOf<DHostViewEvents>, id, args...));
    }

    // --- views and input ---
    // Repaints now (whether or not it was asked for); false when the view cannot draw.
    bool repaint(HostModelView& view);
    void processRedraws() { mApp->processRedraws(); }
    // The client pixel (y downwards) where a model point shows.
    std::array<LONG, 2> windowPointOf(const HostModelView& view, const HostVector3& model) const;
    void mouseMove(HostModelView& view, LONG x, LONG y, HostKeys keys = {});
    void mouseDown(HostModelView& view, LONG x, LONG y, HostKeys keys = {});
    void mouseUp(HostModelView& view, LONG x, LONG y, HostKeys keys = {});
    // Press and release at one point.
    void click(HostModelView& view, LONG x, LONG y, HostKeys keys = {});
    // Press, a move to the far corner, release there.
    void dragMouse(HostModelView& view, LONG x0, LONG y0, LONG x1, LONG y1, HostKeys keys = {});
    // A key stroke through the keyboard hooks; whether it reached the host.
    bool pressKey(int virtualKey, HostKeys keys = {});

    // --- the triad ---
    // The visible triad shown in the active document; null for none.
    HostManipulator* triad() const;
    // Drags a handle of the triad from its origin (a ring from the first point, where it is
    // grabbed) through the model points, with mouse events in the active view around it; the
    // first failure of the handler's calls, or E_UNEXPECTED without a triad.
    HRESULT dragTriad(LONG handle, const std::vector<HostVector3>& points, HostKeys keys = {});

    // --- features ---
    HRESULT editFeature(HostFeature& feature);
    HRESULT rebuild(HostModelDoc& document, bool all = true);
    // The host's Edit > Undo in a document.
    HRESULT undo(HostModelDoc& document);

    // --- the PropertyManager page ---
    HostPropertyPage* openPage() const;
    std::optional<HRESULT> pressPageButton(LONG id);
    std::optional<HRESULT> checkPageOption(LONG id);
    std::optional<HRESULT> setPageCheckbox(LONG id, bool checked);
    std::optional<HRESULT> pageUndo();
    std::optional<HRESULT> pageRedo();
    std::optional<HRESULT> closePage(LONG reason);

private:
    std::size_t finish(std::size_t reached)
    {
        processRedraws();
        return reached;
    }
    void fireMouse(HostModelView& view, DISPID id, LONG x, LONG y, LONG flags);

    ComPtr<HostApplication> mApp;
    LONG mCookie = 0;
    bool mButtonDown = false;
};

} // namespace cxplat
