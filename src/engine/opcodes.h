// The opcodes of the signature byte code and their operand layouts, from the
// table in engine/opcodes.def (which describes each step).
#ifndef TAVFI_SRC_ENGINE_OPCODES_H
#define TAVFI_SRC_ENGINE_OPCODES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The byte that introduces a coded step; any other byte is a Literal step.
constexpr uint8_t FIOpEscape = 0xFF;

enum FIOp : uint8_t {
#define FI_OPCODE(name, code, mnemonic, operands, does, atEnd) FIOp##name = code,
#include "engine/opcodes.def"
#undef FI_OPCODE
};

enum class FIOperands : uint8_t {
    None, Offset, Byte, Count, ByteRange, WordRange, TwoBytes, Characters, ClassId, Identifier
};

struct FIOpcodeRow {
    FIOp op;
    std::string_view mnemonic;  // empty: not written by name
    FIOperands operands;
    const char* does;
    const char* atEnd;
};

inline constexpr FIOpcodeRow FIOpcodes[] = {
#define FI_OPCODE(name, code, mnemonic, operands, does, atEnd) \
    {FIOp##name, mnemonic, FIOperands::operands, does, atEnd},
#include "engine/opcodes.def"
#undef FI_OPCODE
};

// The row of an opcode, or null for a byte that is no opcode.
constexpr const FIOpcodeRow* FIFindOpcode(uint8_t op) {
    for (const FIOpcodeRow& row : FIOpcodes)
        if (row.op == op) return &row;
    return nullptr;
}

// The operand bytes of a coded step, given its operands (the bytes after the
// opcode): fixed by the layout, except Characters, which carries its length.
constexpr std::size_t FIOperandLength(FIOperands layout, const uint8_t* operands) {
    switch (layout) {
        case FIOperands::None: return 0;
        case FIOperands::Offset: return 4;
        case FIOperands::Byte: return 1;
        case FIOperands::Count: return 1;
        case FIOperands::ByteRange: return 3;
        case FIOperands::WordRange: return 5;
        case FIOperands::TwoBytes: return 2;
        case FIOperands::Characters: return 1 + static_cast<std::size_t>(operands[0]);
        case FIOperands::ClassId: return 16;
        case FIOperands::Identifier: return 2;
    }
    return 0;
}

// The bytes of the coded step at `step` (FF, the opcode, its operands). An
// opcode that is no row of the table counts as a two-byte step.
constexpr std::size_t FIStepLength(const uint8_t* step) {
    const FIOpcodeRow* row = FIFindOpcode(step[1]);
    return 2 + (row != nullptr ? FIOperandLength(row->operands, step + 2) : 0);
}

#endif
