// Opcodes of the signature byte code. A byte other than FF is a one-byte
// Literal step; FF introduces a coded step whose opcode follows it, with the
// operands (little-endian) after the opcode.
#ifndef TAVFI_SRC_ENGINE_OPCODES_H
#define TAVFI_SRC_ENGINE_OPCODES_H

#include <cstdint>

enum : uint8_t {
    FIOpSeekStart = 0x01,     // i32 offset
    FIOpNotEqual = 0x03,      // b
    FIOpByteRange = 0x04,     // count, lo, hi
    FIOpWordsOutside = 0x05,  // count, lo16, hi16
    FIOpSkip = 0x06,          // count
    FIOpAnswer = 0x08,        // u16 identifier
    FIOpRewind = 0x0A,
    FIOpCallDetector = 0x0C,  // u16 number
    FIOpOneOf = 0x0D,         // a, b
    FIOpExtensionIs = 0x0E,   // count, characters
    FIOpSeekEnd = 0x0F,       // i32 offset
    FIOpClassIdIs = 0x10,     // 16 bytes
    FIOpSeparator = 0xE0,     // ends an entry
    FIOpEndMarker = 0xE1,     // ends the program
    FIOpLiteralFF = 0xFF,
};

#endif
