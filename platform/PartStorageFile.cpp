// Compound files through libgsf: loadPartStorage and savePartStorage of PartStorage.h.
#include "platform/PartStorage.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "platform/DebugOutput.h"
#include "platform/PartStorageNode.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include <unistd.h>

namespace cxplat {

namespace {

// Far deeper than any part file nests; keeps a hostile directory from exhausting the stack.
constexpr int kMaxDepth = 64;
constexpr std::array<unsigned char, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Must run before the first libgsf call of a load or save; call_once keeps threads from running
// gsf_init twice.
void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Owns one GObject reference.
template <class T>
struct GRef {
    T* object = nullptr;
    // Takes over the caller's reference without adding one, so give it only a newly returned
    // object. Null is allowed and marks a failed call.
    explicit GRef(T* o) : object(o) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef()
    {
        if (object)
            g_object_unref(object);
    }
};

struct GErrorHolder {
    GError* error = nullptr;
    // Does nothing when libgsf set no error, since g_clear_error accepts one that is still null.
    ~GErrorHolder() { g_clear_error(&error); }
};

// libgsf reports what it finds wrong in a file through GLib's log, and may then go on
// without the damaged elements. While alive, this takes those reports off standard error
// and remembers that there were any, so that such a file fails instead of losing parts.
class GsfTroubleWatch {
public:
    // Sets one handler for each domain and keeps its id at the same index for the removal. GLib
    // holds the handlers for the whole process and calls them with this, so they must be gone
    // before the object is.
    GsfTroubleWatch()
    {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (std::size_t i = 0; i < kDomains.size(); ++i)
            mHandlers[i] = g_log_set_handler(kDomains[i], levels, &GsfTroubleWatch::note, this);
    }
    ~GsfTroubleWatch()
    {
        for (std::size_t i = 0; i < kDomains.size(); ++i)
            g_log_remove_handler(kDomains[i], mHandlers[i]);
    }
    GsfTroubleWatch(const GsfTroubleWatch&) = delete;
    GsfTroubleWatch& operator=(const GsfTroubleWatch&) = delete;

    bool troubled() const { return mTroubled; }
    // The first report, as libgsf worded it.
    const std::string& firstReport() const { return mFirstReport; }

private:
    static void note(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        auto* watch = static_cast<GsfTroubleWatch*>(self);
        if (!watch->mTroubled && message)
            watch->mFirstReport = message;
        watch->mTroubled = true;
    }

    // Some of libgsf's reports carry no domain.
    static constexpr std::array<const char*, 3> kDomains = {"libgsf:msole", "libgsf", nullptr};
    std::array<guint, 3> mHandlers{};
    bool mTroubled = false;
    std::string mFirstReport;
};

// Gives false for null and for bytes that are not valid UTF-8. Each code point goes into one
// wchar_t, which relies on a 32-bit wchar_t.
bool toWide(const char* utf8, std::wstring& wide)
{
    if (!utf8)
        return false;
    glong count = 0;
    gunichar* codes = g_utf8_to_ucs4(utf8, -1, nullptr, &count, nullptr);
    if (!codes)
        return false;
    wide.assign(codes, codes + count);
    g_free(codes);
    return true;
}

bool toUtf8(const std::wstring& wide, std::string& utf8)
{
    std::vector<gunichar> codes(wide.begin(), wide.end());
    // The length is passed because codes has no terminating zero. The returned text is GLib's and
    // has to go back through g_free.
    gchar* text = g_ucs4_to_utf8(codes.data(), static_cast<glong>(codes.size()), nullptr, nullptr, nullptr);
    if (!text)
        return false;
    utf8 = text;
    g_free(text);
    return true;
}

// Where an element sits in the file, for messages: "Root Entry/CorvexAddinStorage/_Main".
std::string elementPath(const std::string& parent, const char* name)
{
    return parent + "/" + (name ? name : "?");
}

// Reads the elements of a storage of the file into node. A compound file cannot hold more
// stream bytes than its own size, which bounds what a damaged directory can ask for. On
// failure why names the element and what is wrong with it.
bool readChildren(GsfInfile* storage, StorageNode& node, uint64_t& bytesLeft, int depth, const std::string& where,
                  std::string& why)
{
    // The root storage is depth 0, so storages down to depth 64 are read and one at depth 65 is
    // refused before its elements are touched.
    if (depth > kMaxDepth) {
        why = "the storage " + where + " nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        auto child = std::make_shared<StorageNode>();
        const char* name = gsf_infile_name_by_index(storage, i);
        const std::string path = elementPath(where, name);
        GRef<GsfInput> input(gsf_infile_child_by_index(storage, i));
        if (!input.object) {
            why = "the element " + path + " cannot be read";
            return false;
        }
        if (!toWide(name, child->name) || child->name.empty()) {
            why = "an element of " + where + " has no valid name";
            return false;
        }
        // libgsf gives a negative count for a stream; an empty storage gives 0 and so stays a
        // storage.
        const int grandchildren = gsf_infile_num_children(GSF_INFILE(input.object));
        child->isStorage = grandchildren >= 0;
        if (child->isStorage) {
            if (!readChildren(GSF_INFILE(input.object), *child, bytesLeft, depth + 1, path, why))
                return false;
        } else {
            const gsf_off_t size = gsf_input_size(input.object);
            // Tested before anything is allocated, with the sign first because a negative size
            // would turn huge in the cast. bytesLeft is shared by the whole recursion: in a
            // 4096-byte file a first stream of 3000 bytes leaves 1096, so a second one claiming
            // 2000 is refused.
            if (size < 0 || static_cast<uint64_t>(size) > bytesLeft || static_cast<uint64_t>(size) > kMaxStreamBytes) {
                why = "the stream " + path + " claims " + std::to_string(size) + " bytes, more than the file holds";
                return false;
            }
            bytesLeft -= static_cast<uint64_t>(size);
            child->data.resize(static_cast<std::size_t>(size));
            if (size > 0 && !gsf_input_read(input.object, static_cast<std::size_t>(size), child->data.data())) {
                why = "the stream " + path + " cannot be read to its end (" + std::to_string(size) + " bytes)";
                return false;
            }
        }
        const std::wstring key = child->name;
        // emplace refuses a name the storage already holds; failing here keeps the second element
        // from being lost unnoticed.
        if (!node.children.emplace(key, std::move(child)).second) {
            why = "two elements of " + where + " are named " + (name ? name : "?");
            return false;
        }
    }
    return true;
}

// The root storage of the compound file that input reads, of size bytes.
HRESULT loadFrom(GsfInput* input, uint64_t size, ComPtr<IStorage>& root, std::string& why)
{
    std::array<unsigned char, 8> head{};
    // gsf_input_seek returns TRUE on failure, hence the comparison with FALSE. The size test comes
    // first, so a file under 8 bytes is refused without being read.
    if (size < head.size() || gsf_input_seek(input, 0, G_SEEK_SET) != FALSE
        || !gsf_input_read(input, head.size(), head.data()) || head != kCompoundSignature) {
        why = "it is not a compound file (no compound-file signature)";
        return STG_E_FILEALREADYEXISTS;
    }
    // Reading the signature moved the position; the parser is given the input from its start.
    gsf_input_seek(input, 0, G_SEEK_SET);
    // Declared before file and so destroyed after it: the watch hears what libgsf reports from the
    // opening of the compound file to its release.
    GsfTroubleWatch trouble;
    GErrorHolder parseError;
    GRef<GsfInfile> file(gsf_infile_msole_new(input, &parseError.error));
    if (!file.object) {
        // The parser's own error is preferred, then the first logged report, then a fixed text.
        why = std::string("its compound-file structure is damaged: ")
            + (parseError.error && parseError.error->message ? parseError.error->message
               : !trouble.firstReport().empty()          ? trouble.firstReport().c_str()
                                                          : "libgsf cannot read it");
        return STG_E_DOCFILECORRUPT;
    }
    try {
        auto node = std::make_shared<StorageNode>();
        node->name = L"Root Entry";
        node->isStorage = true;
        uint64_t bytesLeft = size;
        if (!readChildren(file.object, *node, bytesLeft, 0, "Root Entry", why)) {
            why = "it is damaged: " + why;
            return STG_E_DOCFILECORRUPT;
        }
        // Tested after the whole tree is read, because libgsf may report damage while opening a
        // child and still return one. openRootStorage comes last, so no half-read tree reaches
        // root.
        if (trouble.troubled()) {
            why = "its compound-file structure is damaged: " + trouble.firstReport();
            return STG_E_DOCFILECORRUPT;
        }
        return openRootStorage(std::move(node), root);
    } catch (const std::bad_alloc&) {
        why = "there is not enough memory to read it";
        return STG_E_INSUFFICIENTMEMORY;
    }
}

bool writeChildren(GsfOutfile* storage, const StorageNode& node)
{
    // Works depth first: a child storage receives all its elements before it is closed, and is
    // closed before its next sibling is made.
    for (const auto& [key, child] : node.children) {
        std::string name;
        if (!toUtf8(child->name, name))
            return false;
        GRef<GsfOutput> output(gsf_outfile_new_child(storage, name.c_str(), child->isStorage));
        if (!output.object)
            return false;
        // An empty stream needs no write; creating and closing it is enough for the element to
        // exist.
        bool written = child->isStorage
                           ? writeChildren(GSF_OUTFILE(output.object), *child)
                           : child->data.empty() || gsf_output_write(output.object, child->data.size(), child->data.data());
        // The close stands first so that it runs after a failed write too, while the failure still
        // carries into written.
        written = gsf_output_close(output.object) && written;
        if (!written)
            return false;
    }
    return true;
}

} // namespace

HRESULT loadPartStorage(const std::filesystem::path& path, ComPtr<IStorage>& root, std::string* why)
{
    // Emptied before anything can fail, so a failed load never leaves an earlier tree in root.
    root.reset();
    std::string reason;
    // The lambda gives all outcomes one common exit, where the reason is copied out; after a
    // success it is empty and clears why.
    const HRESULT hr = [&]() -> HRESULT {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            reason = "no such file";
            return STG_E_FILENOTFOUND;
        }
        const uint64_t size = std::filesystem::file_size(path, error);
        if (error) {
            reason = error.message();
            return STG_E_ACCESSDENIED;
        }
        initGsf();
        GErrorHolder openError;
        GRef<GsfInput> input(gsf_input_stdio_new(path.c_str(), &openError.error));
        if (!input.object) {
            // Saved at once, before another call can change errno, and used only when libgsf gave
            // no message.
            const int code = errno;
            reason = openError.error && openError.error->message ? openError.error->message : std::strerror(code);
            return STG_E_ACCESSDENIED;
        }
        return loadFrom(input.object, size, root, reason);
    }();
    if (why)
        *why = reason;
    return hr;
}

HRESULT loadPartStorageFromBytes(std::string_view bytes, ComPtr<IStorage>& root, std::string* why)
{
    root.reset();
    initGsf();
    std::string reason;
    HRESULT hr = STG_E_INSUFFICIENTMEMORY;
    // FALSE leaves the bytes with the caller: libgsf reads them in place, and they need to live
    // only until this function returns, because the tree holds copies.
    GRef<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                              static_cast<gsf_off_t>(bytes.size()), FALSE));
    if (input.object)
        hr = loadFrom(input.object, bytes.size(), root, reason);
    else
        reason = "there is not enough memory to read it";
    if (why)
        *why = reason;
    return hr;
}

HRESULT savePartStorage(IStorage* root, const std::filesystem::path& path, std::string* why)
{
    std::string reason;
    const HRESULT hr = [&]() -> HRESULT {
        // Holding the node keeps the tree alive during the save. A null or foreign storage yields
        // no node and is refused before the disk is touched.
        const std::shared_ptr<StorageNode> node = storageNodeOf(root);
        if (!node) {
            reason = "not a part storage";
            return E_INVALIDARG;
        }
        std::error_code error;
        // The parent_path of a bare name is empty, which is_directory would reject.
        const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        if (!std::filesystem::is_directory(parent, error)) {
            reason = "no folder " + parent.string();
            return STG_E_PATHNOTFOUND;
        }
        if (std::filesystem::is_directory(path, error)) {
            reason = "it is a folder";
            return STG_E_ACCESSDENIED;
        }
        // The new file is made in the folder of the file itself, which a link may place
        // elsewhere. A bare name has no folder: it is the working folder's.
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
        std::filesystem::path folder = error ? parent : target.parent_path();
        if (folder.empty())
            folder = ".";
        if (::access(folder.c_str(), W_OK) != 0) {
            reason = "the folder " + folder.string() + " cannot be written: " + std::strerror(errno);
            return STG_E_ACCESSDENIED;
        }
        // A file that does not exist yet is no obstacle. An existing one must be writable itself,
        // since a writable folder alone would allow its replacement. errno comes from the second
        // call, the one that failed.
        if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            return STG_E_ACCESSDENIED;
        }
        initGsf();
        // The compound file is made in memory and then written safely: a failed save leaves
        // the previous file as it was.
        GRef<GsfOutput> sink(gsf_output_memory_new());
        if (!sink.object) {
            reason = "there is not enough memory to write it";
            return STG_E_INSUFFICIENTMEMORY;
        }
        bool written = false;
        {
            // The inner scope finishes and releases the libgsf writer before the bytes are taken:
            // closing it completes the compound structure in sink, even when there are no
            // elements.
            GRef<GsfOutfile> file(gsf_outfile_msole_new(sink.object));
            written = file.object && writeChildren(file.object, *node);
            if (file.object)
                written = gsf_output_close(GSF_OUTPUT(file.object)) && written;
        }
        // Closes the sink only if it is still open, since a second close counts as a failure.
        if (!gsf_output_is_closed(sink.object))
            written = gsf_output_close(sink.object) && written;
        const gsf_off_t size = gsf_output_size(sink.object);
        // The bytes belong to sink, which must therefore live until writeFileSafely has returned.
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.object));
        if (!written || size < 0 || (size > 0 && !bytes)) {
            reason = "libgsf cannot lay out the compound file";
            return STG_E_WRITEFAULT;
        }
        // A cxex from the write goes no further than this; callers see an HRESULT, with its
        // message as the reason.
        try {
            cx4::writeFileSafely(path.string(),
                                 std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(size)));
        } catch (const cxex& e) {
            reason = e.getMessage();
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }();
    // A successful save leaves why untouched, unlike loadPartStorage, which then clears it.
    if (FAILED(hr)) {
        if (why)
            *why = reason;
        else
            outputDebugString(("The part file " + path.string() + " is not saved: " + reason + "\n").c_str());
    }
    return hr;
}

} // namespace cxplat
