// Writes the bee icon (the pixels that src/x11/bee_icon.cmake makes from res/bee_icon.txt)
// as a PNG of any size, scaled nearest-neighbour, for the hicolor icon theme; compressed by
// a small deflate of its own (the 256 px icon: 3 KB instead of 262 KB). Run at build time:
// brimblet-icon-png SIZE OUT.png
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bee_icon_argb.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutChunk(Bytes& png, const char* type, const Bytes& data)
{
    Put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc32(png.data() + start, png.size() - start));
}

// Bits into bytes as deflate packs them, the first bit the lowest.
struct BitWriter {
    Bytes out;
    uint32_t pending = 0;
    int count = 0;
    void Put(uint32_t value, int bits)
    {
        pending |= value << count;
        count += bits;
        for (; count >= 8; count -= 8, pending >>= 8) out.push_back(static_cast<uint8_t>(pending));
    }
    // A Huffman code goes in from its first bit, the highest.
    void PutCode(uint32_t code, int bits)
    {
        uint32_t reversed = 0;
        for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1u) << (bits - 1 - i);
        Put(reversed, bits);
    }
    Bytes Finish()
    {
        if (count > 0) out.push_back(static_cast<uint8_t>(pending));
        return out;
    }
};

// A literal byte or the end of the block (256) in the fixed code.
void PutLiteral(BitWriter& bits, uint32_t symbol)
{
    if (symbol < 144) return bits.PutCode(0x30 + symbol, 8);
    if (symbol < 256) return bits.PutCode(0x190 + symbol - 144, 9);
    if (symbol < 280) return bits.PutCode(symbol - 256, 7);
    bits.PutCode(0xC0 + symbol - 280, 8);
}

// A copy of `length` bytes (3 to 258) from `distance` back (1 to 32768), in the fixed code.
void PutMatch(BitWriter& bits, size_t length, size_t distance)
{
    static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int code = 28;
    while (kLengthBase[code] > length) --code;
    const int lengthExtra = code < 8 || code == 28 ? 0 : code / 4 - 1;
    PutLiteral(bits, static_cast<uint32_t>(257 + code));
    bits.Put(static_cast<uint32_t>(length - kLengthBase[code]), lengthExtra);
    code = 29;
    while (kDistanceBase[code] > distance) --code;
    bits.PutCode(static_cast<uint32_t>(code), 5);
    bits.Put(static_cast<uint32_t>(distance - kDistanceBase[code]), code < 4 ? 0 : code / 2 - 1);
}

// One deflate block in the fixed Huffman code: each byte either a literal or, where the last
// 32 KiB hold the bytes ahead at least 3 long, a copy of the longest such run found along a
// chain of earlier places with the same three bytes (the icons repeat pixels and rows).
Bytes DeflateFixed(const Bytes& raw)
{
    constexpr size_t kWindow = 32768, kLongest = 258, kTries = 256;
    std::vector<int64_t> head(1 << 16, -1), previous(raw.size(), -1);
    auto hash = [&raw](size_t at) { return (raw[at] << 8 ^ raw[at + 1] << 4 ^ raw[at + 2]) & 0xFFFF; };
    BitWriter bits;
    bits.Put(1, 1);  // the last block
    bits.Put(1, 2);  // of the fixed code
    for (size_t at = 0; at < raw.size();) {
        size_t best = 0, distance = 0;
        if (at + 3 <= raw.size()) {
            size_t tries = 0;
            for (int64_t from = head[hash(at)];
                 from >= 0 && at - static_cast<size_t>(from) <= kWindow && tries < kTries;
                 from = previous[static_cast<size_t>(from)], ++tries) {
                size_t length = 0;
                const size_t most = std::min(kLongest, raw.size() - at);
                while (length < most && raw[static_cast<size_t>(from) + length] == raw[at + length]) ++length;
                if (length > best) {
                    best = length;
                    distance = at - static_cast<size_t>(from);
                }
            }
        }
        const size_t taken = best >= 3 ? best : 1;
        if (best >= 3)
            PutMatch(bits, best, distance);
        else
            PutLiteral(bits, raw[at]);
        for (size_t end = at + taken; at < end; ++at) {
            if (at + 3 > raw.size()) continue;
            previous[at] = head[hash(at)];
            head[hash(at)] = static_cast<int64_t>(at);
        }
    }
    PutLiteral(bits, 256);
    return bits.Finish();
}

// The same bytes as stored (uncompressed) blocks of at most 65535 bytes each.
Bytes Stored(const Bytes& raw)
{
    Bytes out;
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    return out;
}

// A zlib stream of the bytes: compressed, or stored where that comes out smaller. Our own
// few lines, as the build needs no library for them.
Bytes Zlib(const Bytes& raw)
{
    Bytes out = {0x78, 0x01};
    Bytes body = DeflateFixed(raw);
    if (body.size() >= raw.size()) body = Stored(raw);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(out, b << 16 | a);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fputs("usage: brimblet-icon-png SIZE OUT.png (SIZE from 1 to 1024)\n", stderr);
        return 2;
    }
    // Each row: its filter byte (none), then RGBA pixels.
    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        for (int x = 0; x < size; ++x) {
            const uint32_t argb = kBeeIconArgb[y * kBeeIconSize / size * kBeeIconSize + x * kBeeIconSize / size];
            for (const int shift : {16, 8, 0, 24}) raw.push_back(static_cast<uint8_t>(argb >> shift));
        }
    }
    Bytes header;
    Put32(header, static_cast<uint32_t>(size));
    Put32(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, no interlace
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", Zlib(raw));
    PutChunk(png, "IEND", {});
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
