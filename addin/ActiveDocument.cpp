/*
 * Finds the document the user has in front, as the host's own interface or as the add-in's
 * companion object, and redraws it or reads its view transform. An import gets its target here as
 * well: the Destination option selects the active document or a new part, and the first falls back
 * to the second. A missing link in the chain from add-in to host to document ends the call with
 * null, false or no effect.
 */
#include "addin/ActiveDocument.h"

#include "addin/AddinOptions.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "addin/ComBoundary.h"
#include "platform/ComBstr.h"
#include "platform/ComPtr.h"
#include "platform/HostViewsApi.h"

IModelDoc2* GetActiveModelDoc()
{
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!addin)
        return nullptr;
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
    if (!application)
        return nullptr;
    IModelDoc2* document = nullptr;
    application->GetActiveDoc(&document);
    return document;
}

cxSwPartDoc* GetActivePartDoc()
{
    const auto document = cxplat::ComPtr<IModelDoc2>::adopt(GetActiveModelDoc());
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!document || !addin)
        return nullptr;
    // The lookup itself leaves no reference for the caller, so one is added below;
    // RedrawActivePart gives it back by adopting the result.
    cxSwPartDoc* partDoc = addin->FindPartDoc(document.get());
    if (partDoc)
        partDoc->AddRef();
    return partDoc;
}

void RedrawActivePart()
{
    if (!cxSwAddin::Instance())
        return;
    // The add-in's document map keeps the companion alive.
    cxSwPartDoc* partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc()).get();
    if (!partDoc || !partDoc->document())
        return;
    partDoc->document()->GraphicsRedraw();
    partDoc->RedrawViews();
}

bool cxSwAddin::GetImportTargetDoc(std::wstring_view title, IModelDoc2** document)
{
    if (!document || !mSldWorks)
        return false;
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (!options)
        return false;
    // 0 takes the active document and moves on to a new part when none is open; 1 goes straight to
    // a new part. Other values leave *document untouched, so the caller must set it to null
    // beforehand.
    switch (options->Destination) {
    case 0:
        mSldWorks->GetActiveDoc(document);
        if (*document)
            return true;
        [[fallthrough]];
    case 1:
        NewPartDoc(title, document);
        return *document != nullptr;
    default:
        return *document != nullptr;
    }
}

void cxSwAddin::NewPartDoc(std::wstring_view title, IModelDoc2** document)
{
    if (!document || !mSldWorks)
        return;
    constexpr LONG kPartTemplates = 1;
    GuardComCall("cxSwAddin::NewPartDoc", [&]() -> HRESULT {
        cxplat::ComBstr templatePath;
        mSldWorks->GetDocumentTemplate(kPartTemplates, cxplat::ComBstr(L"").get(), 0, 0.0, 0.0, templatePath.put());
        return mSldWorks->NewDocument(templatePath.get(), 0, 0.0, 0.0, document);
    });
    // The guarded call's result is not looked at: *document alone tells whether the template
    // worked. NewPart yields only an IDispatch, hence the query for the document interface.
    if (!*document) {
        cxplat::ComPtr<IDispatch> made;
        mSldWorks->NewPart(made.put());
        if (made)
            made->QueryInterface(cxplat::iidOf<IModelDoc2>, reinterpret_cast<void**>(document));
    }
    if (*document) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        (*document)->SetTitle(cxplat::ComBstr(title).get(), &ok);
    }
}

IHostMathTransform* cxSwAddin::GetActiveViewTransform()
{
    if (!mSldWorks)
        return nullptr;
    cxplat::ComPtr<IModelDoc2> document;
    mSldWorks->GetActiveDoc(document.put());
    if (!document)
        return nullptr;
    cxplat::ComPtr<IHostModelView> view;
    document->GetActiveView(view.put());
    if (!view)
        return nullptr;
    IHostMathTransform* transform = nullptr;
    view->GetTransform(&transform);
    return transform;
}
