#include "addin/ActiveDocument.h"

#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "platform/ComPtr.h"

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
