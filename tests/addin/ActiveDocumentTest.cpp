// The part the user works on: the active document and its companion, the redraw of the
// active part, the document an import goes into and the active view's transform.
#include "AddinFixture.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinOptions.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "platform/ComPtr.h"
#include "platform/HostDocument.h"
#include "platform/HostViews.h"

namespace addintest {
namespace {

using cxplat::ComPtr;

// SetUp uses a fatal assertion, so if connecting fails the test body is skipped. addin() can
// therefore dereference the instance unchecked for as long as the add-in stays loaded.
class ActiveDocumentTest : public AddinFixture {
protected:
    void SetUp() override { ASSERT_EQ(connect(), S_OK); }
    cxSwAddin& addin() { return *cxSwAddin::Instance(); }
    // GetImportTargetDoc with the given Destination: its result and the document.
    std::pair<bool, ComPtr<IModelDoc2>> importTarget(int32_t destination, std::wstring_view title = L"bracket")
    {
        // The options object is shared, so the choice is written on every call and never depends
        // on what an earlier call left there.
        cxAddinOptions::GetInstance()->Destination = destination;
        // Starting from null makes a call that leaves the pointer alone come back as an empty
        // ComPtr.
        IModelDoc2* document = nullptr;
        const bool found = addin().GetImportTargetDoc(title, &document);
        // adopt takes over the reference the call handed out. A leaked one would show up in the
        // object count the base fixture compares in TearDown.
        return {found, ComPtr<IModelDoc2>::adopt(document)};
    }
};

TEST_F(ActiveDocumentTest, ActivePartAndItsCompanion)
{
    EXPECT_EQ(GetActiveModelDoc(), nullptr);
    EXPECT_EQ(GetActivePartDoc(), nullptr);
    RedrawActivePart(); // nothing to redraw, nothing breaks

    cxplat::HostModelDoc* part = host->newPart();
    // Both getters hand out a reference the caller has to release, hence adopt on each non-null
    // result.
    const auto document = ComPtr<IModelDoc2>::adopt(GetActiveModelDoc());
    EXPECT_EQ(document.get(), static_cast<IModelDoc2*>(part));
    const auto partDoc = ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    ASSERT_TRUE(partDoc);
    EXPECT_EQ(partDoc.get(), addin().FindPartDoc(part));

    // The part stays open behind the assembly, so the null result shows that the lookup follows
    // the active document and doesn't settle for another open part.
    host->newDocument(cxplat::kDocumentAssembly);
    EXPECT_EQ(GetActivePartDoc(), nullptr) << "an assembly has no companion";
}

TEST_F(ActiveDocumentTest, RedrawReachesTheDocumentAndEachAttachedView)
{
    cxplat::HostModelDoc* part = host->newPart();
    // A new part already has one view; this one makes it two, so the loop below can tell "each
    // view" from "the first view".
    host->openView(*part);
    ASSERT_EQ(part->views().size(), 2u);
    std::vector<int> requests;
    for (const auto& view : part->views())
        requests.push_back(view->redrawRequestCount());
    // Opening documents and views may already have caused redraws, so the counts are compared with
    // these starting values and not with zero.
    const int redraws = part->graphicsRedrawCount();

    RedrawActivePart();
    EXPECT_EQ(part->graphicsRedrawCount(), redraws + 1);
    for (std::size_t i = 0; i < part->views().size(); ++i)
        // One request from the document's redraw, one from the add-in's own pass over its views.
        EXPECT_EQ(part->views()[i]->redrawRequestCount(), requests[i] + 2) << "view " << i;

    // A part the add-in has no companion for is not redrawn.
    addin().DetachAllDocuments();
    // The part is still the active document here. Only its companion is gone, and the count stays
    // where the first call left it.
    RedrawActivePart();
    EXPECT_EQ(part->graphicsRedrawCount(), redraws + 1);
}

TEST_F(ActiveDocumentTest, ImportGoesIntoTheActiveDocumentOfAnyType)
{
    // Destination 0 means the active document, and an assembly is accepted as readily as a part.
    // The document count of 1 shows that nothing was created beside it.
    cxplat::HostModelDoc* assembly = host->newDocument(cxplat::kDocumentAssembly);
    const auto [found, document] = importTarget(0);
    EXPECT_TRUE(found);
    EXPECT_EQ(document.get(), static_cast<IModelDoc2*>(assembly));
    EXPECT_EQ(host->app().documents().size(), 1u);
}

TEST_F(ActiveDocumentTest, ImportMakesANewPartTitledAfterTheFile)
{
    struct Case {
        int32_t destination;
        bool somethingOpen;
    };
    // Destination 0 falls back to a new part when nothing is open, while 1 makes a new part even
    // beside an open one.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{1, true}}) {
        SCOPED_TRACE(::testing::Message() << "destination " << c.destination << ", open " << c.somethingOpen);
        if (c.somethingOpen)
            host->newPart();
        // Documents stay open from one case to the next, so the check is for one more than before,
        // not for a fixed number.
        const std::size_t before = host->app().documents().size();
        const auto [found, document] = importTarget(c.destination);
        ASSERT_TRUE(found);
        ASSERT_TRUE(document);
        EXPECT_EQ(host->app().documents().size(), before + 1);
        cxplat::HostModelDoc* made = host->app().documents().back().get();
        EXPECT_EQ(document.get(), static_cast<IModelDoc2*>(made));
        EXPECT_EQ(made->type(), cxplat::kDocumentPart);
        EXPECT_EQ(made->title(), L"bracket");
        EXPECT_NE(addin().FindPartDoc(made), nullptr) << "the new part is attached through its event";
    }
}

TEST_F(ActiveDocumentTest, NewPartFallsBackToTheHostsOwnTemplate)
{
    // An empty template path leaves the add-in nothing to build from, yet the new document must
    // still be a part bearing the requested title.
    host->app().setDefaultTemplate(cxplat::kDocumentPart, L"");
    IModelDoc2* made = nullptr;
    addin().NewPartDoc(L"fallback", &made);
    const auto document = ComPtr<IModelDoc2>::adopt(made);
    ASSERT_TRUE(document);
    EXPECT_EQ(host->app().documents().size(), 1u);
    EXPECT_EQ(host->app().documents().back()->title(), L"fallback");
    EXPECT_EQ(host->app().documents().back()->type(), cxplat::kDocumentPart);
}

TEST_F(ActiveDocumentTest, NothingWithoutTheHostOrTheOptions)
{
    // This part is open in the host, so the empty results below come from the object having no
    // host connection, not from a lack of documents.
    host->newPart();
    ASSERT_EQ(host->unloadAddin(), S_OK);
    // Created directly rather than loaded by a host, so it never went through connecting.
    const auto loose = cxplat::makeComObject<cxSwAddin>();
    IModelDoc2* document = nullptr;
    EXPECT_FALSE(loose->GetImportTargetDoc(L"x", &document));
    loose->NewPartDoc(L"x", &document);
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(loose->GetActiveViewTransform(), nullptr);
}

TEST_F(ActiveDocumentTest, ActiveViewTransform)
{
    // Without a document there is no active view, and the result is null rather than an identity
    // transform.
    EXPECT_EQ(addin().GetActiveViewTransform(), nullptr);
    host->newPart();
    const auto transform = ComPtr<IHostMathTransform>::adopt(addin().GetActiveViewTransform());
    EXPECT_TRUE(transform);
}

} // namespace
} // namespace addintest
