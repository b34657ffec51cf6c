/*
 * Turns the host's part record into one byte string and back. Writer builds the whole image in
 * memory before the stream is created; Reader walks the loaded bytes and checks every read against
 * what is left. Both sides must go through the fields in the same order, because nothing in the
 * data names them. Reading fills a local record and hands it over only when all bytes have been
 * accounted for.
 */
#include "platform/HostPartFile.h"

#include "platform/ComPtr.h"
#include "platform/HostDocument.h"
#include "platform/WinShimsText.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace cxplat {

namespace {

// Eight characters without a terminator, so sizeof gives exactly the bytes that are written and
// compared.
constexpr char kMagic[8] = {'H', 'O', 'S', 'T', 'P', 'A', 'R', 'T'};
// The reader accepts this value alone, so changing the layout means raising it and deciding how
// records with the old number are read.
constexpr uint32_t kVersion = 1;
// Bounds that keep a damaged record from sizing anything large.
constexpr uint32_t kMaxText = 1u << 16;
constexpr uint32_t kMaxCount = 1u << 16;
constexpr uint64_t kMaxRecordBytes = 64ull << 20;

class Writer {
public:
    void u32(uint32_t value)
    {
        // Low byte first on any machine: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void text(std::wstring_view text)
    {
        // The prefix counts UTF-8 bytes, not characters: a lone é is stored with length 2.
        const std::string utf8 = toUtf8(text);
        u32(static_cast<uint32_t>(utf8.size()));
        mBytes += utf8;
    }
    void raw(const char* data, std::size_t size) { mBytes.append(data, size); }
    const std::string& bytes() const { return mBytes; }

private:
    std::string mBytes;
};

class Reader {
public:
    // Keeps a reference, so the string must outlive the reader.
    explicit Reader(const std::string& bytes) : mBytes(bytes) {}
    bool u32(uint32_t& value)
    {
        // mAt never passes the end, since each read checks before it advances; that is why this
        // unsigned subtraction cannot wrap.
        if (mBytes.size() - mAt < 4)
            return false;
        value = 0;
        // Going through unsigned char stops a byte such as 0xFF from being sign-extended over the
        // higher bits.
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(static_cast<unsigned char>(mBytes[mAt + i])) << (8 * i);
        mAt += 4;
        return true;
    }
    bool i32(int32_t& value)
    {
        uint32_t raw = 0;
        if (!u32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    // A count of elements each at least minBytes long that the rest can still hold.
    bool count(uint32_t& value, std::size_t minBytes)
    {
        // The product is taken in 64 bits so that it cannot overflow. With minBytes 20, a count of
        // 1000 is refused unless 20000 bytes remain, before the caller's loop starts.
        return u32(value) && value <= kMaxCount && uint64_t(value) * minBytes <= mBytes.size() - mAt;
    }
    bool text(std::wstring& value)
    {
        uint32_t size = 0;
        if (!u32(size) || size > kMaxText || size > mBytes.size() - mAt)
            return false;
        value = fromUtf8(std::string_view(mBytes).substr(mAt, size));
        mAt += size;
        return true;
    }
    bool raw(char* data, std::size_t size)
    {
        if (mBytes.size() - mAt < size)
            return false;
        std::memcpy(data, mBytes.data() + mAt, size);
        mAt += size;
        return true;
    }
    bool atEnd() const { return mAt == mBytes.size(); }

private:
    const std::string& mBytes;
    std::size_t mAt = 0;
};

bool readFeature(Reader& in, HostMacroFeatureRecord& feature)
{
    uint32_t parameters = 0, icons = 0;
    // 12 is the smallest parameter: two empty texts of 4 length bytes each and a 4-byte type.
    if (!in.text(feature.name) || !in.text(feature.progId) || !in.i32(feature.options) || !in.count(parameters, 12))
        return false;
    for (uint32_t i = 0; i < parameters; ++i) {
        HostMacroParameter parameter;
        if (!in.text(parameter.name) || !in.i32(parameter.type) || !in.text(parameter.value)
            || !isValidMacroParameter(parameter))
            return false;
        feature.parameters.push_back(std::move(parameter));
    }
    // 4 is the length prefix of an empty icon name.
    if (!in.count(icons, 4))
        return false;
    for (uint32_t i = 0; i < icons; ++i) {
        std::wstring icon;
        if (!in.text(icon))
            return false;
        feature.iconFiles.push_back(std::move(icon));
    }
    // A feature without a name or ProgID spoils the whole record, even when its bytes parse.
    return !feature.name.empty() && !feature.progId.empty();
}

} // namespace

HRESULT writeHostPartRecord(IStorage* root, const HostPartRecord& record)
{
    if (!root)
        return E_POINTER;
    Writer out;
    // The header is 20 bytes: 8 of magic, then version, document type and feature count at 4 each.
    out.raw(kMagic, sizeof kMagic);
    out.u32(kVersion);
    out.i32(record.documentType);
    out.u32(static_cast<uint32_t>(record.features.size()));
    for (const HostMacroFeatureRecord& feature : record.features) {
        out.text(feature.name);
        out.text(feature.progId);
        out.i32(feature.options);
        out.u32(static_cast<uint32_t>(feature.parameters.size()));
        for (const HostMacroParameter& parameter : feature.parameters) {
            out.text(parameter.name);
            out.i32(parameter.type);
            out.text(parameter.value);
        }
        out.u32(static_cast<uint32_t>(feature.iconFiles.size()));
        for (const std::wstring& icon : feature.iconFiles)
            out.text(icon);
    }
    ComPtr<IStream> stream;
    const std::wstring name(kHostRecordStreamName);
    // STGM_CREATE replaces a stream of the same name, so a shorter record leaves no old tail,
    // which the reader would reject.
    HRESULT hr = root->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put());
    if (FAILED(hr))
        return hr;
    const std::string& bytes = out.bytes();
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr))
        return hr;
    // A write can succeed and still store fewer bytes, so the count is compared as well.
    return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT readHostPartRecord(IStorage* root, HostPartRecord& record)
{
    if (!root)
        return E_POINTER;
    ComPtr<IStream> stream;
    const std::wstring name(kHostRecordStreamName);
    if (FAILED(root->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
        return S_FALSE;
    STATSTG stat;
    // The size is checked before the buffer is allocated; the bound of 64 MiB also keeps the cast
    // to ULONG below from truncating.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize > kMaxRecordBytes)
        return STG_E_DOCFILECORRUPT;
    std::string bytes(static_cast<std::size_t>(stat.cbSize), '\0');
    ULONG read = 0;
    if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size())
        return STG_E_DOCFILECORRUPT;

    Reader in(bytes);
    char magic[sizeof kMagic];
    uint32_t version = 0, features = 0;
    HostPartRecord parsed;
    // 20 is the smallest feature: two empty texts, the options, and the parameter and icon counts,
    // 4 bytes each.
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.u32(version)
        || version != kVersion || !in.i32(parsed.documentType) || !in.count(features, 20))
        return STG_E_DOCFILECORRUPT;
    for (uint32_t i = 0; i < features; ++i) {
        HostMacroFeatureRecord feature;
        if (!readFeature(in, feature))
            return STG_E_DOCFILECORRUPT;
        parsed.features.push_back(std::move(feature));
    }
    // Leftover bytes mean that the counts and the data disagree.
    if (!in.atEnd())
        return STG_E_DOCFILECORRUPT;
    // The caller's record is touched only here, so every earlier return leaves it as it was.
    record = std::move(parsed);
    return S_OK;
}

} // namespace cxplat
