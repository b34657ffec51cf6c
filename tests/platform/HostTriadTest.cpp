/*
 * Takes a triad manipulator from creation through dragging to removal, the way an add-in would use
 * it. The fixture has the model view manager create the triad with a handler that writes callbacks
 * down as lines of text, so a test compares a whole drag with one expected list. The triad takes a
 * drag only while it is shown; place() is the step that shows it, and hiding it, removing it or
 * closing its document ends that.
 */
#include "HostTestAddin.h"

#include "platform/HostManipulators.h"
#include "platform/HostMath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cxplat::ComPtr;
using cxplat::HostVector3;
using Lines = std::vector<std::wstring>;

// The casts truncate toward zero, so 1.9 would print as 1; the tests drag through whole numbers,
// which gives exact strings such as "1,4,3".
std::wstring text(const HostVector3& p)
{
    return std::to_wstring(int(p[0])) + L"," + std::to_wstring(int(p[1])) + L"," + std::to_wstring(int(p[2]));
}

// Records each drag call with the triad's reference point at that moment.
class RecordingDragHandler final : public cxplat::HostObject<IHostManipulatorHandler> {
public:
    HRESULT OnHandleSelected(IDispatch*, LONG handle) override { return note(L"selected " + std::to_wstring(handle)); }
    HRESULT OnBeginDrag(IDispatch*, LONG handle) override { return note(L"begin " + std::to_wstring(handle)); }
    HRESULT OnUpdateDrag(IDispatch* manipulator, LONG handle, IDispatch* newPoint) override
    {
        ComPtr<IHostTriadManipulator> triad = ComPtr<IDispatch>(manipulator).as<IHostTriadManipulator>();
        ComPtr<IHostMathPoint> point = ComPtr<IDispatch>(newPoint).as<IHostMathPoint>();
        ComPtr<IHostMathPoint> reference;
        HostVector3 now{}, before{};
        // A missing interface or an unreadable point ends the callback before a line is recorded,
        // so a failure here shows as a gap in calls.
        if (!triad || !point || FAILED(triad->GetDragReferencePoint(reference.put())) || !cxplat::readMathPoint(point.get(), now)
            || !cxplat::readMathPoint(reference.get(), before))
            return E_FAIL;
        note(L"update " + std::to_wstring(handle) + L" from " + text(before) + L" to " + text(now));
        // S_FALSE does not stop the drag: the first test gets both of its updates, and S_OK from
        // dragTriad, with this answer.
        return S_FALSE;
    }
    HRESULT OnEndDrag(IDispatch*, LONG handle) override { return note(L"end " + std::to_wstring(handle)); }
    HRESULT OnEndDragNoUpdate(IDispatch*, LONG handle) override { return note(L"abandon " + std::to_wstring(handle)); }

    Lines calls;

private:
    HRESULT note(std::wstring line)
    {
        calls.push_back(std::move(line));
        return S_OK;
    }
};

class HostTriadTest : public hosttest::HostFixture {
protected:
    void SetUp() override
    {
        part = host->newPart();
        ComPtr<IHostModelViewManager> views;
        ASSERT_EQ(part->GetModelViewManager(views.put()), S_OK);
        ASSERT_EQ(views->CreateManipulator(cxplat::kManipulatorTriad, handler->unknown(), manipulator.put()), S_OK);
        triad = manipulator.as<IHostTriadManipulator>();
        ASSERT_TRUE(triad);
    }
    void TearDown() override
    {
        triad.reset();
        manipulator.reset();
        handler.reset();
        HostFixture::TearDown();
    }
    // The origin is set before Show, so a drag's first reference point is this origin. A failing
    // ASSERT leaves only place(), not the test that called it.
    void place(const HostVector3& origin)
    {
        auto point = cxplat::makeComObject<cxplat::HostMathPoint>(origin);
        ASSERT_EQ(triad->SetOrigin(point.get()), S_OK);
        VARIANT_BOOL shown = VARIANT_FALSE;
        ASSERT_EQ(manipulator->Show(part, &shown), S_OK);
        EXPECT_EQ(shown, VARIANT_TRUE);
    }

    cxplat::HostModelDoc* part = nullptr;
    ComPtr<RecordingDragHandler> handler = cxplat::makeComObject<RecordingDragHandler>();
    ComPtr<IHostManipulator> manipulator;
    ComPtr<IHostTriadManipulator> triad;
};

TEST_F(HostTriadTest, ADragReportsEachPointWithThePreviousOneAsReference)
{
    EXPECT_EQ(host->dragTriad(1, {{1, 0, 0}}), E_UNEXPECTED) << "not shown yet";
    place({1, 2, 3});
    ASSERT_EQ(host->triad(), dynamic_cast<cxplat::HostManipulator*>(manipulator.get()));
    EXPECT_EQ(host->dragTriad(2, {{1, 4, 3}, {1, 5, 3}}), S_OK);
    // The reference starts at the placed origin 1,2,3 and follows the drag: the first step ends at
    // 1,4,3, which the second step then reports as its start.
    EXPECT_EQ(handler->calls, (Lines{L"selected 2", L"begin 2", L"update 2 from 1,2,3 to 1,4,3",
                                     L"update 2 from 1,4,3 to 1,5,3", L"end 2"}));
    EXPECT_FALSE(host->triad()->dragging());

    // Placement as the add-in sets it; hidden, the triad takes no drag.
    const double yAxis[3] = {0, 0, 1};
    auto axis = cxplat::makeComObject<cxplat::HostMathVector>(HostVector3{0, 0, 1});
    EXPECT_EQ(triad->SetYAxis(axis.get()), S_OK);
    ComPtr<IHostMathVector> read;
    ASSERT_EQ(triad->GetYAxis(read.put()), S_OK);
    HostVector3 value{};
    cxplat::readMathVector(read.get(), value);
    EXPECT_EQ(value, (HostVector3{yAxis[0], yAxis[1], yAxis[2]}));
    EXPECT_EQ(triad->SetSize(70), S_OK);
    // The refused -1 leaves the earlier 70 in place, as the next line reads from the host's side.
    EXPECT_EQ(triad->SetSize(-1), E_INVALIDARG);
    EXPECT_EQ(host->triad()->size(), 70);
    EXPECT_EQ(manipulator->SetVisible(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(host->triad());
    EXPECT_EQ(host->dragTriad(1, {{2, 2, 3}}), E_UNEXPECTED);
}

TEST_F(HostTriadTest, ARemovedTriadLeavesTheDocumentAndAClosedDocumentTakesItsTriadsAlong)
{
    place({0, 0, 0});
    EXPECT_EQ(part->manipulators().size(), 1u);
    EXPECT_EQ(manipulator->Remove(), S_OK);
    EXPECT_TRUE(part->manipulators().empty());
    EXPECT_FALSE(host->triad());
    EXPECT_EQ(manipulator->Remove(), S_FALSE);

    // The same object can be shown again after Remove, so it also serves for the closed document.
    place({0, 0, 0});
    host->closeDocument(*part);
    // The test's own reference keeps the manipulator alive after its document is closed, so its
    // state can still be asked.
    auto& held = dynamic_cast<cxplat::HostManipulator&>(*manipulator);
    EXPECT_FALSE(held.shownIn());
    EXPECT_EQ(held.selectHandle(1, {0, 0, 0}), E_UNEXPECTED);
}

TEST_F(HostTriadTest, OnlyATriadWithAHandlerIsMade)
{
    ComPtr<IHostModelViewManager> views;
    part->GetModelViewManager(views.put());
    ComPtr<IHostManipulator> made;
    // One argument is wrong at a time: a kind the host refuses, no handler, and an object without
    // the handler interface. The calls share made, so the last check covers all three.
    EXPECT_EQ(views->CreateManipulator(5, handler->unknown(), made.put()), E_INVALIDARG);
    EXPECT_EQ(views->CreateManipulator(cxplat::kManipulatorTriad, nullptr, made.put()), E_POINTER);
    EXPECT_EQ(views->CreateManipulator(cxplat::kManipulatorTriad, host->app().unknown(), made.put()), E_NOINTERFACE);
    EXPECT_FALSE(made);
}

} // namespace
