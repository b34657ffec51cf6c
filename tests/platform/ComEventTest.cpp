/*
 * Checks event delivery from a source's connection points to sinks, and calls by name through a
 * dispatch table. An event fired on a HostDoc goes as an id and arguments to the receiver of each
 * advised sink, which converts the arguments and runs the DocListener handler bound to that id.
 * Handlers append a line to calls, which the tests compare. A sink has to be advised before events
 * reach it, and it is unadvised against the same source. In the command test, invokeByName turns a
 * name into an id and Commands forwards the call to its table.
 */
#include "platform/ComConnectionPoint.h"
#include "platform/ComDispatch.h"
#include "platform/ComEventSink.h"
#include "platform/ComObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The event interface of a host document, and a plain host object passed with events.
struct DDocEvents : IDispatch {};
// The ids of these interfaces must differ: a connection point is looked up by id, and a sink for
// DViewEvents has to miss on a source that offers DDocEvents.
CX_DECLARE_INTERFACE(DDocEvents, IDispatch, "7A1E0B20-1111-4000-8000-000000000001");
struct DViewEvents : IDispatch {};
CX_DECLARE_INTERFACE(DViewEvents, IDispatch, "7A1E0B20-1111-4000-8000-000000000002");
struct IHostDoc : IDispatch {
    virtual int Type() = 0;
};
CX_DECLARE_INTERFACE(IHostDoc, IDispatch, "7A1E0B20-1111-4000-8000-000000000003");

namespace {

using cxplat::ComPtr;
using cxplat::ComVariant;

// A host source: fires its events through its connection points.
class HostDoc : public cxplat::ComObject<IHostDoc, IConnectionPointContainer> {
public:
    // Naming the point here lets find() answer for DDocEvents. An id without a point makes advise
    // fail with CONNECT_E_NOCONNECTION.
    HostDoc() { points.point(cxplat::iidOf<DDocEvents>); }
    int Type() override { return 1; }
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override { return points.find(iid, point); }
    // Lets go of receivers still connected when the last reference goes, which covers a listener
    // that died without unadvising.
    void FinalRelease() override { points.unadviseAll(); }

    cxplat::ComConnectionPoints points;
};

// The add-in's side: an object with a sink bound to its handlers.
class DocListener {
public:
    // The id given here decides which connection point advise asks the source for, and which event
    // interface the receiver answers to.
    DocListener() : sink(cxplat::iidOf<DDocEvents>)
    {
        // The handler's parameter types set the argument count and the conversions, so event 2
        // needs two values that fit int16_t and LONG. The bound pointer is this, so a listener has
        // to stay at its address while events can arrive.
        sink.bind(22, this, &DocListener::OnDocumentLoad);
        sink.bind(12, this, &DocListener::OnFileNew);
        sink.bind(2, this, &DocListener::OnMouseMove);
    }
    HRESULT OnDocumentLoad(BSTR title, BSTR path)
    {
        calls.push_back(L"load " + std::wstring(cxplat::bstrView(title)) + L" " + std::wstring(cxplat::bstrView(path)));
        return S_OK;
    }
    HRESULT OnFileNew(IHostDoc* doc, LONG type, BSTR templateName)
    {
        // A null document is recorded as -1 instead of being dereferenced.
        calls.push_back(L"new " + std::to_wstring(doc ? doc->Type() : -1) + L" " + std::to_wstring(type) + L" " +
                        std::wstring(cxplat::bstrView(templateName)));
        return S_OK;
    }
    HRESULT OnMouseMove(int16_t x, LONG y)
    {
        calls.push_back(L"move " + std::to_wstring(x) + L" " + std::to_wstring(y));
        return S_OK;
    }

    cxplat::ComEventSink sink;
    std::vector<std::wstring> calls;
};

class ComEventTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The source has to go before the count is compared. It is a member and would otherwise
        // outlive TearDown, together with the receivers it still holds.
        doc.reset();
        EXPECT_EQ(cxplat::liveComObjectCount(), mObjects) << "objects leaked";
    }
    // Sends a ready-made argument array, while fireEvent builds one from C++ values. The result is
    // the number of receivers reached, not the number of handlers run.
    std::size_t fire(DISPID id, const VARIANT* args, UINT count)
    {
        return doc->points.fire(cxplat::iidOf<DDocEvents>, id, args, count);
    }

    // Members are initialised in declaration order. Moved below doc, this would include the source
    // in the baseline, and the comparison after doc.reset() would be off by one.
    long mObjects = cxplat::liveComObjectCount(); // counted before the source below is made
    ComPtr<HostDoc> doc = cxplat::makeComObject<HostDoc>();
};

TEST_F(ComEventTest, AdvisedSinksReceiveEventsUntilUnadvised)
{
    DocListener listener;
    EXPECT_EQ(listener.sink.cookie(), cxplat::kNotAdvisedCookie);
    ASSERT_EQ(listener.sink.advise(doc->unknown()), S_OK);
    EXPECT_TRUE(listener.sink.advised());
    EXPECT_NE(listener.sink.cookie(), 0u);

    EXPECT_EQ(doc->points.fireEvent(cxplat::iidOf<DDocEvents>, 22, L"Part1", L"C:/parts/Part1.sldprt"), 1u);
    ComPtr<HostDoc> newDoc = cxplat::makeComObject<HostDoc>();
    // The document travels as a plain IDispatch and the sink has to turn it back into the
    // IHostDoc* that OnFileNew takes. Type() gives the first 1 in the recorded text, the argument
    // gives the second.
    EXPECT_EQ(doc->points.fireEvent(cxplat::iidOf<DDocEvents>, 12, static_cast<IDispatch*>(newDoc.get()), 1, L"part"), 1u);
    EXPECT_EQ(doc->points.fireEvent(cxplat::iidOf<DDocEvents>, 99), 1u); // no handler: reached, ignored
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0], L"load Part1 C:/parts/Part1.sldprt");
    EXPECT_EQ(listener.calls[1], L"new 1 1 part");

    ASSERT_EQ(listener.sink.unadvise(doc->unknown()), S_OK);
    EXPECT_EQ(listener.sink.cookie(), cxplat::kNotAdvisedCookie);
    EXPECT_EQ(doc->points.fireEvent(cxplat::iidOf<DDocEvents>, 22, L"Part2", L""), 0u);
    EXPECT_EQ(listener.calls.size(), 2u);
    // The first unadvise ended the connection, so a repeated one reports that there is none
    // instead of succeeding.
    EXPECT_EQ(listener.sink.unadvise(doc->unknown()), CONNECT_E_NOCONNECTION);
}

TEST_F(ComEventTest, ArgumentsAreConvertedOrRefusedBeforeTheHandlerRuns)
{
    DocListener listener;
    ASSERT_EQ(listener.sink.advise(doc->unknown()), S_OK);
    // Invoking the receiver directly exposes the HRESULT of each call, which firing reduces to a
    // count.
    IDispatch* events = listener.sink.dispatch();

    // Arguments stand in the order of the handler's parameters, x first, unlike the reversed array
    // of native IDispatch::Invoke. The text "12" becomes the int16_t 12 and the 64-bit -3 becomes
    // a LONG.
    const ComVariant move[] = {ComVariant(L"12"), ComVariant(int64_t(-3))};
    EXPECT_EQ(events->Invoke(2, move, 2, nullptr), S_OK);
    // 70000 is above 32767, the largest int16_t, so it is refused rather than cut down to 4464.
    const ComVariant tooFar[] = {ComVariant(70000), ComVariant(0)};
    EXPECT_EQ(events->Invoke(2, tooFar, 2, nullptr), DISP_E_OVERFLOW);
    const ComVariant notANumber[] = {ComVariant(L"left"), ComVariant(0)};
    EXPECT_EQ(events->Invoke(2, notANumber, 2, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(events->Invoke(2, move, 1, nullptr), DISP_E_BADPARAMCOUNT);
    const ComVariant notADocument[] = {ComVariant(5), ComVariant(1), ComVariant(L"")};
    EXPECT_EQ(events->Invoke(12, notADocument, 3, nullptr), DISP_E_TYPEMISMATCH);
    // An id without a handler is an error here, yet the same case counts as a reached receiver
    // when the source fires it.
    EXPECT_EQ(events->Invoke(7, nullptr, 0, nullptr), DISP_E_MEMBERNOTFOUND);

    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], L"move 12 -3");
    listener.sink.unadvise(doc->unknown());
}

TEST_F(ComEventTest, AdviseFailuresLeaveTheSinkNotAdvised)
{
    DocListener listener;
    EXPECT_EQ(listener.sink.advise(nullptr), E_POINTER);
    ComPtr<HostDoc> plain = cxplat::makeComObject<HostDoc>();
    cxplat::ComEventSink viewSink(cxplat::iidOf<DViewEvents>);
    EXPECT_EQ(viewSink.advise(plain->unknown()), CONNECT_E_NOCONNECTION); // the doc fires no view events
    EXPECT_FALSE(viewSink.advised());

    ASSERT_EQ(listener.sink.advise(doc->unknown()), S_OK);
    // Kept to show that the refused second advise leaves the first connection in place, so the
    // unadvise below can still end it.
    const DWORD cookie = listener.sink.cookie();
    EXPECT_EQ(listener.sink.advise(doc->unknown()), E_UNEXPECTED); // would lose the first connection
    EXPECT_EQ(listener.sink.cookie(), cookie);
    listener.sink.unadvise(doc->unknown());

    // The receiving object answers the event interface as well as IDispatch.
    ComPtr<IDispatch> receiver(listener.sink.dispatch());
    EXPECT_TRUE(receiver.as<DDocEvents>());
    EXPECT_FALSE(receiver.as<DViewEvents>());
}

TEST_F(ComEventTest, ASinkUnadvisedDuringAnEventIsNotCalledAfterwards)
{
    DocListener first, second, third;
    // The order of advising matters: first is called before second, so its handler can remove
    // second before its turn comes.
    ASSERT_EQ(first.sink.advise(doc->unknown()), S_OK);
    ASSERT_EQ(second.sink.advise(doc->unknown()), S_OK);
    ASSERT_EQ(third.sink.advise(doc->unknown()), S_OK);
    // The first sink's handler unadvises the second and itself.
    first.sink.bind(30, [&](const VARIANT*, UINT, VARIANT*) {
        second.sink.unadvise(doc->unknown());
        // The handler keeps running after ending its own connection, so unadvise must leave the
        // bound handler intact.
        first.sink.unadvise(doc->unknown());
        first.calls.push_back(L"first");
        return S_OK;
    });
    // Each lambda copies the pointer l, because the loop variable is gone when the event fires.
    for (DocListener* l : {&second, &third})
        l->sink.bind(30, [l](const VARIANT*, UINT, VARIANT*) {
            l->calls.push_back(L"called");
            return S_OK;
        });
    // First and third make 2. Second was still connected when firing began, so the source has to
    // check each connection again just before calling it.
    EXPECT_EQ(fire(30, nullptr, 0), 2u);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(third.calls.size(), 1u);
    third.sink.unadvise(doc->unknown());
}

TEST_F(ComEventTest, AListenerGoneWithoutUnadvisingIsNeverCalled)
{
    {
        // The inner scope destroys the listener while its connection stays. The handlers point
        // into the listener, so running one afterwards would touch a dead object.
        DocListener listener;
        ASSERT_EQ(listener.sink.advise(doc->unknown()), S_OK);
    }
    // The source still holds the receiving object; it reaches nothing now.
    EXPECT_EQ(doc->points.fireEvent(cxplat::iidOf<DDocEvents>, 22, L"Part1", L""), 1u);
    // TearDown releases the source, which drops the receiver: nothing leaks.
}

// A dual command interface implemented through a table, called by name like the host does.
class Commands : public cxplat::ComObject<IDispatch> {
public:
    Commands()
    {
        table.add(1, L"LoadCXMFile", this, &Commands::LoadCXMFile);
        table.add(5, L"EnableAddinOptionsCmd", this, &Commands::EnableAddinOptionsCmd);
        table.add(6, L"Title", this, &Commands::Title);
        table.add(7, L"Self", this, &Commands::Self);
        table.add(8, L"Fail", this, &Commands::Fail);
    }
    HRESULT GetIDsOfNames(const OLECHAR* name, DISPID* id) override
    {
        return name ? table.idOfName(name, id) : E_POINTER;
    }
    HRESULT Invoke(DISPID id, const VARIANT* args, UINT count, VARIANT* result) override
    {
        return table.invoke(id, args, count, result);
    }

    HRESULT LoadCXMFile(BSTR fileName)
    {
        loaded = cxplat::bstrView(fileName);
        // Two different success codes let the caller check that S_FALSE passes through the table
        // unchanged.
        return loaded.ends_with(L" r") ? S_OK : S_FALSE;
    }
    // A pointer parameter like this one is a return value: it is filled into the result variant
    // and does not count as an argument.
    HRESULT EnableAddinOptionsCmd(LONG* status)
    {
        *status = 1;
        return S_OK;
    }
    HRESULT Title(BSTR* title)
    {
        *title = cxplat::sysAllocString(L"Quarlo");
        return S_OK;
    }
    HRESULT Self(IDispatch** self)
    {
        // The query adds the reference that the result variant then owns and gives back when
        // cleared.
        return QueryInterface(IID_IDispatch, reinterpret_cast<void**>(self));
    }
    HRESULT Fail(BSTR* text)
    {
        *text = cxplat::sysAllocString(L"partial"); // freed by the caller's side of the table
        return E_FAIL;
    }

    cxplat::DispatchTable table;
    std::wstring loaded;
};

TEST_F(ComEventTest, CommandsAreCalledByNameWithTheirReturnValues)
{
    // Strings are counted here because the fixture watches objects alone.
    const long strings = cxplat::liveBstrCount();
    ComPtr<Commands> commands = cxplat::makeComObject<Commands>();
    IDispatch* target = commands.get();

    EXPECT_EQ(cxplat::invokeByName(target, L"loadcxmfile", nullptr, L"C:/m/a.cxm r"), S_OK);
    EXPECT_EQ(commands->loaded, L"C:/m/a.cxm r");
    EXPECT_EQ(cxplat::invokeByName(target, L"LoadCXMFile", nullptr, L"C:/m/a.cxm"), S_FALSE);

    ComVariant status;
    EXPECT_EQ(cxplat::invokeByName(target, L"EnableAddinOptionsCmd", &status), S_OK);
    EXPECT_EQ(status.vt, VT_I4);
    EXPECT_EQ(status.lVal, 1);
    ComVariant title;
    EXPECT_EQ(cxplat::invokeByName(target, L"Title", &title), S_OK);
    EXPECT_EQ(title.text(), L"Quarlo");
    ComVariant self;
    EXPECT_EQ(cxplat::invokeByName(target, L"Self", &self), S_OK);
    EXPECT_EQ(self.vt, VT_DISPATCH);
    EXPECT_EQ(self.pdispVal, target);
    ComVariant failed;
    EXPECT_EQ(cxplat::invokeByName(target, L"Fail", &failed), E_FAIL);
    // The handler had already written a string when it failed. The result stays empty, and the
    // string count at the end shows that the text was freed.
    EXPECT_EQ(failed.vt, VT_EMPTY);

    EXPECT_EQ(cxplat::invokeByName(target, L"ShowOptions", nullptr), DISP_E_UNKNOWNNAME);
    // The status pointer is not an argument, so the command takes none and the extra 1 is refused.
    EXPECT_EQ(cxplat::invokeByName(target, L"EnableAddinOptionsCmd", nullptr, 1), DISP_E_BADPARAMCOUNT);

    // title still owns a string and has to be cleared before the comparison. self holds a
    // reference on commands, not a string.
    self.clear();
    title.clear();
    EXPECT_EQ(cxplat::liveBstrCount(), strings);
}

} // namespace
