// Structured storage of a part file: the IStorage, IStream and IEnumSTATSTG interfaces, an
// in-memory tree of storages and streams behind them, and its loading from and saving to a
// compound (OLE2) file. The simulated host keeps a part's add-in storages in it; the add-in
// writes and reads its features through the interfaces.
#pragma once

#include "platform/ComPtr.h"
#include "platform/ComUnknown.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <filesystem>
#include <string>
#include <string_view>

// Access, sharing and creation bits of the modes.
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_FAILIFTHERE = 0x0;
constexpr DWORD STGM_CREATE = 0x1000;

// Element kinds of STATSTG::type.
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STGC_DEFAULT = 0;

// One element as Stat and the enumerators describe it. pwcsName is allocated for the
// receiver, who frees it with std::free (the host's task-memory free), unless
// STATFLAG_NONAME asked for no name.
struct STATSTG {
    wchar_t* pwcsName = nullptr;
    DWORD type = 0;
    ULONGLONG cbSize = 0;
    DWORD grfMode = 0;
};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes; fewer at the end of the stream, which still succeeds.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes cb bytes at the position, growing the stream as needed.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
CX_DECLARE_INTERFACE(ISequentialStream, IUnknown, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG newSize) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD statFlag) = 0;
};
CX_DECLARE_INTERFACE(IStream, ISequentialStream, "0000000C-0000-0000-C000-000000000046");

struct IEnumSTATSTG : IUnknown {
    // Hands out up to celt elements; S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
};
CX_DECLARE_INTERFACE(IEnumSTATSTG, IUnknown, "0000000D-0000-0000-C000-000000000046");

// Elements are named by 1 to 31 characters other than '/', '\\', ':' and '!', compared
// without regard to ASCII case. Elements below the root are opened with
// STGM_SHARE_EXCLUSIVE, by one opener at a time. Changes are direct: Commit and Revert have
// nothing to do.
struct IStorage : IUnknown {
    virtual HRESULT CreateStream(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT OpenStream(const wchar_t* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const wchar_t* name, IStorage* priority, DWORD mode, wchar_t** exclude, DWORD reserved,
                                IStorage** storage) = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) = 0;
    virtual HRESULT DestroyElement(const wchar_t* name) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD statFlag) = 0;
};
CX_DECLARE_INTERFACE(IStorage, IUnknown, "0000000B-0000-0000-C000-000000000046");

inline constexpr IID IID_ISequentialStream = cxplat::iidOf<ISequentialStream>;
inline constexpr IID IID_IStream = cxplat::iidOf<IStream>;
inline constexpr IID IID_IEnumSTATSTG = cxplat::iidOf<IEnumSTATSTG>;
inline constexpr IID IID_IStorage = cxplat::iidOf<IStorage>;

namespace cxplat {

// A new empty root storage, open for reading and writing.
HRESULT createPartStorage(ComPtr<IStorage>& root);

// The root storage of a compound file, open for reading and writing. Failures:
// STG_E_FILENOTFOUND (no such file), STG_E_ACCESSDENIED (not readable),
// STG_E_FILEALREADYEXISTS (the file is not a compound file, as the host reports it),
// STG_E_DOCFILECORRUPT (a compound file whose structure or contents cannot be read). On
// failure why (when given) says what is wrong: the system's reason, or which element of the
// file is damaged and how.
HRESULT loadPartStorage(const std::filesystem::path& path, ComPtr<IStorage>& root, std::string* why = nullptr);
// The same for the bytes of a compound file held in memory (the fuzzer's road in).
HRESULT loadPartStorageFromBytes(std::string_view bytes, ComPtr<IStorage>& root, std::string* why = nullptr);

// Writes everything below a root made by createPartStorage or loadPartStorage into a
// compound file. The file is replaced only when the whole of it was written. Failures:
// E_INVALIDARG (not such a root), STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED, STG_E_WRITEFAULT.
// On failure why, when given, receives the reason (the system's included); without it the
// reason goes to the debugger output.
HRESULT savePartStorage(IStorage* root, const std::filesystem::path& path, std::string* why = nullptr);

} // namespace cxplat
