/*
 * Walks the fixture and sample trees, reads each regular file whole, and asks a memory handle over
 * those bytes whether the file is a storage and which class identifier it has. The resulting list
 * is built on the first call and then shared read-only, so later identifications reuse the stored
 * bytes and name.
 */
#include "robustness/known_files.h"

#include <algorithm>
#include <filesystem>

namespace fitest {

namespace {

std::vector<KnownFile> load() {
    std::vector<std::filesystem::path> paths;
    for (const char* root : {TAVFI_FIXTURES, TAVFI_SOURCE_DIR "/samples"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) paths.push_back(e.path());
    // Directory iteration has no specified order; sorting makes indexes into the list repeatable
    // from run to run.
    std::sort(paths.begin(), paths.end());

    std::vector<KnownFile> files;
    for (const auto& p : paths) {
        KnownFile f;
        f.path = p.string();
        f.name = p.filename().string();
        f.bytes = readFile(f.path);
        // The spec points into f, so the handle is closed before f is moved into the list.
        IOMemorySpec source{f.bytes.data(), f.bytes.size(), f.name.c_str()};
        IOHandle* h = nullptr;
        if (IOOpen(&h, IOSpecMemory, &source, 1) == 0) {
            // The class identifier is asked for only after the storage query succeeds, and
            // isStorage stays false unless both do.
            f.isStorage = h->GetInfo(h, IOInfoIsStorage, nullptr) == 0 &&
                          h->GetInfo(h, IOInfoClassId, f.classId) == 0;
            h->Close(h);
        }
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace

const std::vector<KnownFile>& knownFiles() {
    static const std::vector<KnownFile> files = load();
    return files;
}

FIMatch identifyKnown(const KnownFile& f) { return identifyMatch(f.bytes, f.name.c_str()); }

std::string describe(const FIMatch& m) {
    return std::to_string(m.id) + " (entry " + std::to_string(m.entry) + ", detector " +
           std::to_string(m.detector) + ")";
}

}  // namespace fitest
