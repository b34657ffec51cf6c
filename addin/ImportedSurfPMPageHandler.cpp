/*
 * Carries one edit of an imported surface from the opening of its definition to the end of its
 * session. Init makes the session the callbacks work on, and AfterActivation publishes it in the
 * active part. OnClose settles whether the edits stay but leaves the session alive; AfterClose
 * then destroys it. Abandon and the destructor cover the ways out that skip this sequence. Edit
 * mode and triad alignment are written to the shared add-in options, not kept here.
 */
#include "addin/ImportedSurfPMPageHandler.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinOptions.h"
#include "addin/ComBoundary.h"
#include "addin/EditSession.h"
#include "addin/Feature.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/ImportedSurfPMP.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Artist.h"
#include "appl/Modeler.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostFeaturesApi.h"
#include "platform/HostViewsApi.h"

#include <set>

namespace {

constexpr LONG kKeepReasonOkay = 1;
constexpr LONG kKeepReasonOther = 6;
// The host's preference whose flip makes it draw its bodies afresh.
constexpr LONG kRedrawPreference = 131;
constexpr LONG kRebuildArgument = 1;

std::set<cx4::CorvexSurface*> surfaceSetOf(const cxEditSession& session)
{
    const std::vector<cx4::CorvexSurface*> surfaces = session.featureSurfaces();
    return {surfaces.begin(), surfaces.end()};
}

// The modeler only widens the host's points: a low x of -1 stays -1 when the surfaces now start at
// 2. Calling this again after an edit is therefore harmless, but it never shrinks the extent.
void updateBoundingPoints(const cxEditSession& session)
{
    if (cxModeler* modeler = cxModeler::GetInstance())
        modeler->UpdateBoundingPoints(surfaceSetOf(session));
}

void setArtistEnabled(int32_t enabled)
{
    if (cxArtist* artist = cxArtist::getInstance())
        artist->mEnabled = enabled;
}

} // namespace

cxSwImportedSurfPMPageHandler::cxSwImportedSurfPMPageHandler() = default;

// After a normal close AfterClose has already reset mSession, so nothing is left to do here.
// Unlike Abandon, this path does not roll the edits back.
cxSwImportedSurfPMPageHandler::~cxSwImportedSurfPMPageHandler()
{
    // A page the host dropped without closing leaves no session drawing or listening.
    if (mSession)
        EndSession();
}

void cxSwImportedSurfPMPageHandler::Init(cxSwImportedSurfFeature* featureObject, cxSwImportedSurfPMP* pageObject)
{
    // A set mFeatureObject marks the handler as used, so a second call changes nothing.
    if (!featureObject || mFeatureObject)
        return;
    mFeatureObject = featureObject;
    IMacroFeatureData* definition = featureObject->definition().get();
    if (definition) {
        VARIANT_BOOL opened = VARIANT_FALSE;
        definition->BeginEdit(featureObject->document().get(), nullptr, &opened);
    }
    if (!pageObject || mPageObject)
        return;
    mPageObject = pageObject;
    cxArtist* artist = cxArtist::getInstance();
    if (!artist)
        return;
    // Switched on before the session is constructed, which is why the catch below has to switch it
    // off again.
    artist->mEnabled = 1;
    try {
        mSession = std::make_unique<cxEditSession>(featureObject);
    } catch (...) {
        mSession.reset();
        // Nothing stays open for a session that never was: the host would not shade the
        // feature again, and the artist would draw nothing anyway.
        artist->mEnabled = 0;
        if (definition)
            definition->EndEdit();
        // This replaces whatever the constructor threw with a string literal, so a caller must
        // catch const char* or everything; a handler for std::exception does not see it.
        throw "cxSwImportedSurfPMPageHandler initialization failure!";
    }
}

void cxSwImportedSurfPMPageHandler::EndSession()
{
    setArtistEnabled(0);
    // Kept only to compare addresses: after the reset it points at a destroyed session and must
    // not be dereferenced.
    const cxEditSession* ended = mSession.get();
    mSession.reset();
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    // The part's slot is cleared only if it still holds this session; one published there by
    // another handler stays.
    if (partDoc && partDoc->mSession == ended)
        partDoc->mSession = nullptr;
}

void cxSwImportedSurfPMPageHandler::Abandon()
{
    if (!mSession)
        return;
    // The same two steps, in the same order, as a cancelling OnClose. The session is also ended
    // here, because no AfterClose follows for a page that never opened.
    mSession->RollBack();
    mSession->RestoreSnapshot();
    EndSession();
}

HRESULT cxSwImportedSurfPMPageHandler::AfterActivation()
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::AfterActivation", [this]() -> HRESULT {
        // A handler without a session writes null here, which empties the part's slot.
        if (const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc()))
            partDoc->mSession = mSession.get();
        if (mSession)
            updateBoundingPoints(*mSession);
        if (!mPageObject)
            return E_FAIL;
        // Must come after the session is published above, since the page updates its controls only
        // while the active part has one.
        mPageObject->UpdateControls();
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::OnClose(LONG reason)
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnClose", [this, reason]() -> HRESULT {
        if (!mSession)
            return S_OK;
        // The manipulator is hidden and removed from the view before the session lets go of its
        // pointers. With both pointers reset, a second OnClose skips this block.
        if (mSession->mManipulator) {
            mSession->mManipulator->SetVisible(VARIANT_FALSE);
            mSession->mManipulator->Remove();
            mSession->mTriad.reset();
            mSession->mManipulator.reset();
        }
        mSession->mSelectionChanged = true;
        if (reason == kKeepReasonOkay || reason == kKeepReasonOther) {
            cxSwImportedSurfFeature* object = mSession->featureObject();
            if (object && object->feature()) {
                VARIANT_BOOL modified = VARIANT_FALSE;
                // The host answers through modified whether it took the new definition; the
                // document is rebuilt only if it did.
                object->feature()->ModifyDefinition(object->definition().get(), object->document().get(), nullptr,
                                                    &modified);
                if (modified != VARIANT_FALSE && object->document())
                    object->document()->ForceRebuild(kRebuildArgument);
            }
            // Leaves before the rollback below. The session still exists at this point and is
            // ended by AfterClose.
            return S_OK;
        }
        mSession->RollBack();
        mSession->RestoreSnapshot();
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::AfterClose()
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::AfterClose", [this]() -> HRESULT {
        // Off before the redraws below, so that they show the part without the session's drawing.
        setArtistEnabled(0);
        cxSwAddin* addin = cxSwAddin::Instance();
        if (const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin ? addin->GetSldWorks() : nullptr)) {
            VARIANT_BOOL on = VARIANT_FALSE;
            application->GetUserPreferenceToggle(kRedrawPreference, &on);
            // Works only from the on state: off, redraw, on, redraw. The user's preference ends as
            // it began, and a preference that was off is left alone without a redraw.
            if (on != VARIANT_FALSE) {
                application->SetUserPreferenceToggle(kRedrawPreference, VARIANT_FALSE);
                RedrawActivePart();
                application->SetUserPreferenceToggle(kRedrawPreference, VARIANT_TRUE);
                RedrawActivePart();
            }
        }
        // Also runs when there is no session; resetting an empty pointer does nothing.
        EndSession();
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::OnUndo()
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnUndo", [this]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        mSession->Undo();
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::OnRedo()
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnRedo", [this]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        mSession->Redo();
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::OnCheckboxCheck(LONG id, VARIANT_BOOL checked)
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnCheckboxCheck", [this, id, checked]() -> HRESULT {
        cxAddinOptions* options = cxAddinOptions::GetInstance();
        // Only the triad checkbox is handled here; the ids of the page's other checkboxes get
        // S_FALSE.
        if (!options || id != cxSwImportedSurfPMP::kTriadAlignCheckbox)
            return S_FALSE;
        // VARIANT_TRUE is -1, so the test is against 0 and not against 1. The option is stored
        // even if no session exists to show it.
        options->TriadAlign = checked != 0;
        if (cxEditSession* current = g_CurrentSession) {
            current->UpdateTriadAxes();
            current->RefreshPageControls();
        }
        if (!mSession)
            return S_FALSE;
        mSession->UpdateTriadAxes();
        RedrawActivePart();
        return S_OK;
    });
}

// Needs no session, as the mode lives in the options. Modes do not follow the order of the ids: 18
// gives 3, 19 gives 1 and 20 gives 2. cxSwImportedSurfPMP::SetEditModeOptions maps the other way,
// so the two must change together. An unknown id changes nothing and still returns S_OK.
HRESULT cxSwImportedSurfPMPageHandler::OnOptionCheck(LONG id)
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnOptionCheck", [id]() -> HRESULT {
        cxAddinOptions* options = cxAddinOptions::GetInstance();
        if (!options)
            return S_FALSE;
        switch (id) {
        case cxSwImportedSurfPMP::kControlPointsOption:
            options->SetEditMode(3);
            break;
        case cxSwImportedSurfPMP::kEdgesOption:
            options->SetEditMode(1);
            break;
        case cxSwImportedSurfPMP::kFacesOption:
            options->SetEditMode(2);
            break;
        default:
            break;
        }
        return S_OK;
    });
}

HRESULT cxSwImportedSurfPMPageHandler::OnButtonPress(LONG id)
{
    return GuardComCall("cxSwImportedSurfPMPageHandler::OnButtonPress", [this, id]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        cxModeler* modeler = cxModeler::GetInstance();
        if (id == cxSwImportedSurfPMP::kReloadButton) {
            mSession->ReloadFromFile();
            // The old display data goes before the faces, edges and grips are made again from the
            // reloaded surface; the redraw comes last so that it shows the new ones.
            mSession->ClearDisplayData();
            if (modeler) {
                modeler->UpdateTessFaces(*mSession);
                modeler->UpdateTessEdges(*mSession);
                modeler->UpdateTessGrips(*mSession);
            }
            RedrawActivePart();
            if (const auto document = cxplat::ComPtr<IModelDoc2>::adopt(GetActiveModelDoc()))
                document->ViewZoomToFit();
        }
        // Reached for every button id, not just the reload button.
        updateBoundingPoints(*mSession);
        return S_OK;
    });
}
