/*
 * Gives the tests their checks on identification answers, their lookups of table entries by source
 * text, their runs of a single detector, and their files on disk. Expected entry numbers are
 * searched for in the entry sources at run time, so a test names a detector or an answer and not a
 * position in the table. Both ways of running a detector meet in runOn, which creates the reader,
 * positions it, calls the detector and destroys the reader.
 */
#include "support.h"

#include "engine/program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <system_error>

namespace fitest {

testing::AssertionResult identifiedAs(const FIMatch& m, uint16_t id, uint16_t entry, uint16_t detector) {
    if (m.id == id && m.entry == entry && m.detector == detector) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "answered id " << m.id << ", entry " << m.entry << ", detector "
                                       << m.detector << "; wanted id " << id << ", entry " << entry
                                       << ", detector " << detector;
}

testing::AssertionResult detectedAs(const FIMatch& m, uint16_t id, uint16_t detector) {
    return identifiedAs(m, id, entryCalling(detector), detector);
}

namespace {

// The entries whose source ends with `last` and contains `steps`.
std::vector<uint16_t> entriesEndingWith(const std::string& last, std::string_view steps) {
    std::vector<uint16_t> found;
    for (unsigned e = 1; e <= FIEntryCount; ++e) {
        const std::string_view text = FIEntrySource(e);
        // The match must be the whole source or follow a space, so that it starts at a step of its
        // own. With last "=> 3", the nine characters of "GIF8 => 3" leave index 4, a space, just
        // before the match, and the entry is taken. An empty steps is found in every source and
        // filters nothing.
        if (text.size() >= last.size() && text.substr(text.size() - last.size()) == last &&
            (text.size() == last.size() || text[text.size() - last.size() - 1] == ' ') &&
            text.find(steps) != std::string_view::npos)
            found.push_back(static_cast<uint16_t>(e));
    }
    return found;
}

uint16_t theOne(const std::vector<uint16_t>& found, const std::string& what) {
    // Entries are numbered from 1, so the 0 returned for no match or several cannot be mistaken
    // for an entry.
    if (found.size() == 1) return found[0];
    ADD_FAILURE() << found.size() << " entries are " << what;
    return 0;
}

}  // namespace

uint16_t entryCalling(uint16_t detector) {
    const std::string last = "CALL " + std::to_string(detector);
    return theOne(entriesEndingWith(last, {}), "the one ending " + last);
}

uint16_t entryAnswering(uint16_t id, std::string_view steps) {
    const std::string last = "=> " + std::to_string(id);
    return theOne(entriesEndingWith(last, steps), "the one ending " + last + " with " + std::string(steps));
}

namespace {

Detected runOn(FIDetector d, IOHandle* h, const DetectOptions& o) {
    FIReader* r = FIReaderCreate(h);
    if (r == nullptr) {
        ADD_FAILURE() << "FIReaderCreate";
        return {0xEEEE, 0};
    }
    // The seek comes before the fetches, so readFirst counts bytes from seekFirst when both are
    // given.
    if (o.seekFirst) FIReaderSeek(r, *o.seekFirst, 0);
    for (unsigned i = 0; i < o.readFirst; ++i) FIReadByte(r);
    // Braced initializers are evaluated left to right, so the detector has finished before the
    // position is taken.
    const Detected a{d(r), FIReaderTell(r)};
    FIReaderDestroy(r);
    return a;
}

}  // namespace

Detected detectRun(FIDetector d, const Bytes& data, const DetectOptions& o) {
    MemoryFile file(data);
    // The flags are set before runOn creates the reader, so they also cover any call made on the
    // handle during creation.
    file.counting->failSeeks = o.failSeeks;
    file.counting->failReads = o.failReads;
    file.counting->failTells = o.failTells;
    return runOn(d, file.handle(), o);
}

Detected detectOn(FIDetector d, IOHandle* h, const DetectOptions& o) {
    if (o.failSeeks || o.failReads || o.failTells) ADD_FAILURE() << "detectOn: the fail flags belong to detectRun";
    return runOn(d, h, o);
}

// This relies on file being declared before r: members are initialized in declaration order, and
// the reader needs the handle.
MemoryReader::MemoryReader(Bytes data, const char* name)
    : file(std::move(data), name), r(FIReaderCreate(file.handle())) {}

MemoryReader::~MemoryReader() {
    // The destructor body runs before members are destroyed, so the reader goes while its handle
    // still exists.
    if (r != nullptr) FIReaderDestroy(r);
}

std::string fixturePath(const std::string& name) { return std::string(TAVFI_FIXTURES) + "/" + name; }

Bytes readFile(const std::string& path) {
    // A file that cannot be opened yields empty bytes, with no error raised.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SparseFile::SparseFile(const std::string& name, uint64_t size, const Bytes& head, const std::vector<Piece>& more) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavfi-sparse-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer. On
    // failure dir_ stays empty and the destructor has nothing to remove.
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    const std::string path = (dir_ / name).string();
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return;
    auto write = [fd](uint64_t at, const Bytes& b) {
        return b.empty() || pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(b.size());
    };
    // Setting the length first leaves the whole range as a hole; only the pieces then write data.
    // A piece reaching past size would lengthen the file.
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && write(0, head);
    for (const Piece& p : more) ok = ok && write(p.at, p.bytes);
    close(fd);
    // dir_ was set earlier, so a partly written file is still removed although path() stays empty.
    if (ok) path_ = path;
}

SparseFile::~SparseFile() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace fitest
