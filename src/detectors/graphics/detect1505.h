// Helpers of detector 1505 (raw Group 3 fax data), declared here so that the
// bit search can be tested on its own.
#ifndef TAVFI_SRC_DETECTORS_GRAPHICS_DETECT1505_H
#define TAVFI_SRC_DETECTORS_GRAPHICS_DETECT1505_H

#include <cstdint>

// table[i] is i with its eight bits in reverse order.
void FIMakeBitReverseTable(uint8_t table[256]);

// Replaces each of the count bytes of block by its table entry.
void FIReverseBits(uint8_t* block, uint16_t count, const uint8_t* table);

// Searches the count bytes that start at *pos, from bit *bit on (bit 0 is a
// byte's most significant bit), for a 32-bit window w with (w & mask) ==
// value; bytes at or beyond count read as 0. On a find, moves *pos and *bit
// on to the bit that lies advance bits after the start of the match and
// answers true; otherwise answers false and leaves both unchanged.
bool FIFindBitPattern(uint8_t** pos, uint16_t* bit, uint16_t count, uint32_t mask,
                      uint32_t value, uint16_t advance);

// Bit-reverses the first count bytes of block in place; true when they hold
// the all-white 1728-pixel scan line pattern twice without overlap.
bool FIFindFaxLines(uint8_t* block, uint16_t count);

#endif
