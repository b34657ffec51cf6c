/*
 * Computes an MD5 digest from bytes that arrive in pieces of any size. update cuts the input into
 * 64-byte blocks and keeps an unfinished one in mBlock; transform mixes each full block into the
 * four state words. finish sends the padding and the message length through update as well, reads
 * the digest from the state and resets the object for the next message.
 */
#include "addin/Md5.h"

#include <cstring>

namespace {

// Per-round shift amounts and the sine-derived constants of the reference algorithm.
constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// count must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the table's
// shifts run from 4 to 23. Rotating 0x80000001 by 4 gives 0x18.
uint32_t rotateLeft(uint32_t value, uint32_t count) { return (value << count) | (value >> (32 - count)); }

// Words are little-endian whatever the machine's order.
uint32_t loadLittleEndian(const uint8_t* bytes)
{
    // Each byte is widened before its shift; as a promoted int, 0x80 << 24 would not fit. Bytes 01
    // 02 03 04 load as 0x04030201.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void storeLittleEndian(uint32_t value, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

} // namespace

cxMd5::cxMd5() { reset(); }

// mBlock needs no clearing, since only its first mBlockFill bytes count.
void cxMd5::reset()
{
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mLength = 0;
    mBlockFill = 0;
}

void cxMd5::transform(const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = loadLittleEndian(block + 4 * i);

    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t mix;
        uint32_t word;
        switch (i / 16) {
        case 0:
            // A bitwise choice: c where b has a 1, d where it has a 0.
            mix = (b & c) | (~b & d);
            word = i;
            break;
        case 1:
            mix = (d & b) | (~d & c);
            // The multiplier is odd, so a round visits all 16 words once: i = 16 takes word 1, i =
            // 17 word 6.
            word = (5 * i + 1) % 16;
            break;
        case 2:
            mix = b ^ c ^ d;
            word = (3 * i + 5) % 16;
            break;
        default:
            mix = c ^ (b | ~d);
            word = (7 * i) % 16;
            break;
        }
        // Uses all four old values, so it must be computed before they move along. Sums wrap
        // modulo 2^32, as MD5 requires.
        const uint32_t next = b + rotateLeft(a + mix + kSine[i] + words[word], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Added to the old state, not stored over it: this chains each block to those before it.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void cxMd5::update(const void* bytes, uint64_t length)
{
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    mLength += length;
    while (length > 0) {
        // Whole blocks skip the buffer only while it is empty; otherwise they would overtake bytes
        // still waiting there. With 100 bytes, 64 are transformed directly and 36 buffered; 30
        // more then fill the block with 28 and leave 2.
        if (mBlockFill == 0 && length >= sizeof mBlock) {
            transform(input);
            input += sizeof mBlock;
            length -= sizeof mBlock;
            continue;
        }
        const uint64_t room = sizeof mBlock - mBlockFill;
        const uint32_t taken = uint32_t(length < room ? length : room);
        std::memcpy(mBlock + mBlockFill, input, taken);
        mBlockFill += taken;
        input += taken;
        length -= taken;
        if (mBlockFill == sizeof mBlock) {
            transform(mBlock);
            mBlockFill = 0;
        }
    }
}

cxMd5::Digest cxMd5::finish()
{
    // The bit length is taken modulo 2^64, as the algorithm defines it.
    const uint64_t bitLength = mLength * 8;
    uint8_t padding[72] = {0x80};
    // Fills the block up to byte 56, leaving 8 for the length: a fill of 55 gives 1 byte, and a
    // fill of 56 gives 64, running into another block. At least the 0x80 byte is always added.
    const uint32_t padLength = (mBlockFill < 56 ? 56 : 120) - mBlockFill;
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = uint8_t(bitLength >> (8 * i));
    // These calls raise mLength too, so the bit length had to be taken first.
    update(padding, padLength);
    update(lengthBytes, sizeof lengthBytes);

    Digest digest;
    for (int i = 0; i < 4; ++i)
        storeLittleEndian(mState[i], digest.data() + 4 * i);
    reset();
    return digest;
}

cxMd5::Digest cxMd5::of(std::string_view bytes)
{
    cxMd5 md5;
    md5.update(bytes);
    return md5.finish();
}

std::string cxMd5::toBytes(const Digest& digest)
{
    // The explicit size keeps zero bytes in the digest from ending the string early.
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}
