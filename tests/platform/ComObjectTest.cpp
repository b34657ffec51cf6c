/*
 * Checks the COM object base, its smart pointer, GUID text and creation through class factories.
 * Cube, with two separate interface branches, is the object most tests create, query and release.
 * Creation by class id or ProgID goes from the table to getCubeClassObject, then to the shared
 * factory, which makes the Cube. ComObjectTest compares the number of live objects before and
 * after each test, and ComClassTableTest builds on that, so the long-lived factory has to exist
 * before the first count is taken.
 */
#include "platform/ComClassFactory.h"
#include "platform/ComGuid.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <map>

// A small interface family: ISolid derives from IShape; INamed stands alone.
struct IShape : IUnknown {
    virtual int Corners() = 0;
};
CX_DECLARE_INTERFACE(IShape, IUnknown, "11111111-2222-3333-4444-555555555555");

struct ISolid : IShape {
    virtual int Faces() = 0;
};
// Cube lists ISolid but not IShape, so a query for IShape has to be answered through this base
// interface.
CX_DECLARE_INTERFACE(ISolid, IShape, "11111111-2222-3333-4444-555555555556");

struct INamed : IUnknown {
    virtual const char* Name() = 0;
};
CX_DECLARE_INTERFACE(INamed, IUnknown, "11111111-2222-3333-4444-555555555557");

// No class here implements this one, which makes it the id for queries that must be refused.
struct IOther : IUnknown {};
CX_DECLARE_INTERFACE(IOther, IUnknown, "11111111-2222-3333-4444-555555555558");

namespace {

using cxplat::ComPtr;

// Raised by Cube's destructor, but by FinalRelease in SelfReferencingOnRelease, so what it counts
// depends on the test. SetUp sets it back to zero.
int gDestroyed = 0;

// ISolid and INamed each bring their own IUnknown base, so the object holds two IUnknown addresses
// and a query has to settle on one of them.
class Cube : public cxplat::ComObject<ISolid, INamed> {
public:
    Cube() = default;
    ~Cube() override { ++gDestroyed; }
    int Corners() override { return 8; }
    int Faces() override { return 6; }
    const char* Name() override { return "cube"; }
};

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDestroyed = 0;
        mLiveAtStart = cxplat::liveComObjectCount();
    }
    void TearDown() override { EXPECT_EQ(cxplat::liveComObjectCount(), mLiveAtStart) << "objects leaked"; }

    long mLiveAtStart = 0;
};

TEST_F(ComObjectTest, QueriesReachEveryInterfaceAndItsBasesWithOneIdentity)
{
    ComPtr<Cube> cube = cxplat::makeComObject<Cube>();
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->referenceCount(), 1u);

    ComPtr<ISolid> solid = cube.as<ISolid>();
    ComPtr<IShape> shape = cube.as<IShape>();
    ComPtr<INamed> named = solid.as<INamed>();
    ASSERT_TRUE(solid && shape && named);
    EXPECT_EQ(shape->Corners(), 8);
    EXPECT_EQ(solid->Faces(), 6);
    EXPECT_STREQ(named->Name(), "cube");
    // One reference each for cube, solid, shape and named.
    EXPECT_EQ(cube->referenceCount(), 4u);

    // The identity rule: IUnknown is the same pointer whichever interface is asked.
    ComPtr<IUnknown> fromSolid = solid.as<IUnknown>();
    ComPtr<IUnknown> fromNamed = named.as<IUnknown>();
    EXPECT_EQ(fromSolid.get(), fromNamed.get());
    EXPECT_EQ(fromSolid.get(), cube->unknown());
}

TEST_F(ComObjectTest, RefusedQueriesClearTheOutPointerAndAddNoReference)
{
    ComPtr<Cube> cube = cxplat::makeComObject<Cube>();
    // Starts as a non-null value so that clearing it on refusal can be seen.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(cube->QueryInterface(cxplat::iidOf<IOther>, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cube->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(cube->referenceCount(), 1u);
    EXPECT_FALSE(cube.as<IOther>());
}

TEST_F(ComObjectTest, LastReleaseDestroysTheObjectOnce)
{
    // Declared outside the block so that it outlives cube. The object is then destroyed through
    // INamed, its second branch.
    ComPtr<INamed> named;
    {
        ComPtr<Cube> cube = cxplat::makeComObject<Cube>();
        named = cube.as<INamed>();
    }
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(named->Release(), 0u); // the last reference, given back by hand
    // The object is already gone, so the pointer has to forget it. Otherwise its destructor would
    // release a dead object.
    named.detach();
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ComObjectTest, ReleaseWithoutAReferenceIsReportedAndIgnored)
{
    cxtest::DebugCapture capture;
    Cube* cube = new Cube; // a new object has no reference yet
    // The count is zero already, so this must neither wrap around nor destroy the object. It
    // returns 0 and leaves one debug message.
    EXPECT_EQ(cube->Release(), 0u);
    EXPECT_EQ(gDestroyed, 0);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.texts()[0].find("released more often"), std::string::npos);
    // Takes the first real reference, so the reset below brings the count from 1 to 0 and destroys
    // the object instead of leaking it.
    ComPtr<Cube> owner(cube);
    owner.reset();
    EXPECT_EQ(gDestroyed, 1);
}

// Hands itself out while tearing down, as objects do when they unadvise or detach.
class SelfReferencingOnRelease : public cxplat::ComObject<IShape> {
public:
    int Corners() override { return 0; }
    void FinalRelease() override
    {
        // Takes a reference when teardown is already under way and gives it back at the end of
        // this scope. That release must not start a second teardown, which would run FinalRelease
        // again.
        ComPtr<IShape> self(this);
        ++gDestroyed;
    }
};

TEST_F(ComObjectTest, ReferencesTakenDuringFinalReleaseDoNotDestroyTwice)
{
    cxplat::makeComObject<SelfReferencingOnRelease>().reset();
    EXPECT_EQ(gDestroyed, 1);
}

class FailsToConstruct : public cxplat::ComObject<IShape> {
public:
    int Corners() override { return 0; }
    HRESULT FinalConstruct() override { return E_OUTOFMEMORY; }
};

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObjectAndFailsCreation)
{
    ComPtr<FailsToConstruct> object;
    // The object exists by the time FinalConstruct fails, so creation has to destroy it as well as
    // pass the error on. The live count in TearDown would show a leftover.
    EXPECT_EQ(cxplat::createComObject(object), E_OUTOFMEMORY);
    EXPECT_FALSE(object);
}

TEST_F(ComObjectTest, ComPtrKeepsExactlyOneReferencePerHolder)
{
    ComPtr<Cube> cube = cxplat::makeComObject<Cube>();
    {
        ComPtr<Cube> copy = cube;
        EXPECT_EQ(cube->referenceCount(), 2u);
        ComPtr<Cube> moved = std::move(copy);
        // A move hands the reference over and empties its source, so the count stays at 2.
        EXPECT_FALSE(copy);
        EXPECT_EQ(cube->referenceCount(), 2u);
        ComPtr<Cube>& same = moved;
        moved = same; // self-assignment keeps the reference
        EXPECT_EQ(cube->referenceCount(), 2u);
    }
    EXPECT_EQ(cube->referenceCount(), 1u);

    INamed* out = nullptr;
    // The temporary from as() and the copy in out each hold a reference for a moment. The
    // temporary ends with the statement, which leaves cube and out.
    ASSERT_EQ(cube.as<INamed>().copyTo(&out), S_OK);
    EXPECT_EQ(cube->referenceCount(), 2u);
    // Takes over the reference that out already carries. An ordinary pointer would add another,
    // and the one in out would never be given back.
    ComPtr<INamed> adopted = ComPtr<INamed>::adopt(out);
    EXPECT_EQ(cube->referenceCount(), 2u);

    // put() gives back what the pointer held before handing out its slot.
    ASSERT_EQ(cube->QueryInterface(cxplat::iidOf<INamed>, adopted.putVoid()), S_OK);
    // The count fell from 2 to 1 when the slot was handed out and rose to 2 again with the query.
    // Keeping the old reference would give 3.
    EXPECT_EQ(cube->referenceCount(), 2u);
}

TEST_F(ComObjectTest, ComPtrOrdersByAddressForMapsOfObjects)
{
    ComPtr<Cube> a = cxplat::makeComObject<Cube>();
    ComPtr<Cube> b = cxplat::makeComObject<Cube>();
    std::map<ComPtr<Cube>, int> byObject{{a, 1}, {b, 2}};
    EXPECT_EQ(byObject.at(a), 1);
    EXPECT_EQ(byObject.at(b), 2);
    EXPECT_TRUE(a == a.get());
    EXPECT_FALSE(a == b);
}

TEST(ComGuid, ParsesAndPrintsTheRegistryForm)
{
    const GUID id = cxplat::makeGuid("{173137b4-84ac-428c-8f04-ec0e9fcea390}");
    EXPECT_EQ(id.Data1, 0x173137B4u);
    EXPECT_EQ(id.Data2, 0x84ACu);
    EXPECT_EQ(id.Data3, 0x428Cu);
    // Data4 holds the last two groups as bytes in text order, 8F 04 and then EC to 90, so the
    // first byte is 8F and the last is 90.
    EXPECT_EQ(id.Data4[0], 0x8F);
    EXPECT_EQ(id.Data4[7], 0x90);
    EXPECT_EQ(cxplat::guidToString(id), L"{173137B4-84AC-428C-8F04-EC0E9FCEA390}");
    EXPECT_EQ(cxplat::parseGuid(L"173137B4-84AC-428C-8F04-EC0E9FCEA390"), id);
    EXPECT_EQ(cxplat::parseGuid(cxplat::guidToString(id)), id);
    // As a static_assert, this also requires makeGuid to work at compile time.
    static_assert(cxplat::makeGuid("00000000-0000-0000-C000-000000000046") == IID_IUnknown);
}

TEST(ComGuid, RefusesMalformedText)
{
    // Besides the empty text, the cases are a missing closing brace, a digit too few, a wrong
    // separator, a letter outside the hex digits, round brackets, and a hex digit where the last
    // dash belongs.
    for (const char* text : {"", "{173137B4-84AC-428C-8F04-EC0E9FCEA390", "173137B4-84AC-428C-8F04-EC0E9FCEA39",
                             "173137B4x84AC-428C-8F04-EC0E9FCEA390", "173137B4-84AC-428C-8F04-EC0E9FCEA39G",
                             "(173137B4-84AC-428C-8F04-EC0E9FCEA390)", "173137B4-84AC-428C-8F04EEC0E9FCEA390"})
        EXPECT_FALSE(cxplat::parseGuid(std::string_view(text))) << text;
    // makeGuid throws on text for which parseGuid returns an empty result.
    EXPECT_THROW(cxplat::makeGuid(std::string_view("nonsense")), std::invalid_argument);
}

// --- class factories and the class table ---

const CLSID kCubeClass = cxplat::makeGuid("{9A0C2E10-0000-4000-8000-0000000000C1}");
const CLSID kOtherClass = cxplat::makeGuid("{9A0C2E10-0000-4000-8000-0000000000C2}");
cxplat::ComModule gModule;
int gClassObjectRequests = 0;

// Like a module's factory: made once and kept for the life of the process.
cxplat::ComClassFactory<Cube>& cubeFactory()
{
    static ComPtr<cxplat::ComClassFactory<Cube>> factory(new cxplat::ComClassFactory<Cube>(&gModule));
    return *factory;
}

HRESULT getCubeClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    // Counted before the class is checked, so refused requests count too.
    ++gClassObjectRequests;
    if (clsid != kCubeClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    return cubeFactory().QueryInterface(iid, object);
}

class ComClassTableTest : public ComObjectTest {
protected:
    void SetUp() override
    {
        // The factory outlives the test, so it is made before the base SetUp takes its baseline.
        // Made later, it could look like a leak.
        cubeFactory();
        ComObjectTest::SetUp();
        gClassObjectRequests = 0;
        ASSERT_EQ(table.add({kCubeClass, L"Test.Cube", L"Test.Cube.1", &getCubeClassObject}), S_OK);
    }
    cxplat::ComClassTable table;
};

TEST_F(ComClassTableTest, CreatesObjectsByClassIdOrEitherProgId)
{
    for (const wchar_t* progId : {L"Test.Cube", L"test.cube.1", L"TEST.CUBE"}) {
        ComPtr<ISolid> solid;
        ASSERT_EQ(table.createInstance(progId, nullptr, cxplat::iidOf<ISolid>, solid.putVoid()), S_OK) << progId;
        EXPECT_EQ(solid->Faces(), 6);
    }
    ComPtr<INamed> named;
    ASSERT_EQ(table.createInstance(kCubeClass, nullptr, cxplat::iidOf<INamed>, named.putVoid()), S_OK);
    EXPECT_STREQ(named->Name(), "cube");
    // Three creations by ProgID and one by class id: the table asks for the class object each time
    // rather than keeping it.
    EXPECT_EQ(gClassObjectRequests, 4);

    CLSID found;
    ASSERT_EQ(table.clsidFromProgId(L"Test.Cube.1", &found), S_OK);
    EXPECT_EQ(found, kCubeClass);
}

TEST_F(ComClassTableTest, UnknownClassesAndRefusedRequestsCreateNothing)
{
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(table.createInstance(kOtherClass, nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(table.createInstance(std::wstring_view(L"Test.Sphere"), nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    CLSID clsid;
    // The same unknown name gives a different code here than in createInstance, which reports
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(table.clsidFromProgId(L"Test.Sphere", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(table.createInstance(kCubeClass, nullptr, cxplat::iidOf<IOther>, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    ComPtr<Cube> outer = cxplat::makeComObject<Cube>();
    EXPECT_EQ(table.createInstance(kCubeClass, outer->unknown(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    // ComObjectTest's TearDown proves that the refused instances went away.
}

TEST_F(ComClassTableTest, AProgIdBelongsToOneClass)
{
    // ProgIDs are compared without regard to case, so this one already belongs to kCubeClass. The
    // refusal must leave no partial entry, as contains() checks below.
    EXPECT_EQ(table.add({kOtherClass, L"test.cube", L"", &getCubeClassObject}), E_INVALIDARG);
    EXPECT_EQ(table.add({kOtherClass, L"Test.Other", L"", nullptr}), E_INVALIDARG);
    EXPECT_FALSE(table.contains(kOtherClass));
    // Registering the same class again replaces its entry.
    EXPECT_EQ(table.add({kCubeClass, L"Test.Cube", L"Test.Cube.2", &getCubeClassObject}), S_OK);
    CLSID clsid;
    // The new entry replaces the old one whole, so the earlier versioned name no longer leads to
    // the class.
    EXPECT_EQ(table.clsidFromProgId(L"Test.Cube.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(table.remove(kCubeClass), S_OK);
    EXPECT_EQ(table.remove(kCubeClass), S_FALSE);
}

TEST_F(ComClassTableTest, ServerLocksCountInTheModule)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(table.getClassObject(kCubeClass, IID_IClassFactory, factory.putVoid()), S_OK);
    // Read after the factory is fetched and compared relatively, so the test does not depend on
    // locks already counted in the shared module.
    const long before = gModule.lockCount();
    factory->LockServer(1);
    EXPECT_EQ(gModule.lockCount(), before + 1);
    factory->LockServer(0);
    EXPECT_EQ(gModule.lockCount(), before);
}

} // namespace
