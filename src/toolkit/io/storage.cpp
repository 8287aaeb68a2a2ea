#include "toolkit/io/storage.h"

#include <cstring>

#include "toolkit/bytes.h"

namespace {

constexpr uint32_t kHeaderSize = 0x50;  // enough for the fields read here
constexpr uint32_t kWholeHeader = 512;  // the header's length, whatever the sector size
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFF9;  // higher numbers are markers
constexpr uint8_t kRootStorage = 5;

using fi_bytes::le16;
using fi_bytes::le32;

}  // namespace

bool IOProbeStorage(IOReadAtFn readAt, void* ctx, uint64_t fileSize, uint8_t classId[16]) {
    // A file shorter than the header is no compound file, even where a small
    // sector size would put the root entry inside its first bytes.
    uint8_t header[kHeaderSize];
    if (fileSize < kWholeHeader || !readAt(ctx, 0, header, kHeaderSize)) return false;
    if (std::memcmp(header, IOCompoundSignature, sizeof IOCompoundSignature) != 0) return false;

    // Sectors are 2^shift bytes (512 or 4096 in practice); sector n starts at
    // (n + 1) << shift, after the header sector.
    const uint32_t shift = le16(header + 0x1E);
    if (shift < 7 || shift > 16) return false;
    const uint32_t firstDirSector = le32(header + 0x30);
    if (firstDirSector > kMaxRegularSector) return false;
    const uint64_t rootAt = (static_cast<uint64_t>(firstDirSector) + 1) << shift;
    if (rootAt > fileSize || fileSize - rootAt < kEntrySize) return false;

    uint8_t entry[kEntrySize];
    if (!readAt(ctx, rootAt, entry, kEntrySize)) return false;
    if (entry[0x42] != kRootStorage) return false;
    std::memcpy(classId, entry + 0x50, 16);
    return true;
}
