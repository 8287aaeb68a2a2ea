// Every identifier that an entry of the signature program or a registered
// detector can answer has a display name, and no two identifiers share one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/detectors.h"
#include "engine/opcodes.h"
#include "engine/program.h"
#include "tavfi/tavfi.h"

namespace {

// Every identifier the program can answer: the operand of each Answer step
// (with the entry that has it), each registered detector's identifiers, and
// the answer for no match.
std::map<uint16_t, std::string> answerable() {
    std::map<uint16_t, std::string> ids;
    unsigned entry = 1;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e), ++entry) {
        for (const uint8_t* p = e; !(p[0] == FIOpEscape && p[1] == FIOpSeparator);) {
            if (p[0] != FIOpEscape) {
                ++p;
                continue;
            }
            if (p[1] == FIOpAnswer) ids.emplace(static_cast<uint16_t>(p[2] | p[3] << 8), "entry " + std::to_string(entry));
            p += FIStepLength(p);
        }
    }
    for (const FIDetectorRow& d : FIDetectors)
        for (uint16_t id : d.answers)
            if (id != 0) ids.emplace(id, "detector " + std::to_string(d.number));
    ids.emplace(FIIdUnknown, "no match");
    return ids;
}

}  // namespace

TEST(Names, EveryAnswerHasAName) {
    const auto ids = answerable();
    EXPECT_GT(ids.size(), FIDetectorCount);
    for (const auto& [id, from] : ids) {
        char name[128] = "";
        EXPECT_EQ(LOGetString(LONameBase | id, name, sizeof name, 0), 0u) << id << " (answered by " << from << ")";
        EXPECT_NE(name[0], '\0') << id;
    }
}

// Within each set no two identifiers share a name. Across the sets a name
// may recur: the extended set's line for a format that the program also
// knows (its JPEG line takes every JPEG start, the program's entries only
// some) carries the format's one published name.
TEST(Names, NoTwoIdentifiersOfASetShareAName) {
    std::map<std::string, uint32_t> program, extended;
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        char name[256] = "";
        if (LOGetString(LONameBase | id, name, sizeof name, 0) != 0) continue;
        auto& seen = id >= FIExtendedFirst ? extended : program;
        const auto [at, fresh] = seen.emplace(name, id);
        EXPECT_TRUE(fresh) << "\"" << name << "\" names both " << at->second << " and " << id;
    }
    EXPECT_GT(program.size(), 200u);
    EXPECT_GT(extended.size(), 200u);
}
