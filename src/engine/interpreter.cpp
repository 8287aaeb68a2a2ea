// The interpreter: runs one entry of the signature byte code, step by step.
// What each step does, and does at the end of the data, is the opcode table's
// (engine/opcodes.def); each step's implementation below sits under a block
// naming it. The walk over the entries is engine/walk.cpp.
#include <cassert>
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

        /* Literal b: any byte but FF. Fetches a byte, which must be b; the end
         * value never equals a byte. */
        if (b != FIOpEscape) {
            if (FIReadByte(r) != b) return 0;
            continue;
        }

        const uint8_t op = *pc++;
        switch (static_cast<FIOp>(op)) {
            /* LiteralFF (FF): the literal byte FF. */
            case FIOpLiteralFF:
                if (FIReadByte(r) != 0xFF) return 0;
                continue;

            /* SeekStart (AT n), SeekEnd (END n): a 32-bit signed offset from
             * the start or from the end; the seek's failure fails the step. */
            case FIOpSeekStart:
                if (FIReaderSeek(r, le32(pc), 0) != 0) return 0;
                pc += 4;
                continue;
            case FIOpSeekEnd:
                if (FIReaderSeek(r, le32(pc), 2) != 0) return 0;
                pc += 4;
                continue;

            /* Rewind (REWIND): to offset 0, inside the window when it holds
             * the start. */
            case FIOpRewind:
                if (FIReaderSeek(r, 0, 0) != 0) return 0;
                continue;

            /* NotEqual (NE b): the end value fails, as does b. */
            case FIOpNotEqual: {
                const uint16_t c = FIReadByte(r);
                if (c == FIEnd || c == pc[0]) return 0;
                pc += 1;
                continue;
            }

            /* ByteRange (IN count lo-hi): stops at the first byte outside,
             * leaving the reader right after it. */
            case FIOpByteRange: {
                for (unsigned i = 0; i < pc[0]; ++i) {
                    const uint16_t c = FIReadByte(r);
                    if (c == FIEnd || c < pc[1] || c > pc[2]) return 0;
                }
                pc += 3;
                continue;
            }

            /* WordsOutside (OUTW count lo-hi): both bytes of a word are fetched
             * before either is tested. */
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
                continue;
            }

            /* Skip (SKIP n): n fetches; the first end value fails. */
            case FIOpSkip:
                for (unsigned i = 0; i < pc[0]; ++i)
                    if (FIReadByte(r) == FIEnd) return 0;
                pc += 1;
                continue;

            /* OneOf (ONEOF a b): the end value is neither. */
            case FIOpOneOf: {
                const uint16_t c = FIReadByte(r);
                if (c != pc[0] && c != pc[1]) return 0;
                pc += 2;
                continue;
            }

            /* ExtensionIs (EXT "ABC"): compares from this run's extension
             * cursor on; an entry compares at most three characters, and
             * beyond them there is nothing to match. */
            case FIOpExtensionIs: {
                const unsigned n = pc[0];
                for (unsigned i = 0; i < n; ++i) {
                    if (ext >= extension + 3 || *ext != pc[1 + i]) return 0;
                    ++ext;
                }
                pc += 1 + n;
                continue;
            }

            /* ClassIdIs (CLSID {...}): the root class of a compound file. */
            case FIOpClassIdIs:
                if (!isStorage || std::memcmp(pc, classId, 16) != 0) return 0;
                pc += 16;
                continue;

            /* Answer (=> n). */
            case FIOpAnswer:
                return le16(pc);

            /* CallDetector (CALL n): the detector's answer is the entry's, and
             * *detector names it when it is not 0. A number with no detector
             * is passed over, operands included. */
            case FIOpCallDetector: {
                const uint16_t number = le16(pc);
                if (FIDetector d = FIFindDetector(number)) {
                    const uint16_t id = d(r);
                    if (detector != nullptr) *detector = id != 0 ? number : 0;
                    return id;
                }
                pc += 2;
                continue;
            }

            /* Separator, EndMarker: no entry runs into them (each ends with an
             * answer or a call); should one, it stops with no answer. */
            case FIOpSeparator:
            case FIOpEndMarker:
                return 0;
        }

        /* An opcode outside the table. The assembler never writes one; in
         * byte code from elsewhere the two bytes are passed over. */
        assert(!"an opcode outside the table");
    }
}
