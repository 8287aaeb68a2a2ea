// The files the robustness tests run over: every test fixture and every
// bundled sample, each with what the memory handle reports about it.
#ifndef TAVFI_TESTS_ROBUSTNESS_KNOWN_FILES_H
#define TAVFI_TESTS_ROBUSTNESS_KNOWN_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace fitest {

struct KnownFile {
    std::string path;  // for messages and for opening by path
    std::string name;  // the last component: the name a handle reports
    Bytes bytes;
    bool isStorage = false;
    uint8_t classId[16] = {};
};

// Loaded once, sorted by path.
const std::vector<KnownFile>& knownFiles();

// Identifies a known file through a memory handle named as the file.
FIMatch identifyKnown(const KnownFile& f);

inline bool sameMatch(const FIMatch& a, const FIMatch& b) {
    return a.id == b.id && a.entry == b.entry && a.detector == b.detector;
}

std::string describe(const FIMatch& m);

}  // namespace fitest

#endif
