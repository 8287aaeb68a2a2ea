// Recognises a structured-storage (compound) file and fetches its root
// entry's class identifier.
#ifndef TAVFI_SRC_TOOLKIT_IO_STORAGE_H
#define TAVFI_SRC_TOOLKIT_IO_STORAGE_H

#include <cstdint>

// The eight bytes that every compound file begins with: the one place they
// are written (the storage probe, the extended layer's classifier and its
// container rule use them).
inline constexpr uint8_t IOCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Reads exactly n bytes at offset into buf; false when they cannot be had.
using IOReadAtFn = bool (*)(void* ctx, uint64_t offset, void* buf, uint32_t n);

// True when the file opens with the compound-file signature and its root
// directory entry can be read; classId then holds the entry's 16-byte class
// identifier as stored. Every offset is checked against fileSize, so a
// truncated or damaged header means "not a storage".
bool IOProbeStorage(IOReadAtFn readAt, void* ctx, uint64_t fileSize, uint8_t classId[16]);

#endif
