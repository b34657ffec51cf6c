/*
 * Keeps a tree of named storages and byte streams in memory and serves it through COM objects. A
 * storage or stream object shares ownership of its node and counts itself in the node's openCount,
 * which is how a second opener, or the removal of an element in use, is refused. Work starts from
 * a root object; its create and open methods check the request, find or add the child node, and
 * let hand wrap it in a new object. Reads and writes act directly on the node, so Commit and
 * Revert only report success. Saving reaches the tree through storageNodeOf.
 */
#include "platform/PartStorage.h"

#include "platform/ComObject.h"
#include "platform/PartStorageNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace cxplat {

namespace {

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kKnownModeBits = kAccessMask | kShareMask | STGM_CREATE;

// STGM_READ is 0 and has no bit to test, so reading is allowed by every access value but
// STGM_WRITE.
bool canRead(DWORD mode) { return (mode & kAccessMask) != STGM_WRITE; }
bool canWrite(DWORD mode) { return (mode & kAccessMask) == STGM_WRITE || (mode & kAccessMask) == STGM_READWRITE; }

// Elements below the root open only with exclusive sharing, as in a compound file.
HRESULT checkElementMode(DWORD mode, bool creating)
{
    // The access value 3 names no mode, and STGM_CREATE is accepted only when creating.
    // STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0x12, passes either way; STGM_READWRITE alone, 0x2,
    // fails for want of the share bits.
    if ((mode & ~kKnownModeBits) != 0 || (mode & kAccessMask) == kAccessMask || (!creating && (mode & STGM_CREATE))
        || (mode & kShareMask) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

wchar_t foldCase(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

// Looks at the node and everything beneath it, because a stream can stay open after the object of
// its storage was released.
bool isOpenBelow(const StorageNode& node)
{
    if (node.openCount > 0)
        return true;
    for (const auto& [name, child] : node.children)
        if (isOpenBelow(*child))
            return true;
    return false;
}

// A name for the receiver to free with std::free.
wchar_t* allocateName(const std::wstring& name)
{
    auto* copy = static_cast<wchar_t*>(std::malloc((name.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::copy(name.c_str(), name.c_str() + name.size() + 1, copy);
    return copy;
}

// Serves both Stat methods. Pointer and flag are checked before the structure is cleared, so a
// call refused for its flag leaves it as it was. grfMode is the mode of the asking object, not a
// property of the node.
HRESULT describe(const StorageNode& node, DWORD mode, STATSTG* statstg, DWORD statFlag)
{
    if (!statstg)
        return STG_E_INVALIDPOINTER;
    if (statFlag != STATFLAG_DEFAULT && statFlag != STATFLAG_NONAME)
        return STG_E_INVALIDFLAG;
    *statstg = STATSTG{};
    if (statFlag == STATFLAG_DEFAULT && !(statstg->pwcsName = allocateName(node.name)))
        return STG_E_INSUFFICIENTMEMORY;
    statstg->type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    statstg->cbSize = node.isStorage ? 0 : node.data.size();
    statstg->grfMode = mode;
    return S_OK;
}

// Holds its element open while it lives.
class OpenElement {
protected:
    // Counts through mNode because the parameter is empty once moved from. The node must not be
    // null.
    OpenElement(std::shared_ptr<StorageNode> node, DWORD mode) : mNode(std::move(node)), mMode(mode) { ++mNode->openCount; }
    ~OpenElement() { --mNode->openCount; }

    std::shared_ptr<StorageNode> mNode;
    DWORD mMode;
};

class PartStream final : public ComObject<IStream>, private OpenElement {
public:
    PartStream(std::shared_ptr<StorageNode> node, DWORD mode) : OpenElement(std::move(node), mode) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb > 0)
            return STG_E_INVALIDPOINTER;
        if (!canRead(mMode))
            return STG_E_ACCESSDENIED;
        const std::vector<uint8_t>& data = mNode->data;
        // A position past the end, which Seek permits, leaves nothing available instead of
        // wrapping below zero. With 10 bytes and the position at 8, a request for 5 copies 2,
        // moves to 10 and still returns S_OK.
        const uint64_t available = mPosition < data.size() ? data.size() - mPosition : 0;
        const ULONG count = static_cast<ULONG>(std::min<uint64_t>(cb, available));
        // pv may be null when cb is 0, so an empty read skips the copy.
        if (count > 0)
            std::memcpy(pv, data.data() + mPosition, count);
        mPosition += count;
        if (pcbRead)
            *pcbRead = count;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb > 0)
            return STG_E_INVALIDPOINTER;
        if (!canWrite(mMode))
            return STG_E_ACCESSDENIED;
        // A write of nothing ends here, so it does not lengthen the stream even when the position
        // is past the end.
        if (cb == 0)
            return S_OK;
        const uint64_t end = mPosition + cb;
        if (end > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        std::vector<uint8_t>& data = mNode->data;
        // Growth is filled with zeros: a write at position 12 of a 10-byte stream leaves bytes 10
        // and 11 zero. If memory runs out, the old contents are kept and the position has not
        // moved.
        try {
            if (end > data.size())
                data.resize(end);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        std::memcpy(data.data() + mPosition, pv, cb);
        mPosition = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(mPosition); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(mNode->data.size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // base is never negative, so only a positive move can overflow, and that is tested before
        // the sum is formed. Moving by -3 from position 2 gives -1 and is refused; a target past
        // the end is accepted.
        if ((move > 0 && base > std::numeric_limits<int64_t>::max() - move) || base + move < 0)
            return STG_E_INVALIDFUNCTION;
        mPosition = static_cast<uint64_t>(base + move);
        if (newPosition)
            *newPosition = mPosition;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG newSize) override
    {
        if (!canWrite(mMode))
            return STG_E_ACCESSDENIED;
        if (newSize > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        try {
            // The position stays put: after a cut to 4 bytes with the position at 9, Read returns
            // nothing until a Seek back.
            mNode->data.resize(newSize);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG* statstg, DWORD statFlag) override { return describe(*mNode, mMode, statstg, statFlag); }

private:
    uint64_t mPosition = 0;
};

// Walks a copy taken by EnumElements, so creating or destroying elements meanwhile neither
// disturbs the walk nor shows in it.
class PartStorageEnum final : public ComObject<IEnumSTATSTG> {
public:
    struct Entry {
        std::wstring name;
        DWORD type;
        ULONGLONG size;
    };

    explicit PartStorageEnum(std::vector<Entry> entries) : mEntries(std::move(entries)) {}

    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override
    {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!rgelt)
            return STG_E_INVALIDPOINTER;
        // Only a request for one element may omit the count, because there S_OK or S_FALSE alone
        // tells whether it was filled.
        if (!pceltFetched && celt != 1)
            return STG_E_INVALIDPARAMETER;
        ULONG fetched = 0;
        for (; fetched < celt && mNext < mEntries.size(); ++fetched, ++mNext) {
            const Entry& entry = mEntries[mNext];
            STATSTG& out = rgelt[fetched];
            out = STATSTG{};
            if (!(out.pwcsName = allocateName(entry.name))) {
                // A failed call hands out nothing: names already allocated are freed and mNext
                // goes back. If the third name of a first call fails, fetched is 2 and mNext
                // returns from 2 to 0.
                for (ULONG i = 0; i < fetched; ++i) {
                    std::free(rgelt[i].pwcsName);
                    rgelt[i].pwcsName = nullptr;
                }
                mNext -= fetched;
                return STG_E_INSUFFICIENTMEMORY;
            }
            out.type = entry.type;
            out.cbSize = entry.size;
        }
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG celt) override
    {
        // mNext never exceeds the number of entries, so this cannot wrap. With 3 entries and mNext
        // at 2, Skip(5) stops at 3 and returns S_FALSE.
        const std::size_t left = mEntries.size() - mNext;
        mNext += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        mNext = 0;
        return S_OK;
    }

private:
    std::vector<Entry> mEntries; // the elements when the enumeration started
    std::size_t mNext = 0;
};

class PartStorage final : public ComObject<IStorage>, private OpenElement {
public:
    PartStorage(std::shared_ptr<StorageNode> node, DWORD mode) : OpenElement(std::move(node), mode) {}

    const std::shared_ptr<StorageNode>& node() const { return mNode; }

    HRESULT CreateStream(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override
    {
        return create(name, mode, reserved1 | reserved2, false, stream);
    }

    HRESULT OpenStream(const wchar_t* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override
    {
        return open(name, mode, reserved1 || reserved2, false, stream);
    }

    HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) override
    {
        return create(name, mode, reserved1 | reserved2, true, storage);
    }

    HRESULT OpenStorage(const wchar_t* name, IStorage* priority, DWORD mode, wchar_t** exclude, DWORD reserved,
                        IStorage** storage) override
    {
        return open(name, mode, priority || exclude || reserved, true, storage);
    }

    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) override
    {
        if (!enumerator)
            return STG_E_INVALIDPOINTER;
        *enumerator = nullptr;
        if (reserved1 || reserved2 || reserved3)
            return STG_E_INVALIDPARAMETER;
        if (!canRead(mMode))
            return STG_E_ACCESSDENIED;
        try {
            std::vector<PartStorageEnum::Entry> entries;
            entries.reserve(mNode->children.size());
            for (const auto& [name, child] : mNode->children)
                entries.push_back({child->name, child->isStorage ? STGTY_STORAGE : STGTY_STREAM,
                                   child->isStorage ? 0 : child->data.size()});
            ComPtr<PartStorageEnum> made;
            if (FAILED(createComObject(made, std::move(entries))))
                return STG_E_INSUFFICIENTMEMORY;
            *enumerator = made.detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    HRESULT DestroyElement(const wchar_t* name) override
    {
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (!canWrite(mMode))
            return STG_E_ACCESSDENIED;
        const auto found = mNode->children.find(name);
        if (found == mNode->children.end())
            return STG_E_FILENOTFOUND;
        // An open stream deep inside also blocks the removal; otherwise its opener would go on
        // writing to data no longer in the tree.
        if (isOpenBelow(*found->second))
            return STG_E_ACCESSDENIED;
        mNode->children.erase(found);
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT Stat(STATSTG* statstg, DWORD statFlag) override { return describe(*mNode, mMode, statstg, statFlag); }

private:
    // storage and the type of out must agree: the flag sets the kind of the node, while the
    // pointer type picks the hand overload that builds the object.
    template <class Interface>
    HRESULT create(const wchar_t* name, DWORD mode, bool reserved, bool storage, Interface** out)
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (const HRESULT hr = checkElementMode(mode, true); FAILED(hr))
            return hr;
        if (reserved)
            return STG_E_INVALIDPARAMETER;
        const std::wstring key(name);
        if (!isValidElementName(key))
            return STG_E_INVALIDNAME;
        // Adding an element changes this storage, so it must be writable, and also readable if the
        // new element is to be read.
        if (!canWrite(mMode) || (canRead(mode) && !canRead(mMode)))
            return STG_E_ACCESSDENIED;
        try {
            auto& children = mNode->children;
            if (const auto found = children.find(key); found != children.end()) {
                if (!(mode & STGM_CREATE))
                    return STG_E_FILEALREADYEXISTS;
                // STGM_CREATE replaces an element of either kind with everything in it, but not
                // while any part of it is open.
                if (isOpenBelow(*found->second))
                    return STG_E_ACCESSDENIED;
                children.erase(found);
            }
            auto node = std::make_shared<StorageNode>();
            node->name = key;
            node->isStorage = storage;
            children.emplace(key, node);
            // The creation bit has done its work and is left out of the mode that Stat reports.
            return hand(std::move(node), mode & ~STGM_CREATE, out);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    template <class Interface>
    HRESULT open(const wchar_t* name, DWORD mode, bool reserved, bool storage, Interface** out)
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (const HRESULT hr = checkElementMode(mode, false); FAILED(hr))
            return hr;
        if (reserved)
            return STG_E_INVALIDPARAMETER;
        // An element gets no more access than its storage has: below a storage opened with
        // STGM_READ, STGM_READWRITE is refused.
        if ((canWrite(mode) && !canWrite(mMode)) || (canRead(mode) && !canRead(mMode)))
            return STG_E_ACCESSDENIED;
        const auto found = mNode->children.find(name);
        // An element of the other kind counts as absent, so OpenStorage on a stream gives
        // STG_E_FILENOTFOUND.
        if (found == mNode->children.end() || found->second->isStorage != storage)
            return STG_E_FILENOTFOUND;
        // Only the element itself is tested, so a storage can be opened again while a stream
        // inside it is still held.
        if (found->second->openCount > 0)
            return STG_E_ACCESSDENIED;
        return hand(found->second, mode, out);
    }

    static HRESULT hand(std::shared_ptr<StorageNode> node, DWORD mode, IStream** out)
    {
        ComPtr<PartStream> made;
        if (FAILED(createComObject(made, std::move(node), mode)))
            return STG_E_INSUFFICIENTMEMORY;
        *out = made.detach();
        return S_OK;
    }

    static HRESULT hand(std::shared_ptr<StorageNode> node, DWORD mode, IStorage** out)
    {
        ComPtr<PartStorage> made;
        if (FAILED(createComObject(made, std::move(node), mode)))
            return STG_E_INSUFFICIENTMEMORY;
        *out = made.detach();
        return S_OK;
    }
};

} // namespace

// Shorter names come first; among equal lengths the first character that differs after ASCII
// folding decides. So "B" precedes "AA", and "_Main" and "_MAIN" are the same name. The casts keep
// the comparison unsigned where wchar_t is signed.
bool ElementNameOrder::operator()(const std::wstring& a, const std::wstring& b) const
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = foldCase(a[i]);
        const wchar_t y = foldCase(b[i]);
        if (x != y)
            return static_cast<uint32_t>(x) < static_cast<uint32_t>(y);
    }
    return false;
}

// The limit counts UTF-16 units, of which a character above 0xFFFF takes two: 15 such characters
// and one letter make 31 and pass, 16 make 32 and fail. Zero, surrogates and codes past 0x10FFFF
// are refused along with the four separators.
bool isValidElementName(const std::wstring& name)
{
    constexpr std::size_t kMaxUnits = 31;
    std::size_t units = 0;
    for (wchar_t c : name) {
        const auto code = static_cast<uint32_t>(c);
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || c == L'/' || c == L'\\' || c == L':'
            || c == L'!')
            return false;
        units += code > 0xFFFF ? 2 : 1;
    }
    return units >= 1 && units <= kMaxUnits;
}

// Empties storage first, so no earlier root is left after a failure. The new object gets full
// access and, unlike an element reached through open, is not checked against openCount.
HRESULT openRootStorage(std::shared_ptr<StorageNode> node, ComPtr<IStorage>& storage)
{
    storage.reset();
    if (!node || !node->isStorage)
        return E_INVALIDARG;
    ComPtr<PartStorage> made;
    if (FAILED(createComObject(made, std::move(node), STGM_READWRITE | STGM_SHARE_EXCLUSIVE)))
        return E_OUTOFMEMORY;
    storage = ComPtr<IStorage>(made.get());
    return S_OK;
}

std::shared_ptr<StorageNode> storageNodeOf(IStorage* storage)
{
    // Null for a null pointer and for an IStorage of another class. A storage below the root
    // passes just as a root does.
    auto* ours = dynamic_cast<PartStorage*>(storage);
    return ours ? ours->node() : nullptr;
}

HRESULT createPartStorage(ComPtr<IStorage>& root)
{
    try {
        auto node = std::make_shared<StorageNode>();
        node->name = L"Root Entry";
        node->isStorage = true;
        return openRootStorage(std::move(node), root);
    } catch (const std::bad_alloc&) {
        root.reset();
        return E_OUTOFMEMORY;
    }
}

} // namespace cxplat
