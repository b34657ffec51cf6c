// libFuzzer target of the part file: any bytes are read as a compound file through the part
// storage, then as the host's feature record and the add-in's storage, whose surfaces go on
// through the conversion to NURBS and the host's B-spline arrays, as a rebuild takes them
// (the host's modeler and the view are left out: neither reads the file). What was read is
// saved again into a new storage and compound file, which must read back: a file this road
// accepts must survive its own save.
#include "SilentOutput.h"
#include "addin/Feature.h"
#include "addin/FeatureStore.h"
#include "appl/Modeler.h"
#include "foundation/DebugOutput.h"
#include "surface/CorvexSurface.h"
#include "platform/DebugOutput.h"
#include "platform/HostPartFile.h"
#include "platform/PartStorage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr const wchar_t* kAddinStorageName = L"CorvexAddinStorage";
constexpr DWORD kOpenMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void convert(cxFeatureStore& store)
{
    cxModeler* modeler = cxModeler::GetInstance();
    for (const auto& [id, record] : store.mFeatures) {
        for (const auto& surface : record->mSurfaces) {
            for (const cxModeler::NurbsSurface& region : modeler->ConvertToNurbs(*surface)) {
                cxHostBspline data;
                if (cxModeler::MakeHostBspline(region, data) && data.points.size() % 4 != 0)
                    __builtin_trap();
            }
        }
    }
}

// The store saved into a fresh part storage, written as a compound file and read back.
void saveAgain(cxFeatureStore& store, const cxplat::HostPartRecord& record)
{
    if (!store.IsWritable())
        return;
    cxplat::ComPtr<IStorage> root;
    if (FAILED(cxplat::createPartStorage(root)))
        __builtin_trap();
    cxplat::ComPtr<IStorage> addin;
    if (FAILED(root->CreateStorage(kAddinStorageName, kCreateMode, 0, 0, addin.put())) || !addin)
        __builtin_trap();
    store.Save(addin.get());
    addin.reset();
    if (FAILED(cxplat::writeHostPartRecord(root.get(), record)))
        __builtin_trap();
    static const std::string path = "/tmp/cx_fuzz_part_file." + std::to_string(::getpid()) + ".prt";
    std::string why;
    if (FAILED(cxplat::savePartStorage(root.get(), path, &why)))
        return; // a full disk is not the fuzzer's find
    cxplat::ComPtr<IStorage> again;
    const HRESULT hr = cxplat::loadPartStorage(path, again, &why);
    std::filesystem::remove(path);
    if (FAILED(hr))
        __builtin_trap();
}

} // namespace

// libgsf loses a few directory entries of some damaged files inside gsf_infile_msole_new
// (tests/fuzz/part-regressions/gsf-leaks-directory-entries): not ours to fix, and bounded
// by the file's size. Their stacks end in GLib, built without frame pointers, so the
// suppression names GLib.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cxfuzz::silenceStandardOutput(true);
    cx4::setDebugOutputSink(nullptr);
    cxplat::setDebugOutputSink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    cxplat::ComPtr<IStorage> root;
    std::string why;
    if (FAILED(cxplat::loadPartStorageFromBytes(std::string_view(reinterpret_cast<const char*>(data), size), root,
                                                &why))) {
        if (why.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    cxplat::HostPartRecord record;
    if (FAILED(cxplat::readHostPartRecord(root.get(), record)))
        return 0;
    cxFeatureStore store;
    {
        cxplat::ComPtr<IStorage> addin;
        if (FAILED(root->OpenStorage(kAddinStorageName, nullptr, kOpenMode, nullptr, 0, addin.put())) || !addin)
            return 0;
        store.Load(addin.get());
    }
    convert(store);
    saveAgain(store, record);
    return 0;
}
