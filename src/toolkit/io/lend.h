// Lending: how the reader borrows a handle's cached bytes in place of a copy.
#ifndef TAVFI_SRC_TOOLKIT_IO_LEND_H
#define TAVFI_SRC_TOOLKIT_IO_LEND_H

#include <cstdint>

#include "tavfi/io.h"

// For a handle that IOOpen made over a regular file or a memory block: points *bytes at the
// bytes that a Read of `want` bytes at `offset` would deliver, which stay
// valid until the next IOLend on the handle or its Close, moves the handle's
// position past them as that Read would, and returns their number (fewer
// than `want` only at the end of the data; 0 at or past the end). So the
// reader's windows are the same whether they are lent or read. -1 for any
// other handle, or when the bytes cannot be had: the caller then reads
// through the Read slot.
int64_t IOLend(IOHandle* handle, uint64_t offset, uint32_t want, const uint8_t** bytes);

// As IOLend, but only bytes that the handle holds without replacing any it
// lent before: a memory block, or the head of a regular file (read once, it
// never moves). -1 otherwise, and the caller reads through the Read slot; a
// window that the reader was lent stays valid either way.
int64_t IOLendHeld(IOHandle* handle, uint64_t offset, uint32_t want, const uint8_t** bytes);

#endif
