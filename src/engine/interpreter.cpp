#include <cstring>

#include "engine/detectors.h"
#include "engine/opcodes.h"
#include "engine/program.h"

namespace {

inline int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

uint16_t FIRunEntryEx(const uint8_t* pc, FIReader* r, const uint8_t* extension, bool isStorage,
                      const uint8_t* classId, uint16_t* detector) {
    const uint8_t* ext = extension;  // this run's own extension cursor
    if (detector != nullptr) *detector = 0;
    for (;;) {
        const uint8_t b = *pc++;
        if (b != 0xFF) {  // Literal
            if (FIReadByte(r) != b) return 0;  // FIEnd never equals a byte
            continue;
        }
        const uint8_t op = *pc++;
        switch (op) {
            case FIOpLiteralFF:
                if (FIReadByte(r) != 0xFF) return 0;
                break;
            case FIOpSeekStart:
                if (FIReaderSeek(r, le32(pc), 0) != 0) return 0;
                pc += 4;
                break;
            case FIOpSeekEnd:
                if (FIReaderSeek(r, le32(pc), 2) != 0) return 0;
                pc += 4;
                break;
            case FIOpRewind:
                if (FIReaderSeek(r, 0, 0) != 0) return 0;
                break;
            case FIOpNotEqual: {
                const uint16_t c = FIReadByte(r);
                if (c == FIEnd || c == pc[0]) return 0;
                pc += 1;
                break;
            }
            case FIOpByteRange: {
                for (unsigned i = 0; i < pc[0]; ++i) {
                    const uint16_t c = FIReadByte(r);
                    if (c == FIEnd || c < pc[1] || c > pc[2]) return 0;
                }
                pc += 3;
                break;
            }
            case FIOpWordsOutside: {
                const uint16_t lo = le16(pc + 1), hi = le16(pc + 3);
                for (unsigned i = 0; i < pc[0]; ++i) {
                    const uint16_t l = FIReadByte(r);
                    const uint16_t h = FIReadByte(r);
                    if (l == FIEnd || h == FIEnd) return 0;
                    const uint32_t w = l + 256u * h;
                    if (w >= lo && w <= hi) return 0;
                }
                pc += 5;
                break;
            }
            case FIOpSkip:
                for (unsigned i = 0; i < pc[0]; ++i)
                    if (FIReadByte(r) == FIEnd) return 0;
                pc += 1;
                break;
            case FIOpOneOf: {
                const uint16_t c = FIReadByte(r);
                if (c != pc[0] && c != pc[1]) return 0;
                pc += 2;
                break;
            }
            case FIOpExtensionIs: {
                const unsigned n = pc[0];
                for (unsigned i = 0; i < n; ++i) {
                    // An entry compares at most three characters; beyond them
                    // there is nothing to match.
                    if (ext >= extension + 3 || *ext != pc[1 + i]) return 0;
                    ++ext;
                }
                pc += 1 + n;
                break;
            }
            case FIOpClassIdIs:
                if (!isStorage || std::memcmp(pc, classId, 16) != 0) return 0;
                pc += 16;
                break;
            case FIOpAnswer:
                return le16(pc);
            case FIOpCallDetector: {
                const uint16_t number = le16(pc);
                if (FIDetector d = FIFindDetector(number)) {
                    const uint16_t id = d(r);
                    if (detector != nullptr) *detector = id != 0 ? number : 0;
                    return id;
                }
                pc += 2;  // not in the dispatch table: passed over
                break;
            }
            case FIOpSeparator:
            case FIOpEndMarker:
                return 0;  // no entry runs into its separator; stop safely if one did
            default:
                break;  // no operation: the two bytes are passed over
        }
    }
}

const uint8_t* FINextEntry(const uint8_t* entry) {
    const uint8_t* const end = FISignatureProgram + FISignatureProgramSize;
    const uint8_t* p = entry;
    for (;;) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (p == nullptr || p + 1 >= end) return nullptr;
        if (p[1] == FIOpEndMarker) return nullptr;
        if (p[1] == FIOpSeparator) {
            const uint8_t* next = p + 2;
            if (next + 1 < end && next[0] == 0xFF && next[1] == FIOpEndMarker) return nullptr;
            return next;
        }
        ++p;
    }
}

FIWalkResult FIWalkProgram(FIReader* r, const uint8_t* extension, bool isStorage,
                           const uint8_t* classId) {
    uint16_t number = 1;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e), ++number) {
        uint16_t detector = 0;
        const uint16_t id = FIRunEntryEx(e, r, extension, isStorage, classId, &detector);
        if (id != 0) return {id, number, detector};
    }
    return {0, 0, 0};
}
