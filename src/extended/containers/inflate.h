// Bounded inflation of a deflate or gzip stream read through an
// FIExtSource: it stops at the stream's end, at a limit of input bytes and
// at a limit of output bytes, whichever comes first, so that a stream that
// inflates a thousandfold costs no more than a plain file of the same
// output, and a damaged or truncated one gives what inflated before the
// damage.
#ifndef TAVFI_SRC_EXTENDED_CONTAINERS_INFLATE_H
#define TAVFI_SRC_EXTENDED_CONTAINERS_INFLATE_H

#include <cstdint>

#include "extended/source.h"

enum class FIStream : uint8_t { Deflate, Gzip };

// Inflates the stream that starts at offset, reading at most inputLimit
// bytes of it, into out[0..outputLimit); returns the bytes written.
uint32_t FIInflate(FIExtSource* s, uint64_t offset, uint64_t inputLimit, FIStream kind, uint8_t* out,
                   uint32_t outputLimit);

#endif
