// The records behind the part-file storage objects: one node per storage or stream, in a
// tree. The storage and stream objects work on them; the compound-file reader builds them
// and the writer walks them.
#pragma once

#include "platform/PartStorage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cxplat {

// The order of a compound file's directory: shorter names first, then character by
// character without regard to ASCII case. Names that compare equal are one element.
struct ElementNameOrder {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

struct StorageNode {
    std::wstring name;
    bool isStorage = false;
    std::vector<uint8_t> data; // a stream's bytes
    std::map<std::wstring, std::shared_ptr<StorageNode>, ElementNameOrder> children; // a storage's elements
    int32_t openCount = 0; // objects open on the element (below the root: at most one)
};

// The largest stream a compound file holds here (its size field is read as 32 bits).
constexpr uint64_t kMaxStreamBytes = 0xFFFFFFFFu;

// 1 to 31 UTF-16 units of valid characters, none of them '/', '\\', ':' or '!'.
bool isValidElementName(const std::wstring& name);

// A storage object on a node (a storage node), open for reading and writing: the root of a
// tree.
HRESULT openRootStorage(std::shared_ptr<StorageNode> node, ComPtr<IStorage>& storage);

// The node behind one of our storage objects; null for any other IStorage.
std::shared_ptr<StorageNode> storageNodeOf(IStorage* storage);

} // namespace cxplat
