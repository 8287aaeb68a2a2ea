// tavfi: the work item: one path of a batch, how it is to be opened, and
// what came of it.
#ifndef TAVFI_TOOLS_ITEM_H
#define TAVFI_TOOLS_ITEM_H

#include <sys/stat.h>

#include <cstdint>

#include "options.h"
#include "tavfi/tavfi.h"

namespace tool {

// How a path is to be opened, as far as the walk already knows.
enum class Hint : uint8_t {
    Unknown,  // stat it first
    Regular,  // a regular file: open it straight away
    Fifo,     // special files, known from the directory entry
    CharDevice,
    BlockDevice,
    Socket,
    Stdin,    // "-" on the command line
    Failed    // the walk already failed on it (fail and err say why)
};

// The hints that stand for a file type, beside that type (S_IFMT bits).
struct HintType {
    Hint hint;
    mode_t type;
};
inline constexpr HintType kHintTypes[] = {
    {Hint::Regular, S_IFREG},    {Hint::Fifo, S_IFIFO},      {Hint::CharDevice, S_IFCHR},
    {Hint::BlockDevice, S_IFBLK}, {Hint::Socket, S_IFSOCK},
};

// The hint of a file mode (or of a d_type through DTTOIF); Unknown for a
// directory, a link or anything else that has to be looked at first.
constexpr Hint hintOfMode(mode_t mode) {
    for (const HintType& h : kHintTypes)
        if ((mode & S_IFMT) == h.type) return h.hint;
    return Hint::Unknown;
}

// The file type a hint stands for, 0 when it stands for none.
constexpr mode_t typeOfHint(Hint hint) {
    for (const HintType& h : kHintTypes)
        if (h.hint == hint) return h.type;
    return 0;
}

// Why a path was not identified.
enum class Failure : uint8_t {
    None,
    Errno,        // err holds the system's error number
    BrokenLink,   // a symbolic link whose target does not exist
    IsDirectory,  // a directory named without -r
    Special,      // a FIFO, device or socket, not opened without --special
    TooLarge,     // standard input (or an unseekable file) beyond --stdin-limit
    Spool,        // its spool file could not be made or written (err says why)
    Identify,     // the library could not identify (its memory could not be had)
    Loop,         // a directory that is already being walked (-L)
    Inside        // -z: a member that could not be read (note says why)
};

struct DirRef;

inline constexpr int64_t kNoTime = INT64_MIN;

// One path of a batch: where its text is, and what came of it.
struct Item {
    uint32_t offset;      // of the path's text in the batch (NUL-terminated there)
    uint32_t length;
    uint32_t nameOffset;  // of its last component in the text, for an openat in dir
    Hint hint;
    Failure fail;
    uint16_t mismatch;    // the identifier whose extension the name has, when the
                          // answer's format never uses it (0: no mismatch)
    int err;              // Failure::Errno, Spool: the error number
    DirRef* dir;          // the walk's directory that holds it; null: open the path itself
    FIAnswer answer;      // Failure::None: both answers (with --core, core only)
    int64_t size;         // bytes, -1 when not known
    const char* digests;  // --hash: the hex digests one after the other, or null
    // -z: a member's record (tools/inside.cpp)
    const char* note = nullptr;       // what happened to it (a limit, why it could not be read)
    const char* container = nullptr;  // the path of the archive that holds it
    uint32_t depth = 0;               // 1 for an archive's own members, 2 for theirs...
    int64_t mtime = kNoTime;          // --csv=droid: seconds since the epoch, when known
};

// The identifier that an item shows: the best answer, or with --core the
// program's.
inline uint16_t shownId(const Item& it, const Options& o) { return o.core ? it.answer.core.id : it.answer.id; }

}  // namespace tool

#endif
