// Class objects and the process's class table, in place of loading in-process servers:
// a module registers its classes (CLSID, ProgIDs, its DllGetClassObject-like entry) and
// the simulated host creates objects by CLSID or ProgID through their class factories.
#pragma once

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComUnknown.h"

#include <map>
#include <new>
#include <string>
#include <string_view>

struct IClassFactory : IUnknown {
    // CLASS_E_NOAGGREGATION for an outer object: our classes cannot be aggregated.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
CX_DECLARE_INTERFACE(IClassFactory, IUnknown, "00000001-0000-0000-C000-000000000046");

inline constexpr IID IID_IClassFactory = cxplat::iidOf<IClassFactory>;

namespace cxplat {

// A module's lock count: live objects and server locks keep it above 0, which is what
// its DllCanUnloadNow reports.
class ComModule {
public:
    long lock() { return ++mLocks; }
    long unlock() { return mLocks > 0 ? --mLocks : 0; }
    long lockCount() const { return mLocks; }

private:
    long mLocks = 0;
};

// Holds one lock on a module for as long as it lives (a member of each object the module
// serves).
class ComModuleLock {
public:
    explicit ComModuleLock(ComModule* module) : mModule(module)
    {
        if (mModule)
            mModule->lock();
    }
    ~ComModuleLock()
    {
        if (mModule)
            mModule->unlock();
    }
    ComModuleLock(const ComModuleLock&) = delete;
    ComModuleLock& operator=(const ComModuleLock&) = delete;

private:
    ComModule* mModule;
};

// The class factory of T (a ComObject type with a default constructor): each instance is
// made, finished with FinalConstruct and queried for the requested interface.
template <class T>
class ComClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ComClassFactory(ComModule* module = nullptr) : mModule(module) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<T> instance;
        const HRESULT hr = createComObject(instance);
        if (FAILED(hr))
            return hr;
        return instance->QueryInterface(iid, object);
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (mModule) {
            if (lock)
                mModule->lock();
            else
                mModule->unlock();
        }
        return S_OK;
    }

private:
    ComModule* mModule;
};

// What a module answers for its class objects: DllGetClassObject's shape.
using GetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);

struct ComClassRegistration {
    CLSID clsid;
    std::wstring progId; // version-independent, "cxSwAddin.cxSwAddin"
    std::wstring versionedProgId; // "cxSwAddin.cxSwAddin.1"; may be empty
    GetClassObjectFunction getClassObject = nullptr;
};

// The process's classes. ProgIDs compare without regard to case, as registry names do.
class ComClassTable {
public:
    static ComClassTable& process();

    // E_INVALIDARG for a missing entry function or a CLSID or ProgID already taken by
    // another class; registering the same class again replaces it.
    HRESULT add(const ComClassRegistration& registration);
    HRESULT remove(const CLSID& clsid); // S_FALSE when it was not there
    void clear();

    // CoGetClassObject: REGDB_E_CLASSNOTREG for an unknown class, else the module's answer.
    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object) const;
    // CoCreateInstance: through the class's factory.
    HRESULT createInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) const;
    HRESULT createInstance(std::wstring_view progId, IUnknown* outer, const IID& iid, void** object) const;
    // CLSIDFromProgID, for either ProgID form: CO_E_CLASSSTRING when unknown.
    HRESULT clsidFromProgId(std::wstring_view progId, CLSID* clsid) const;
    bool contains(const CLSID& clsid) const { return mClasses.count(clsid) != 0; }

private:
    const ComClassRegistration* findProgId(std::wstring_view progId) const;

    std::map<CLSID, ComClassRegistration> mClasses;
};

} // namespace cxplat
