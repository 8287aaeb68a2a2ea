// Recognises a structured-storage (compound) file and fetches its root
// entry's class identifier.
#ifndef TAVFI_SRC_TOOLKIT_IO_STORAGE_H
#define TAVFI_SRC_TOOLKIT_IO_STORAGE_H

#include <cstdint>

// Reads exactly n bytes at offset into buf; false when they cannot be had.
using IOReadAtFn = bool (*)(void* ctx, uint64_t offset, void* buf, uint32_t n);

// True when the file opens with the compound-file signature and its root
// directory entry can be read; classId then holds the entry's 16-byte class
// identifier as stored. Every offset is checked against fileSize, so a
// truncated or damaged header means "not a storage".
bool IOProbeStorage(IOReadAtFn readAt, void* ctx, uint64_t fileSize, uint8_t classId[16]);

#endif
