// MD5 message digest (RFC 1321), streamed: the update check sends the digest of the add-in
// module file so the server can tell builds apart. Not for anything that needs security.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class cxMd5 {
public:
    using Digest = std::array<uint8_t, 16>;

    cxMd5();

    // Adds bytes to the message; may be called any number of times before finish().
    void update(const void* bytes, uint64_t length);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // Pads the message and gives its digest; the object starts a new message afterwards.
    Digest finish();

    // The digest of one whole message.
    static Digest of(std::string_view bytes);
    // The digest as 16 raw bytes in a string.
    static std::string toBytes(const Digest& digest);

private:
    void reset();
    void transform(const uint8_t* block);

    uint32_t mState[4];
    uint64_t mLength = 0; // message bytes so far
    uint8_t mBlock[64];
    uint32_t mBlockFill = 0;
};
