// What the fuzz targets and their helper tools make of an input's bytes.
//
// An identification input is the file's bytes behind a small header that
// says what the handle's GetInfo answers:
//
//   byte 0       flags: bit 0 the file is a storage, bit 1 its class
//                identifier cannot be had (IOInfoClassId fails)
//   bytes 1-16   the storage's class identifier
//   byte 17      n, the length of the file name
//   n bytes      the file name (the extension is taken from it)
//   the rest     the file's bytes
//
// An input with a failure plan puts 12 bytes before that:
//
//   bytes 0-2    chance in 256 that a Read, Seek, Tell fails (255: every call)
//   bytes 3-5    the one Read, Seek, Tell call (1, 2, ...) that fails; 0: none
//   bytes 6-7    little-endian: the low 14 bits cap each read (0: no cap),
//                bit 14 makes every seek to the end fail (a stream), bit 15
//                makes each read deliver a random count up to the cap
//   bytes 8-11   the state of the plan's random choices
//
// Missing header bytes count as zero, so every byte string is an input.
#ifndef TAVFI_FUZZ_INPUT_H
#define TAVFI_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavfi/tavfi.h"
#include "test_handles.h"

namespace fuzz {

struct Input {
    bool isStorage = false;
    bool classIdDelivered = true;
    uint8_t classId[16] = {};
    std::string name;
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

constexpr std::size_t kPlanSize = 12;

Input decodeInput(const uint8_t* p, std::size_t n);
std::vector<uint8_t> encodeInput(const Input& in);

fitest::FailurePlan decodePlan(const uint8_t* p, std::size_t n);
std::vector<uint8_t> encodePlan(const fitest::FailurePlan& plan);

// Identifies an input's bytes through a memory handle whose GetInfo answers
// as the input says; with a plan, through a failing handle on top of that.
// *status receives FIIdHandleExplain's status.
FIMatch identifyInput(const Input& in, uint16_t* status = nullptr);
FIMatch identifyInput(const Input& in, const fitest::FailurePlan& plan, uint16_t* status = nullptr,
                      fitest::FailingHandle* seen = nullptr);

// The same identification with both layers (FIIdHandleBest); *delivered
// receives the bytes that the handle delivered in all.
FIAnswer bestInput(const Input& in, const fitest::FailurePlan* plan = nullptr, uint16_t* status = nullptr,
                   fitest::FailingHandle* seen = nullptr, uint64_t* delivered = nullptr);

// Marks the entry, the detector and the identifier that answered in counters
// that libFuzzer takes as coverage, so that an input making a new entry or
// detector answer stays in the corpus even though it runs no code that
// another input did not.
void noteAnswer(const FIMatch& m);

}  // namespace fuzz

#endif
