// tavfi: -z (--inside), the members of archives. A regular file that a walk
// opens is walked after its own answer (the library's FIInsideHandle); each
// member becomes a record of its own, printed after the archive's, with the
// path ARCHIVE!MEMBER (ARCHIVE!A!B for a member of a member).
#ifndef TAVFI_TOOLS_INSIDE_H
#define TAVFI_TOOLS_INSIDE_H

#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "output.h"
#include "tavfi/inside.h"

namespace tool {

// The records of one archive's walk, kept per thread from the walk to the
// formatting.
struct InsideRecords {
    struct Member {
        std::string path;  // below the archive, as the library gives it
        std::string message;  // the library's
        std::string note;     // what its record says: the message, and its archive's closing one
        FIInsideRecord record;
    };
    std::vector<Member> members;
    std::size_t count = 0;  // members[0..count) belong to the current path
    std::string note;       // what the archive's own record says of the walk
    std::vector<std::size_t> latest;  // scratch: the latest record at each depth
    uint32_t status = FIInsideNotArchive;
};

// What the members add to the summary's counts.
struct InsideCounts {
    std::vector<uint16_t> ids;  // one per identified member
    uint64_t errors = 0, mismatches = 0;
};

// Parses one of the -z options (c as parseOptions's getopt_long gives it);
// 0 when it was one, -1 when c is no -z option, 2 after a usage error.
int parseInsideOption(int c, const char* value, Options& o);

// Walks the archive open at fd (name: its last path component), after the
// archive's own answer it; into records, and what the archive's own record
// is to say of the walk into it.note. Nothing when the answer is no archive
// a walk opens.
void walkInside(int fd, const char* name, Item& it, const Options& o, InsideRecords& records);

// The same over an open handle (standard input's bytes in memory), which it
// leaves open.
void walkInside(IOHandle* h, Item& it, const Options& o, InsideRecords& records);

// Appends the members' lines after the archive's (path: the archive's path as
// shown), and adds them to counts.
void formatInside(std::string_view path, const InsideRecords& records, const Options& o, Formatter& fmt,
                  std::string& out, std::string& err, InsideCounts& counts, Kept* kept = nullptr);

}  // namespace tool

#endif
