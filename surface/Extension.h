// The base of the typed add-on data a geometry carries (grips, symmetry, user knots, caches...).
// The geometry, the edit transaction and the model text treat every kind through these
// operations; each kind registers itself with cx4::RegisterExtension (ExtensionRegistry.h).
#pragma once

#include "surface/TopoI.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>

namespace cx4 {

class Geometry;
class TopologyManip;
class ChangeCursor;
class TextTokens;

// Offsets of a merge, passed through the geometry and every extension: "edge_offset",
// "face_offset", "link_offset", "vert_offset", "grip_offset" and keys made by makeKey.
using OffsetMap = std::map<std::string, int32_t>;

// The offset a merge or its undoing cannot do without; a clear cxex when it is missing.
int32_t requireMergeOffset(const OffsetMap& offsets, const char* key);

class Extension {
public:
    explicit Extension(Geometry* owner) : mSurface(owner) {}
    virtual ~Extension() = default;
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

    virtual int32_t typeId() const = 0;
    virtual int64_t memoryUsage() const = 0;
    virtual int64_t objectSize() const = 0;
    // Caches hold data that can be derived again: they are neither merged nor written.
    virtual bool isCache() const = 0;

    // Model text: every line starts with one of the type's registered keywords.
    virtual void writeText(std::ostream& os, const std::string& separator) const;
    virtual void readText(const std::string& keyword, std::istream& rest);
    // The same line, read in place: the model text reader calls this one. By default the rest
    // of the line goes to readText as a stream; types with many lines read the tokens.
    virtual void readTextTokens(std::string_view keyword, TextTokens& rest);
    // False for a type whose lines this build does not read yet: the reader keeps them as the
    // geometry's unread lines instead of handing them to readText.
    virtual bool readsText() const { return true; }
    virtual void afterRead();
    virtual bool checkValid(std::ostream& report) const;

    // Merging: this extension takes over the data of source, moving indices by the offsets;
    // truncateTo takes a merge back with the same offsets.
    virtual void appendFrom(const Extension& source, OffsetMap& offsets);
    virtual void truncateTo(const OffsetMap& offsets);

    // Notifications of the edit transaction, in ascending type-id order over the extensions.
    virtual void onCommitStep(TopologyManip& manip, ChangeCursor& cursor);
    virtual void onReplay(ChangeCursor& cursor);
    virtual void onChange(TopologyManip& manip, ChangeCursor& cursor);
    virtual void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor);
    virtual void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew);

    // Typed indices that this extension owns (grips, patches, ...).
    virtual bool refersTo(TopoI element) const;
    virtual TopoI indexEnd(int32_t indexType) const;
    virtual TopoI nextFreeIndex(TopoI after) const;
    virtual int32_t ownIndexTypeCount() const;
    virtual int32_t ownIndexType(int32_t n) const;
    virtual void compact();

    // The type id as an unsigned decimal followed by tag: makeKey("ogm") of type 0 is "0ogm".
    std::string makeKey(const char* tag) const;

    Geometry* surface() const { return mSurface; }
    // Only for an extension that comes back into a geometry after being held outside it
    // (the undo of an extension deletion).
    void setSurface(Geometry* owner) { mSurface = owner; }

protected:
    Geometry* mSurface; // the geometry that holds this extension; not owned
};

// The key that makeKey gives for a type id.
std::string extensionKey(int32_t typeId, const char* tag);

// The extension as class T: null when it is null or of another class. Lookups run in the
// innermost loops, and the exact class, the usual case, is told by its type alone, without
// dynamic_cast's search of the class tree.
template <typename T>
T* extensionAs(Extension* extension)
{
    if (extension != nullptr && typeid(*extension) == typeid(T))
        return static_cast<T*>(extension);
    return dynamic_cast<T*>(extension);
}

template <typename T>
const T* extensionAs(const Extension* extension)
{
    if (extension != nullptr && typeid(*extension) == typeid(T))
        return static_cast<const T*>(extension);
    return dynamic_cast<const T*>(extension);
}

} // namespace cx4
