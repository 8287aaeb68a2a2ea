// The extended set's tests: the best answer of bytes in memory, and a line's
// identifier by its name.
#ifndef TAVFI_TESTS_EXTENDED_LINES_SUPPORT_H
#define TAVFI_TESTS_EXTENDED_LINES_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extended/set.h"
#include "tavfi/tavfi.h"

namespace fitest {

// Both answers of data in memory (named name, for the extension check).
inline FIAnswer bestOf(const std::vector<uint8_t>& data, const char* name = nullptr) {
    static const uint8_t kNothing = 0;
    IOMemorySpec memory{data.empty() ? &kNothing : data.data(), data.size(), name};
    FIAnswer a{};
    EXPECT_EQ(FIIdFileBest(IOSpecMemory, &memory, &a), 0);
    return a;
}

// The identifier of the extended line named name (a failure when none is).
inline uint16_t idNamed(const char* name) {
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i)
        if (std::strcmp(FIExtGetLine(i)->name, name) == 0) return FIExtGetLine(i)->id;
    ADD_FAILURE() << "no line named " << name;
    return 0;
}

// "10031 SVG image", for a failure's message.
inline std::string describe(uint16_t id) {
    if (const FIExtLine* l = FIExtFind(id)) return std::to_string(id) + " " + l->name;
    return std::to_string(id);
}

}  // namespace fitest

#endif
