/*
 * Follows a macro feature through its life in a part: insertion by class name, rebuild, editing,
 * and the closing of its document. The insertion creates the feature's class and runs its rebuild
 * before returning, and the rebuild's answer decides whether the part gains a feature with bodies,
 * a feature with an error text, or nothing. The tests read the outcome from the part's feature
 * list, the feature's record and the shared call log. Refused arguments and the part's undo list,
 * which runs its newest entry first, are checked on the same fixture.
 */
#include "HostTestAddin.h"

#include "platform/ComBstr.h"
#include "platform/HostFeatures.h"
#include "platform/HostModelerObject.h"

#include <gtest/gtest.h>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::HostFeature;
using cxplat::HostModelDoc;
using hosttest::calls;
using hosttest::callsStartingWith;
using hosttest::insertTestFeature;

class HostFeatureTest : public hosttest::HostFixture {
protected:
    // host is already usable when SetUp runs. No add-in is loaded, so the features are created
    // from their registered class alone and the log holds no connection lines.
    void SetUp() override { part = host->newPart(); }
    // Belongs to the host and is no longer valid once closeDocument has been called on it.
    HostModelDoc* part = nullptr;
};

TEST_F(HostFeatureTest, InsertionMakesTheClassByProgIdAndRunsItsRebuildInside)
{
    ASSERT_EQ(insertTestFeature(part, 2), S_OK);
    ASSERT_EQ(part->features().size(), 1u);
    HostFeature& feature = *part->features().front();
    EXPECT_EQ(feature.name(), L"TestSurface1");
    EXPECT_EQ(feature.record().progId, hosttest::kFeatureProgId);
    // Values are kept as text beside their type, so the size 2 is stored as "2". The call gave no
    // sheet count, and the record shows that it defaults to 1.
    const std::vector<cxplat::HostMacroParameter> parameters = {{L"Size", cxplat::kMacroParamInteger, L"2"},
                                                                {L"Sheets", cxplat::kMacroParamInteger, L"1"}};
    EXPECT_EQ(feature.record().parameters, parameters);
    EXPECT_EQ(callsStartingWith(L"feature.rebuild"), std::vector<std::wstring>{L"feature.rebuild 2"});
    EXPECT_EQ(feature.rebuildCount(), 1);
    EXPECT_FALSE(feature.rebuildFailed());

    // The rebuild's body reached the host: a flat sheet over [0, 2] x [0, 2].
    ASSERT_EQ(feature.bodies().size(), 1u);
    LONG type = -1;
    EXPECT_EQ(feature.bodies().front()->GetBodyType(&type), S_OK);
    EXPECT_EQ(type, cxplat::kBodySheet);
    // The box lists three lower bounds and then three upper ones. The upper x and y are therefore
    // at 3 and 4, and the difference between 5 and 2 is the thickness, 0 for a flat sheet at
    // whatever height it lies.
    const auto box = feature.bodies().front()->body()->boundingBox();
    EXPECT_NEAR(box[0], 0, 1e-6);
    EXPECT_NEAR(box[3], 2, 1e-6);
    EXPECT_NEAR(box[4], 2, 1e-6);
    EXPECT_NEAR(box[5] - box[2], 0, 1e-6);

    ASSERT_EQ(insertTestFeature(part, 1), S_OK);
    EXPECT_EQ(part->features().back()->name(), L"TestSurface2");
    // A full rebuild runs every feature again, in tree order.
    calls().clear();
    EXPECT_EQ(host->rebuild(*part), S_OK);
    EXPECT_EQ(callsStartingWith(L"feature.rebuild"), (std::vector<std::wstring>{L"feature.rebuild 2", L"feature.rebuild 1"}));
}

TEST_F(HostFeatureTest, TheRebuildResultDecidesBodiesErrorTextOrFailure)
{
    // The rows run in order on one part, and the order counts: the first leaves the sewn feature
    // that front() picks up after the loop.
    struct Case {
        LONG size, sheets;
        HRESULT inserted;
        std::size_t bodies;
        std::wstring error;
    };
    const Case cases[] = {
        {3, 2, S_OK, 1, L""}, // two sheets sewn into one body; the array's empty slot is skipped
        {0, 1, S_OK, 0, L"Nothing to build"}, // an error text is a feature the host shows as failed
        {-1, 1, E_FAIL, 0, L""}, // S_FALSE: no feature at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Taken anew for each row: 0, then 1, then 2, because the feature with the error text
        // stays in the part. The failing third row must leave the count at 2.
        const std::size_t before = part->features().size();
        EXPECT_EQ(insertTestFeature(part, c.size, c.sheets), c.inserted);
        if (FAILED(c.inserted)) {
            EXPECT_EQ(part->features().size(), before);
            continue;
        }
        const HostFeature& feature = *part->features().back();
        EXPECT_EQ(feature.bodies().size(), c.bodies);
        EXPECT_EQ(feature.errorText(), c.error);
    }
    const auto sewn = part->features().front()->bodies().front()->body();
    EXPECT_EQ(sewn->faceCount(), 2);
    // Two separate squares have 4 border edges each, 8 together. Sewing them along one side takes
    // an edge from both, which leaves 6.
    EXPECT_EQ(sewn->borderEdgeCount(), 6) << "the shared edge is sewn";
}

TEST_F(HostFeatureTest, InsertionRefusesWhatItCannotMakeAndInsertsNothing)
{
    ComPtr<IHostFeatureManager> manager;
    ASSERT_EQ(part->GetFeatureManager(manager.put()), S_OK);
    // Calls the host with one-element arrays while count is passed separately, so a wrong count
    // can be tried on valid arrays. The arrays hold only borrowed string pointers, which is why
    // name and text are locals that outlive the call. Every use must leave feature null.
    const auto insert = [&](const wchar_t* progId, LONG count, const wchar_t* value, LONG type = cxplat::kMacroParamInteger,
                            LONG dimensions = 0) {
        const ComBstr name(L"Size"), text(value);
        const BSTR names[1] = {name.get()};
        const BSTR values[1] = {text.get()};
        const LONG types[1] = {type};
        ComPtr<IHostFeature> feature;
        const HRESULT hr = manager->InsertMacroFeature3(ComBstr(L"Bad").get(), ComBstr(progId).get(), nullptr, count,
                                                        names, types, values, dimensions, nullptr, nullptr, 0, nullptr, 0,
                                                        nullptr, 0, feature.put());
        EXPECT_FALSE(feature);
        return hr;
    };
    EXPECT_EQ(insert(L"HostTest.Nothing", 1, L"2"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(insert(hosttest::kAddinProgId, 1, L"2"), E_NOINTERFACE) << "a class that is no macro feature";
    // Integer text has to be a number to its last character, and it has to fit: 99999999999 is
    // beyond 2147483647, the largest 32-bit value.
    EXPECT_EQ(insert(hosttest::kFeatureProgId, 1, L"2x"), E_INVALIDARG);
    EXPECT_EQ(insert(hosttest::kFeatureProgId, 1, L"99999999999"), E_INVALIDARG);
    EXPECT_EQ(insert(hosttest::kFeatureProgId, 1, L"2", 9), E_INVALIDARG) << "unknown parameter type";
    EXPECT_EQ(insert(hosttest::kFeatureProgId, -1, L"2"), E_INVALIDARG);
    EXPECT_EQ(insert(hosttest::kFeatureProgId, 1, L"2", cxplat::kMacroParamInteger, 1), E_NOTIMPL);
    EXPECT_TRUE(part->features().empty());
    // The refusals come before any rebuild, so the feature's code was never run for them.
    EXPECT_TRUE(callsStartingWith(L"feature.rebuild").empty());

    HostModelDoc* drawing = host->newDocument(cxplat::kDocumentDrawing);
    ComPtr<IHostFeatureManager> none;
    // S_FALSE is a success code and passes a FAILED test, so callers have to look at the pointer
    // to learn that a drawing has no feature manager.
    EXPECT_EQ(drawing->GetFeatureManager(none.put()), S_FALSE);
    EXPECT_FALSE(none);
}

TEST_F(HostFeatureTest, AModifiedDefinitionWaitsForTheDocumentsRebuild)
{
    ASSERT_EQ(insertTestFeature(part, 2), S_OK);
    ASSERT_EQ(insertTestFeature(part, 5), S_OK);
    HostFeature& first = *part->features().front();
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(first.GetDefinition(unknown.put()), S_OK);
    ComPtr<IHostMacroFeatureData> definition = unknown.as<IHostMacroFeatureData>();
    ASSERT_TRUE(definition);

    LONG value = -7;
    EXPECT_EQ(definition->GetIntegerByName(ComBstr(L"size").get(), &value), S_OK) << "names ignore case";
    EXPECT_EQ(value, 2);
    value = -7;
    // An unknown name leaves the output untouched. The -7 is a marker that no parameter here
    // holds.
    EXPECT_EQ(definition->GetIntegerByName(ComBstr(L"CXFeatID").get(), &value), E_INVALIDARG);
    EXPECT_EQ(value, -7);

    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(first.ModifyDefinition(unknown.get(), part, nullptr, &ok), S_FALSE) << "not open for editing";
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(definition->BeginEdit(part, nullptr, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // A second BeginEdit also returns S_OK. Only the flag tells the caller that the definition was
    // already open.
    EXPECT_EQ(definition->BeginEdit(part, nullptr, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(first.ModifyDefinition(unknown.get(), part, nullptr, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // Accepting the definition only marks the feature; its rebuild does not run until ForceRebuild
    // is called below.
    EXPECT_TRUE(first.needsRebuild());

    calls().clear();
    // Unlike the host's full rebuild, this passes over the feature of size 5, which nobody has
    // changed. The log shows 2 again because the edit changed no value.
    EXPECT_EQ(part->ForceRebuild(0), S_OK);
    EXPECT_EQ(callsStartingWith(L"feature.rebuild"), std::vector<std::wstring>{L"feature.rebuild 2"}) << "only the changed one";
    EXPECT_FALSE(first.needsRebuild());

    EXPECT_EQ(host->editFeature(first), S_FALSE);
    EXPECT_EQ(callsStartingWith(L"feature.edit"), std::vector<std::wstring>{L"feature.edit Part1"});
    cxplat::ComVariant security;
    EXPECT_EQ(first.security(&security), S_OK);
    EXPECT_EQ(security.vt, VT_I8);

    // Once the document is closed, what the add-in still holds answers that it is gone.
    ComPtr<HostFeature> held(&first);
    host->closeDocument(*part);
    EXPECT_EQ(held->GetDefinition(unknown.put()), RPC_E_DISCONNECTED);
    EXPECT_EQ(held->rebuild(), RPC_E_DISCONNECTED);
}

// An entry of the host's undo list that notes its calls.
class NotingUndoHandler final : public cxplat::HostObject<IHostUndoHandler> {
public:
    explicit NotingUndoHandler(std::wstring name) : mName(std::move(name)) {}
    HRESULT OnUndo() override
    {
        // The handlers write to one shared log, so the name is what tells which of them was
        // called.
        calls().push_back(L"undo " + mName);
        return S_OK;
    }
    HRESULT OnRedo() override { return S_OK; }

private:
    std::wstring mName;
};

TEST_F(HostFeatureTest, TheHostsUndoCallsTheNewestRegisteredEntryOnce)
{
    ComPtr<IHostDocExtension> extension;
    ASSERT_EQ(part->GetExtension(extension.put()), S_OK);
    for (const wchar_t* name : {L"first", L"second"}) {
        // This pointer ends with each round of the loop. The undo calls further down work only
        // because the part keeps its own reference to the handler.
        auto handler = cxplat::makeComObject<NotingUndoHandler>(name);
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(extension->RegisterUndoHandler(ComBstr(name).get(), handler.get(), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
    }
    EXPECT_EQ(extension->RegisterUndoHandler(ComBstr(L"none").get(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(part->undoTitles(), (std::vector<std::wstring>{L"first", L"second"}));
    // An entry leaves the list when it is undone: two calls use up both entries and the third
    // finds none.
    EXPECT_EQ(host->undo(*part), S_OK);
    EXPECT_EQ(host->undo(*part), S_OK);
    EXPECT_EQ(host->undo(*part), S_FALSE) << "nothing left to undo";
    EXPECT_EQ(calls(), (std::vector<std::wstring>{L"undo second", L"undo first"}));
}

} // namespace
