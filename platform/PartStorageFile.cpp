// Compound files through libgsf: loadPartStorage and savePartStorage of PartStorage.h.
#include "platform/PartStorage.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "platform/DebugOutput.h"
#include "platform/PartStorageNode.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <array>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include <unistd.h>

namespace cxplat {

namespace {

// Far deeper than any part file nests; keeps a hostile directory from exhausting the stack.
constexpr int kMaxDepth = 64;
constexpr std::array<unsigned char, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Owns one GObject reference.
template <class T>
struct GRef {
    T* object = nullptr;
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
    ~GErrorHolder() { g_clear_error(&error); }
};

// libgsf reports what it finds wrong in a file through GLib's log, and may then go on
// without the damaged elements. While alive, this takes those reports off standard error
// and remembers that there were any, so that such a file fails instead of losing parts.
class GsfTroubleWatch {
public:
    GsfTroubleWatch()
    {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (std::size_t i = 0; i < kDomains.size(); ++i)
            mHandlers[i] = g_log_set_handler(kDomains[i], levels, &GsfTroubleWatch::note, &mTroubled);
    }
    ~GsfTroubleWatch()
    {
        for (std::size_t i = 0; i < kDomains.size(); ++i)
            g_log_remove_handler(kDomains[i], mHandlers[i]);
    }
    GsfTroubleWatch(const GsfTroubleWatch&) = delete;
    GsfTroubleWatch& operator=(const GsfTroubleWatch&) = delete;

    bool troubled() const { return mTroubled; }

private:
    static void note(const gchar*, GLogLevelFlags, const gchar*, gpointer troubled) { *static_cast<bool*>(troubled) = true; }

    static constexpr std::array<const char*, 2> kDomains = {"libgsf:msole", "libgsf"};
    std::array<guint, 2> mHandlers{};
    bool mTroubled = false;
};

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
    gchar* text = g_ucs4_to_utf8(codes.data(), static_cast<glong>(codes.size()), nullptr, nullptr, nullptr);
    if (!text)
        return false;
    utf8 = text;
    g_free(text);
    return true;
}

bool hasCompoundSignature(const std::filesystem::path& path)
{
    std::array<unsigned char, 8> head{};
    std::ifstream in(path, std::ios::binary);
    return in.read(reinterpret_cast<char*>(head.data()), head.size()) && head == kCompoundSignature;
}

// Reads the elements of a storage of the file into node. A compound file cannot hold more
// stream bytes than its own size, which bounds what a damaged directory can ask for.
bool readChildren(GsfInfile* storage, StorageNode& node, uint64_t& bytesLeft, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        auto child = std::make_shared<StorageNode>();
        GRef<GsfInput> input(gsf_infile_child_by_index(storage, i));
        if (!input.object || !toWide(gsf_infile_name_by_index(storage, i), child->name) || child->name.empty())
            return false;
        const int grandchildren = gsf_infile_num_children(GSF_INFILE(input.object));
        child->isStorage = grandchildren >= 0;
        if (child->isStorage) {
            if (!readChildren(GSF_INFILE(input.object), *child, bytesLeft, depth + 1))
                return false;
        } else {
            const gsf_off_t size = gsf_input_size(input.object);
            if (size < 0 || static_cast<uint64_t>(size) > bytesLeft || static_cast<uint64_t>(size) > kMaxStreamBytes)
                return false;
            bytesLeft -= static_cast<uint64_t>(size);
            child->data.resize(static_cast<std::size_t>(size));
            if (size > 0 && !gsf_input_read(input.object, static_cast<std::size_t>(size), child->data.data()))
                return false;
        }
        const std::wstring key = child->name;
        if (!node.children.emplace(key, std::move(child)).second)
            return false; // two elements of one name
    }
    return true;
}

bool writeChildren(GsfOutfile* storage, const StorageNode& node)
{
    for (const auto& [key, child] : node.children) {
        std::string name;
        if (!toUtf8(child->name, name))
            return false;
        GRef<GsfOutput> output(gsf_outfile_new_child(storage, name.c_str(), child->isStorage));
        if (!output.object)
            return false;
        bool written = child->isStorage
                           ? writeChildren(GSF_OUTFILE(output.object), *child)
                           : child->data.empty() || gsf_output_write(output.object, child->data.size(), child->data.data());
        written = gsf_output_close(output.object) && written;
        if (!written)
            return false;
    }
    return true;
}

} // namespace

HRESULT loadPartStorage(const std::filesystem::path& path, ComPtr<IStorage>& root)
{
    root.reset();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return STG_E_FILENOTFOUND;
    uint64_t bytesLeft = std::filesystem::file_size(path, error);
    if (error)
        return STG_E_ACCESSDENIED;
    initGsf();
    GErrorHolder openError;
    GRef<GsfInput> input(gsf_input_stdio_new(path.c_str(), &openError.error));
    if (!input.object)
        return STG_E_ACCESSDENIED;
    if (!hasCompoundSignature(path))
        return STG_E_FILEALREADYEXISTS;
    GsfTroubleWatch trouble;
    GErrorHolder parseError;
    GRef<GsfInfile> file(gsf_infile_msole_new(input.object, &parseError.error));
    if (!file.object)
        return STG_E_DOCFILECORRUPT;
    try {
        auto node = std::make_shared<StorageNode>();
        node->name = L"Root Entry";
        node->isStorage = true;
        if (!readChildren(file.object, *node, bytesLeft, 0) || trouble.troubled())
            return STG_E_DOCFILECORRUPT;
        return openRootStorage(std::move(node), root);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT savePartStorage(IStorage* root, const std::filesystem::path& path)
{
    const std::shared_ptr<StorageNode> node = storageNodeOf(root);
    if (!node)
        return E_INVALIDARG;
    std::error_code error;
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(parent, error))
        return STG_E_PATHNOTFOUND;
    if (std::filesystem::is_directory(path, error))
        return STG_E_ACCESSDENIED;
    // The new file is made in the folder of the file itself, which a link may place elsewhere.
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path folder = error ? parent : target.parent_path();
    if (::access(folder.c_str(), W_OK) != 0 || (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0))
        return STG_E_ACCESSDENIED;
    initGsf();
    // The compound file is made in memory and then written safely: a failed save leaves the
    // previous file as it was.
    GRef<GsfOutput> sink(gsf_output_memory_new());
    if (!sink.object)
        return STG_E_INSUFFICIENTMEMORY;
    bool written = false;
    {
        GRef<GsfOutfile> file(gsf_outfile_msole_new(sink.object));
        written = file.object && writeChildren(file.object, *node);
        if (file.object)
            written = gsf_output_close(GSF_OUTPUT(file.object)) && written;
    }
    if (!gsf_output_is_closed(sink.object))
        written = gsf_output_close(sink.object) && written;
    if (!written)
        return STG_E_WRITEFAULT;
    const gsf_off_t size = gsf_output_size(sink.object);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.object));
    if (size < 0 || (size > 0 && !bytes))
        return STG_E_WRITEFAULT;
    try {
        cx4::writeFileSafely(path.string(), std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(size)));
    } catch (const cxex& e) {
        outputDebugString(("The part file is not saved: " + e.getMessage() + "\n").c_str());
        return STG_E_WRITEFAULT;
    }
    return S_OK;
}

} // namespace cxplat
