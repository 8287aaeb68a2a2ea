#include "extended/containers/inflate.h"

#include <zlib.h>

namespace {

constexpr uint32_t kChunk = 4096;  // input read at a time

}  // namespace

uint32_t FIInflate(FIExtSource* s, uint64_t offset, uint64_t inputLimit, FIStream kind, uint8_t* out,
                   uint32_t outputLimit) {
    if (outputLimit == 0 || inputLimit == 0) return 0;
    z_stream z{};
    // Raw deflate for a ZIP member; a gzip header and trailer for gzip (zlib
    // reads the header's optional fields itself).
    if (inflateInit2(&z, kind == FIStream::Gzip ? 16 + MAX_WBITS : -MAX_WBITS) != Z_OK) return 0;
    uint8_t in[kChunk];
    uint64_t read = 0;
    z.next_out = out;
    z.avail_out = outputLimit;
    while (z.avail_out > 0 && read < inputLimit) {
        const uint32_t want = inputLimit - read < kChunk ? static_cast<uint32_t>(inputLimit - read) : kChunk;
        const uint32_t got = FIExtRead(s, offset + read, in, want);
        if (got == 0) break;
        read += got;
        z.next_in = in;
        z.avail_in = got;
        int st = Z_OK;
        while (z.avail_in > 0 && z.avail_out > 0) {
            st = inflate(&z, Z_NO_FLUSH);
            if (st != Z_OK) break;
        }
        if (st != Z_OK) break;  // the end of the stream, or damage: keep what came before
    }
    const uint32_t produced = outputLimit - z.avail_out;
    inflateEnd(&z);
    return produced;
}
