// tavfi: tells which file format each file is in, from the file's own bytes.
//
// The tool is built on the public C API alone. options.* parses the command
// line, walk.* finds the paths, identify.* opens and identifies one path
// (descriptors.* and digests.* serve it), item.h is the work item,
// output.* formats the answers and pipeline.* runs the threads.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "identify.h"
#include "options.h"
#include "output.h"
#include "pipeline.h"
#include "walk.h"

namespace {

unsigned coreCount() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

int listIds(const tool::Options& o) {
    tool::Formatter f(o, false, false);
    std::string out;
    f.list(out);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tavfi: write error");
        return 1;
    }
    return 0;
}

// --members: the names of the members that the JSON (or CSV) form shows
// with these options, one a line, from the one member table.
int listMembers(const tool::Options& o) {
    std::string out;
    for (const std::string_view name : tool::Formatter(o, false, false).memberNames()) {
        out += name;
        out += '\n';
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tavfi: write error");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tool::Options o;
    if (const int status = tool::parseOptions(argc, argv, o); status >= 0) return status;
    if (o.list) return listIds(o);
    if (o.members) return listMembers(o);
    if (const int status = tool::openLists(o); status >= 0) return status;
    if (const int status = tool::openReport(o); status >= 0) return status;
    if (!tool::prepareDigests(o.hashes)) return 1;
    if (o.jobs == 0) o.jobs = coreCount();
    // The descriptors left: some for the walk's directories, two for each
    // thread (a file, and a spool file for a stream), three to spare. With
    // fewer than kLeanBelow the run goes lean: one thread, and a walk that
    // holds one directory only while it reads it. It needs one descriptor
    // for a file and, with -r, one for the directory being read.
    const unsigned left = tool::descriptorsLeft();
    const unsigned needed = o.recursive ? 2 : 1;
    if (left < needed) {
        struct rlimit rl {};
        getrlimit(RLIMIT_NOFILE, &rl);
        std::fprintf(stderr, "tavfi: %u file descriptors are free, the run needs %u: raise the limit (ulimit -n %llu)\n",
                     left, needed, static_cast<unsigned long long>(rl.rlim_cur + needed - left));
        return 2;
    }
    constexpr unsigned kLeanBelow = 8;
    const bool lean = left < kLeanBelow;
    const unsigned dirs = std::clamp(left / 4, 2u, 64u);
    const unsigned room = left > dirs + 3 ? left - dirs - 3 : 0;
    o.jobs = lean ? 1 : std::max(1u, std::min(o.jobs, room / 2));
    if (lean) o.readAhead = false;  // no descriptor to spare for it
    try {
        tool::Pipeline pipeline(o);
        tool::Walker walker(o, pipeline, dirs, lean);
        walker.run();
        const int status = pipeline.finish();
        return walker.listFailed() ? 2 : status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavfi: %s\n", e.what());
        return 1;
    }
}
