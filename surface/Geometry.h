// The abstract base of the kernel's geometries: the extension map, the two clocks (version
// and change counter), the tolerance and the edit transactions working on it. Every kernel
// subsystem reaches a surface through it; cx4::CorvexSurface is the one concrete kind.
#pragma once

#include "surface/Extension.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx4 {

class TextTokens;
class TopologyManip;

class Geometry {
public:
    // Ordered by type id read as unsigned; an entry may be null (a copy of a type that the
    // registry does not know).
    using ExtensionMap = std::map<uint32_t, std::unique_ptr<Extension>>;

    Geometry();
    Geometry& operator=(const Geometry&) = delete;
    // Every transaction still working on this geometry loses it (its later use throws cxex
    // instead of touching freed memory); then every extension is deleted.
    virtual ~Geometry();

    // The undo-aware version: one step per applied edit record, back per undone one; never 0.
    int32_t version() const { return mVersion; }
    // Grows on every change (wrapping from -1 to 1, never 0); caches compare stamps with it.
    int32_t changeCounter() const { return mChangeCounter; }
    // Grows with the change counter except for edit records that change only their own
    // extension's data (GeometryManip::changesElements): caches of what the mesh's elements
    // alone decide (a face's links, a vertex's compass) stamp with it and outlive grip edits.
    int32_t elementCounter() const { return mElementCounter; }
    // Moves both counters.
    void touch();
    // Moves the version by n on the int32 values without 0, touches (the element counter
    // only when elements), returns the new version.
    int32_t stepVersion(int32_t n, bool elements = true);

    // Also forgets the unread lines.
    virtual void clear();
    virtual bool isEmpty() const = 0;
    virtual std::unique_ptr<Geometry> clone() const = 0;
    double tolerance() const { return mTolerance; }
    void setTolerance(double tolerance) { mTolerance = tolerance; }
    virtual int32_t degree() const = 0;
    virtual bool isSurface() const { return false; }

    // The concrete kind writes its own lines and ends with Geometry::writeText, the base part:
    // extension lines, a blank line, "tol", "ver" and the unread lines (unreadLines).
    virtual void writeText(std::ostream& os, const std::string& separator) const = 0;
    virtual bool readText(std::istream& is) = 0;
    // The base keywords ("tol", "ver") and the lines of extensions, created as needed. False
    // when nothing reads the line: a keyword no type registered, or one of a type that reads
    // no lines (Extension::readsText; no extension is created for it).
    bool readTextLine(const std::string& keyword, std::istream& rest);
    // The same, read in place (Extension::readTextTokens).
    bool readTextLine(std::string_view keyword, TextTokens& rest);

    // Model text lines of extension types this build does not read (unregistered types,
    // keywords a type does not read), in the order read. The writer puts them after the
    // geometry's own lines as long as the geometry has not changed since the read; once it
    // has, they may no longer fit it and the writer drops them. clear() forgets them, a clone
    // keeps them with their state, and a merge brings none of the source's (they are numbered
    // for the source) while the change it makes here turns this geometry's own stale.
    const std::vector<std::string>& unreadLines() const { return mUnreadLines; }
    // True when lines are held but the geometry changed since the read, so the writer will
    // drop them.
    bool unreadLinesStale() const;
    // For the text reader: keeps one line, and marks the end of a read, from which on a
    // change makes the lines stale.
    void keepUnreadLine(std::string line) { mUnreadLines.push_back(std::move(line)); }
    void markUnreadLinesCurrent() { mUnreadLinesStamp = mChangeCounter; }

    // The model text with "\n" line ends, to and from strings, streams and files; the readers
    // answer what readText answers. Defined with the text format (textio/GeometryText.cpp).
    // Replaces out's text, reusing its memory; left empty when the writer throws.
    void writeToString(std::string& out) const;
    bool readFromString(const std::string& text);
    void writeToStream(std::ostream& os) const;
    bool readFromStream(std::istream& is);
    // The file is replaced only once the whole text is written (foundation/SafeFileWrite.h);
    // a file that cannot be written is left as it was and throws cxex.
    void writeToFile(const std::string& fileName) const;

    // Merging: appendGeometry then appendExtensions; taken back by removeAppendedExtensions
    // then removeAppended, with the same offsets.
    virtual void appendGeometry(const Geometry& source, OffsetMap& offsets);
    virtual void appendExtensions(const Geometry& source, OffsetMap& offsets);
    virtual void removeAppended(const OffsetMap& offsets);
    virtual void removeAppendedExtensions(const Geometry& source, const OffsetMap& offsets);

    // Extension map.
    Extension* findExtension(int32_t typeId) const;
    const ExtensionMap& extensions() const { return mExtensions; }
    // Installs ext under its own type id, deleting the one held there; no touch.
    Extension* setExtension(std::unique_ptr<Extension> ext);
    void removeExtension(int32_t typeId);
    // Takes the extension out of the map (no touch); null when there was none.
    std::unique_ptr<Extension> detachExtension(int32_t typeId);
    // Creates an empty extension of the type through the registry and touches.
    Extension* addExtension(int32_t typeId);
    void deleteExtensions();
    void copyExtensionsFrom(const Geometry& other);
    void afterRead();
    // Whether some extension owns the typed index (types other than the surface's own).
    bool extensionRefersTo(TopoI element) const;
    // Calls f(Extension&) for every extension in ascending type id. Each is looked up again
    // just before its call, so one removed by an earlier call is skipped, never used.
    template <typename F>
    void forEachExtension(F&& f) const;

    // The transaction that registered itself as open on this geometry; null when none.
    TopologyManip* openManip() const { return mOpenManip; }
    // Takes the open transaction off the geometry for work that it must not record, and
    // returns it; restoreOpenManip puts it back.
    TopologyManip* detachOpenManip() { return std::exchange(mOpenManip, nullptr); }
    void restoreOpenManip(TopologyManip* manip) { mOpenManip = manip; }
    int32_t instance() const { return mInstance; }

protected:
    // Copies version, change counter and tolerance and takes a new instance number; no
    // transaction works on the copy. The derived copy then copies the extensions.
    Geometry(const Geometry& other);
    // The base part of a derived swap of contents: extensions (their owners set anew),
    // tolerance, version and unread lines change places; instance numbers and transactions
    // stay, and both geometries are touched. cxex while a transaction is open on either.
    void swapGeometryContent(Geometry& other);

    ExtensionMap mExtensions;
    int32_t mVersion = 1;
    int32_t mChangeCounter = 1;
    int32_t mElementCounter = 1;
    double mTolerance = 1e-5;
    TopologyManip* mOpenManip = nullptr;
    int32_t mInstance;

private:
    friend class TopologyManip;

    std::vector<uint32_t> extensionIds() const;
    // Sets the lookup list from the map: called after every change of the map.
    void indexExtensions();
    // The extension that reads lines of the type, created as needed; null for a type id of -1
    // and for a type that reads no lines.
    Extension* extensionReadingText(int32_t typeId);

    // The map's entries by ascending id, for findExtension: a surface holds few extensions
    // and they are looked up millions of times an update, where a tree walk cost more.
    std::vector<std::pair<uint32_t, Extension*>> mExtensionIndex;
    std::vector<std::string> mUnreadLines;
    // The change counter when the lines were read.
    int32_t mUnreadLinesStamp = 0;

    // Every transaction working on this geometry, so that its destruction can cut them loose.
    std::vector<TopologyManip*> mTransactions;
};

template <typename F>
void Geometry::forEachExtension(F&& f) const
{
    // Every edit and every undone change call this: the ids of a surface's few extensions are
    // taken on the stack, not into a list allocated per call.
    constexpr std::size_t kOnStack = 16;
    uint32_t onStack[kOnStack];
    std::vector<uint32_t> onHeap;
    std::span<const uint32_t> ids;
    if (mExtensions.size() > kOnStack) {
        onHeap = extensionIds();
        ids = onHeap;
    } else {
        std::size_t count = 0;
        for (const auto& entry : mExtensions)
            if (entry.second)
                onStack[count++] = entry.first;
        ids = {onStack, count};
    }
    for (const uint32_t id : ids) {
        const auto found = mExtensions.find(id);
        if (found != mExtensions.end() && found->second)
            f(*found->second);
    }
}

} // namespace cx4
