// The whole tool, threads and memory, on a list of about 2,000 regular files
// of mixed kinds (about two thirds text) drawn from /usr/share and /usr/lib
// with a fixed random start value (the sample key below), so every run on the
// same machine draws the same list. The list is written first, then:
//   tool     tavfi -j1 --files-from LIST against `file -b -f LIST` and against
//            bench_floor (the system calls that any identification must
//            make); also the library alone, in this process, for what the
//            tool adds; files per second and the ratios
//   threads  the list ten times over with -j 1, 2, 4 and N (the cores):
//            files per second and the speed-up over -j1
//   peak     peak resident memory of tavfi over the list, over the list ten
//            times over, and with 8 GiB sparse files added
//   hash     tavfi --hash sha256 over the list against sha256sum over the
//            same files, at -j1 and with one thread per core: seconds, MB/s
//            and the ratios (goal: within 1.2x of sha256sum at -j1, faster
//            with -j)
// Every figure is a median of interleaved runs on a warm cache. --only list
// draws and writes the list and runs nothing.
// With --modern LIST, the tool figures again on that list (modern files
// written by real tools, bench/modern).
//   cold     on a cold cache (the list's files dropped from the page cache
//            before each run): bench_floor, bench_floor --ahead 64, tavfi
//            -j1 and -jN, with and without --read-ahead, and bench_floor
//            --uring 64 (the floor's calls through io_uring)
// Usage: bench_tool [--list OUT] [--modern LIST] [--rounds N] [--only tool|threads|peak|hash|cold|list]...
//                   [--tavfi PATH] [--file PATH] [--floor PATH] [--tmp DIR] [--sha256sum PATH]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common.h"

namespace {

// The sample key: the random start value of the draw.
constexpr uint64_t kSampleKey = 20261222;
// The quotas of kQuota add up to this number (1334 + 220 + 150 + 150 + 80 + 66 = 2000). drawList
// relies on that: a full list then means that each quota is met, so change both together.
constexpr std::size_t kListSize = 2000;
// The value also names the repeated list's file: LIST.x10.
constexpr unsigned kRepeat = 10;  // the threads and memory lists: the list this many times

// --- the draw -------------------------------------------------------------------------------

enum Kind { Text, Elf, Image, Archive, Font, Other, KindCount };
// Indexed by Kind, as kQuota is, so the three must keep the same order. KindCount sizes both
// arrays and is also what classify returns for a file it cannot use.
const char* const kKindNames[KindCount] = {"text", "executable", "image", "archive", "font",
                                           "other binary"};
// About two thirds text; the rest split between the binary kinds.
constexpr std::size_t kQuota[KindCount] = {1334, 220, 150, 150, 80, 66};

// Compares at offset `at` and gives false when the buffer is too short: "ustar" at 257 needs n >=
// 262. The length comes from strlen, so a signature with a zero byte cannot be passed here;
// classify tests those byte by byte.
bool startsWith(const uint8_t* p, std::size_t n, const char* s, std::size_t at = 0) {
    const std::size_t k = std::strlen(s);
    return n >= at + k && std::memcmp(p + at, s, k) == 0;
}

// Judges a file by its first 1024 bytes at most. The signature tests run first and the first match
// wins; what is left is split into text and other by its control bytes. KindCount means that the
// file could not be opened or read, or is empty, and drawList then skips it.
Kind classify(const std::string& path) {
    uint8_t head[1024];
    // With O_NONBLOCK the open does not wait for a writer should the path name a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return KindCount;
    const ssize_t got = read(fd, head, sizeof head);
    close(fd);
    if (got <= 0) return KindCount;
    const auto n = static_cast<std::size_t>(got);
    // The literal is split because a hex escape takes every hex digit that follows it, and E is
    // one: unsplit, the escape would run into the name. "\xfd" "7zXZ" and "\x01" "fcp" below are
    // split in the same way.
    if (startsWith(head, n, "\x7f" "ELF")) return Elf;
    // The last test, for the icon and cursor header (0 0 1 0 or 0 0 2 0), is spelled out because
    // its first byte is zero. A RIFF file counts as an image whatever form it holds.
    if (startsWith(head, n, "\x89PNG") || startsWith(head, n, "\xff\xd8\xff") ||
        startsWith(head, n, "GIF8") || startsWith(head, n, "II*") || startsWith(head, n, "MM") ||
        startsWith(head, n, "BM") || startsWith(head, n, "RIFF") ||
        (n > 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0))
        return Image;
    // A tar archive has its mark at offset 257 rather than at the start; a file of fewer than 262
    // bytes fails that test without being read past its end.
    if (startsWith(head, n, "PK\x03\x04") || startsWith(head, n, "\x1f\x8b") ||
        startsWith(head, n, "BZh") || startsWith(head, n, "\xfd" "7zXZ") ||
        startsWith(head, n, "\x28\xb5\x2f\xfd") || startsWith(head, n, "!<arch>") ||
        startsWith(head, n, "ustar", 257) || startsWith(head, n, "\x1f\x9d"))
        return Archive;
    // The TrueType version 0 1 0 0 differs from the icon header above in its second byte, so the
    // order of these two tests does not matter.
    if ((n > 4 && head[0] == 0 && head[1] == 1 && head[2] == 0 && head[3] == 0) ||
        startsWith(head, n, "OTTO") || startsWith(head, n, "true") || startsWith(head, n, "ttcf") ||
        startsWith(head, n, "wOFF") || startsWith(head, n, "wOF2") ||
        startsWith(head, n, "\x01" "fcp") || startsWith(head, n, "\x80\x01"))
        return Font;
    // Counts control bytes that plain text rarely holds. Tab, line feed, carriage return, form
    // feed and escape are allowed, and bytes from 0x80 up are not counted, so UTF-8 and Latin-1
    // files stay text.
    std::size_t odd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t c = head[i];
        // A single zero byte settles it, which also sends UTF-16 text with ASCII letters to Other.
        if (c == 0) return Other;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) ++odd;
    }
    // At most 2 % odd bytes: in a full buffer of 1024, 20 pass (20 * 50 = 1000) and 21 do not
    // (1050). In a file under 50 bytes a single one is too many.
    return odd * 50 <= n ? Text : Other;
}

// Appends to `out`, so that calls for several folders build one list.
void walk(const std::string& dir, std::vector<std::string>& out) {
    // Regular files only, symbolic links not followed; unreadable folders skipped.
    std::vector<std::string> found = bench::filesUnder(dir);
    for (std::string& p : found) {
        struct stat st;
        // lstat looks at the link itself, so a symbolic link fails S_ISREG. Empty files are left
        // out here, and access drops those this user may not read.
        if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            access(p.c_str(), R_OK) == 0)
            out.push_back(std::move(p));
    }
}

// Draws by quota from a shuffled list of all candidates: each path in turn is classified and taken
// while its kind has room. `counts` receives the number taken of each kind. The result can be
// shorter than kListSize on a machine with few files, and is empty when nothing was found.
std::vector<std::string> drawList(std::size_t counts[KindCount]) {
    std::vector<std::string> all;
    walk("/usr/share", all);
    walk("/usr/lib", all);
    // The shuffle repeats only from a fixed starting order, so the paths are sorted first,
    // whatever order the folders were read in.
    std::sort(all.begin(), all.end());
    bench::Random rng(kSampleKey);
    // A Fisher-Yates shuffle from the back: position i - 1 is swapped with one of the first i.
    // Lists of zero or one path skip the loop, which matters because i is unsigned.
    for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.below(i)]);

    std::vector<std::string> picked;
    std::vector<std::string> spare;  // binaries beyond their kind's quota
    // The caller hands over an uninitialised array.
    std::fill(counts, counts + KindCount, 0);
    std::size_t filled = 0;
    // Files are opened one at a time in shuffled order, and the loop stops as soon as the quotas
    // are met, so usually not every candidate has to be read.
    for (const std::string& p : all) {
        const Kind k = classify(p);
        if (k == KindCount) continue;
        if (counts[k] < kQuota[k]) {
            ++counts[k];
            picked.push_back(p);
            // `filled` counts quota places alone, so reaching kListSize means that no kind has
            // room left.
            if (++filled == kListSize) break;
        } else if (k != Text && spare.size() < kListSize) {
            // Surplus text is dropped rather than kept, which holds text at 1334 files or fewer
            // even when other kinds fall short.
            spare.push_back(p);
        }
    }
    // A kind that is rare on this machine leaves room for other binaries.
    for (std::size_t i = 0; picked.size() < kListSize && i < spare.size(); ++i) {
        // If, say, fonts give 30 files instead of 80 and the other quotas are full, the first 50
        // spares fill the gap.
        picked.push_back(spare[i]);
        // A spare is counted under Other whatever its own kind, so the printed counts still add up
        // to the length of the list, and "other binary" can exceed its quota of 66.
        ++counts[Other];
    }
    return picked;
}

// One path per line, the whole list `times` over in the same order. The text is built in memory
// and written at once.
bool writeList(const std::string& path, const std::vector<std::string>& paths, unsigned times) {
    std::string text;
    for (unsigned t = 0; t < times; ++t)
        for (const std::string& p : paths) text += p + "\n";
    return bench::writeFile(path, text);
}

// --- running a command ---------------------------------------------------------------------

struct RunResult {
    // From just before fork until the child has been reaped, so process start and exit are part of
    // the time.
    double wallNs = 0;
    long maxRssKiB = 0;
    // The exit code, or 128 plus the signal number; -1 until run has filled it in.
    int status = -1;
};

// Runs a program to its end with its output thrown away. args[0] must be a path, because execv
// does not search PATH.
RunResult run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which live until run returns. The array is
    // built before fork, so the child has nothing to allocate.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult r;
    const uint64_t t0 = bench::nowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        // Output goes to /dev/null, so the speed of a terminal does not enter the time.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only if execv failed; 127 is the shell's code for a command not found. _exit
        // leaves alone the stdio buffers copied from the parent, which exit would flush a second
        // time.
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    // wait4 returns the resource usage of this one child, where getrusage would give the sum or
    // maximum over all children waited for.
    wait4(pid, &status, 0, &ru);
    r.wallNs = static_cast<double>(bench::nowNs() - t0);
    r.maxRssKiB = ru.ru_maxrss;
    // A child killed by signal 9 gives 137, so a crash is nonzero too and shows in the status
    // checks of the callers.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Runs a command through the shell and returns both of its output streams. Arguments are put in
// single quotes, so spaces are kept, but they must hold no single quote themselves. If popen fails
// the result is empty, which main reads as a tool without optional features.
std::string capture(const std::vector<std::string>& args) {
    std::string cmd;
    for (const std::string& a : args) cmd += "'" + a + "' ";
    cmd += "2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A command line for tavfi over a list: --files-from when the tool has it,
// otherwise the paths themselves.
struct Tool {
    std::string path;
    // main sets this and `jobs` from the tool's help text.
    bool filesFrom = false;
    bool jobs = false;
    // The program's path comes first and the options follow, so callers can add one at begin() +
    // 1. With both features: PATH -b -j1 -q --files-from=LIST. `list` and `paths` with `times`
    // must describe the same files, as only one of them is used.
    std::vector<std::string> command(const std::string& list, unsigned j,
                                     const std::vector<std::string>& paths, unsigned times) const {
        std::vector<std::string> c{path, "-b"};
        // Without the feature j is silently dropped; the callers leave out their multi-thread
        // measurements in that case or accept a single-thread run.
        if (jobs) c.push_back("-j" + std::to_string(j));
        c.push_back("-q");
        if (filesFrom) {
            c.push_back("--files-from=" + list);
        } else {
            // Every path becomes an argument, so the system's limit on the length of a command
            // line applies.
            for (unsigned t = 0; t < times; ++t) c.insert(c.end(), paths.begin(), paths.end());
        }
        return c;
    }
};

// In this process, the library alone: FIIdFile (or FIIdFileBest, both
// layers) on every path, on `threads` threads.
double libraryLoopNs(const std::vector<std::string>& paths, unsigned times, unsigned threads, bool best = false) {
    // The threads share one counter and each takes the next index, so a thread that meets slow
    // files simply takes fewer of them.
    std::atomic<std::size_t> next{0};
    const std::size_t total = paths.size() * times;
    // Collects the answers so that the compiler cannot treat the ids as unused. The sum may wrap,
    // which is harmless for unsigned.
    std::atomic<unsigned> sink{0};
    const uint64_t t0 = bench::nowNs();
    auto work = [&] {
        unsigned local = 0;
        // fetch_add hands out each index once; relaxed order is enough because the threads share
        // nothing else that changes in the loop. With 2000 paths, index 2003 is path 3 of the
        // second pass. An empty list gives total 0, so the modulo by zero is not reached.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
            uint16_t id = 0;
            if (best) {
                FIAnswer a{};
                FIIdFileBest(IOSpecPath, paths[i % paths.size()].c_str(), &a);
                id = a.id;
            } else {
                FIIdFile(IOSpecPath, paths[i % paths.size()].c_str(), 0, &id);
            }
            local += id;
        }
        // Added once per thread, so that the threads do not contend for `sink` on every file.
        sink += local;
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works as well: with threads = 1 none is created.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // All threads are joined before the clock is read, so their creation and end are part of the
    // time.
    for (std::thread& t : pool) t.join();
    return static_cast<double>(bench::nowNs() - t0);
}

// In this process, the floor's system calls on every path, on `threads` threads.
double floorLoopNs(const std::vector<std::string>& paths, unsigned times, unsigned threads) {
    // Work is shared out as in libraryLoopNs, so that the two times differ by what is done per
    // file and not by how it is divided.
    std::atomic<std::size_t> next{0};
    const std::size_t total = paths.size() * times;
    std::atomic<unsigned> sink{0};
    const uint64_t t0 = bench::nowNs();
    auto work = [&] {
        uint8_t head[2048], tail[4];
        unsigned local = 0;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
            const int fd = open(paths[i % paths.size()].c_str(), O_RDONLY | O_CLOEXEC);
            // A file that cannot be opened costs its open call and is passed over.
            if (fd < 0) continue;
            if (read(fd, head, sizeof head) > 0) local += head[0];
            // Four bytes from six before the end. In a file of fewer than six bytes the seek fails
            // and the second read is not made.
            if (lseek(fd, -6, SEEK_END) >= 0 && read(fd, tail, sizeof tail) == 4) local += tail[0];
            close(fd);
        }
        sink += local;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return static_cast<double>(bench::nowNs() - t0);
}

std::string loadAverage() {
    std::string s;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char buf[128] = "";
        if (std::fgets(buf, sizeof buf, f) != nullptr) s = buf;
        std::fclose(f);
    }
    // Cuts at the third space: "0.42 0.35 0.30 1/234 5678" becomes "0.42 0.35 0.30". If the file
    // could not be read, s is empty: each npos + 1 wraps to 0, the last search finds nothing, and
    // s is returned as it is.
    const std::size_t cut = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
    return cut != std::string::npos ? s.substr(0, cut) : s;
}

// Peak resident memory (KiB) of a command, run through bench_floor --peak.
long peakKiB(const std::string& floorPath, const std::string& out, const std::vector<std::string>& command) {
    // bench_floor starts the command and writes the figure to `out`. On Linux ru_maxrss carries
    // over exec, so a child forked straight from this process, which holds the whole list, could
    // report this process's size instead of its own.
    std::vector<std::string> c{floorPath, "--peak", out};
    c.insert(c.end(), command.begin(), command.end());
    // Zero stands for "no figure", here and when the file holds no number; the caller's maximum
    // then passes over it.
    if (run(c).status != 0) return 0;
    long kib = 0;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &kib) != 1) kib = 0;
        std::fclose(f);
    }
    unlink(out.c_str());
    return kib;
}

std::string makeTemp(const std::string& base) {
    std::string dir = base + "/tavfi-bench-XXXXXX";
    // mkdtemp replaces the six X in place, hence the writable data(). An empty string means
    // failure; otherwise the caller has to remove the folder.
    if (mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// An 8 GiB sparse file: `head` at offset 0, nothing else written.
bool makeSparse(const std::string& path, const std::string& head) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // An empty head writes 0 bytes and returns 0, which equals its size, so it counts as success.
    bool ok = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    // The constant is an off_t before the shift because 8 << 30 (8589934592) does not fit in an
    // int. Growing the file this way leaves a hole that reads as zeros and takes up hardly any
    // disk space.
    ok = ok && ftruncate(fd, off_t{8} << 30) == 0;
    close(fd);
    return ok;
}

// Files per second: 2000 files in 4,000,000 ns give 500,000. A time of zero gives 0 instead of a
// division by zero.
double rate(std::size_t files, double ns) { return ns > 0 ? static_cast<double>(files) * 1e9 / ns : 0; }

}  // namespace

// Reads the options, asks the tool's help what it supports, draws and writes the list, then runs
// the wanted sections one after the other. Each section prints its table and leaves one line in
// `summary`, and these lines are repeated together at the end.
int main(int argc, char** argv) {
    std::string listPath = "bench-list.txt", tmpBase = "/tmp", modernPath;
    std::string filePath = "/usr/bin/file";
    std::string sha256sumPath = "/usr/bin/sha256sum";
    Tool tool{TAVFI_TOOL};
    std::string floorPath = TAVFI_FLOOR;
    unsigned rounds = 5;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails every test below and ends in the usage
        // message.
        const bool more = i + 1 < argc;
        if (a == "--list" && more) listPath = argv[++i];
        else if (a == "--modern" && more) modernPath = argv[++i];
        else if (a == "--rounds" && more) rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--only" && more) only.insert(argv[++i]);
        else if (a == "--tavfi" && more) tool.path = argv[++i];
        else if (a == "--file" && more) filePath = argv[++i];
        else if (a == "--floor" && more) floorPath = argv[++i];
        else if (a == "--tmp" && more) tmpBase = argv[++i];
        else if (a == "--sha256sum" && more) sha256sumPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_tool [--list OUT] [--modern LIST] [--rounds N] "
                                 "[--only tool|threads|peak|hash|cold|list]... [--tavfi PATH] [--file PATH] [--floor PATH] "
                                 "[--tmp DIR] [--sha256sum PATH]\n");
            return 2;
        }
    }
    // No --only means every section. "--only list" puts a name into the set that no section asks
    // for, so nothing runs after the list is written.
    auto wanted = [&](const char* s) { return only.empty() || only.count(s) != 0; };

    const std::string help = capture({tool.path, "--help"});
    tool.filesFrom = help.find("--files-from") != std::string::npos;
    // The help is searched for the long name, while Tool::command passes the short form -jN.
    tool.jobs = help.find("--jobs") != std::string::npos;
    if (!tool.filesFrom)
        std::printf("note: %s has no --files-from yet: the paths are passed as arguments\n",
                    tool.path.c_str());
    if (!tool.jobs) std::printf("note: %s has no -j yet: threads are not measured\n", tool.path.c_str());

    std::size_t counts[KindCount];
    const uint64_t d0 = bench::nowNs();
    const std::vector<std::string> paths = drawList(counts);
    // The later sections divide by the number of files, so an empty draw ends the program here.
    if (paths.empty() || !writeList(listPath, paths, 1)) {
        std::fprintf(stderr, "bench_tool: cannot draw or write the list %s\n", listPath.c_str());
        return 1;
    }
    const std::string repeated = listPath + ".x" + std::to_string(kRepeat);
    writeList(repeated, paths, kRepeat);
    std::printf("list %s: %zu files from /usr/share and /usr/lib, sample key %llu (drawn in %.1f s):",
                listPath.c_str(), paths.size(), static_cast<unsigned long long>(kSampleKey),
                static_cast<double>(bench::nowNs() - d0) / 1e9);
    for (int k = 0; k < KindCount; ++k) std::printf(" %zu %s%s", counts[k], kKindNames[k], k + 1 < KindCount ? "," : "\n");
    const std::size_t n = paths.size();
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> summary;
    // Reused by each section, which copies it into `summary` before the next one overwrites it.
    char line[512];

    // The tool on one list: floor, tavfi, the library (program, and both
    // layers), then file.
    auto measureTool = [&](const std::string& listFile, const std::vector<std::string>& ps, const char* title) {
        const std::size_t count = ps.size();
        // One warm-up round, then rounds of five turns of floor, tavfi and the
        // library one after the other (so that all of them meet the same load
        // on a shared machine), then file once.
        const std::vector<std::string> floorCmd{floorPath, listFile};
        const std::vector<std::string> tavfiCmd = tool.command(listFile, 1, ps, 1);
        std::vector<std::string> coreCmd = tavfiCmd;
        // Same command with --core right after the program's path, so that the two differ in
        // nothing else.
        coreCmd.insert(coreCmd.begin() + 1, "--core");
        const std::vector<std::string> fileCmd{filePath, "-b", "-f", listFile};
        // These runs are not recorded: they bring the files into the page cache, so that the first
        // timed command does not pay for the others.
        run(floorCmd), run(tavfiCmd), run(fileCmd);
        libraryLoopNs(ps, 1, 1);
        libraryLoopNs(ps, 1, 1, true);
        run(coreCmd);
        std::vector<double> floorNs, tavfiNs, coreNs, fileNs, libNs, bestNs;
        // Statuses are OR-ed over all runs: nonzero means that at least one run failed, but the
        // value is no longer a single exit code.
        int tavfiStatus = 0, fileStatus = 0, floorStatus = 0;
        for (unsigned r = 0; r < rounds; ++r) {
            // With the default of 5 rounds this gives 25 times each for the floor, tavfi, --core
            // and the library, and 5 for file.
            for (int k = 0; k < 5; ++k) {
                const RunResult f = run(floorCmd);
                floorNs.push_back(f.wallNs), floorStatus |= f.status;
                const RunResult t = run(tavfiCmd);
                tavfiNs.push_back(t.wallNs), tavfiStatus |= t.status;
                coreNs.push_back(run(coreCmd).wallNs);
                libNs.push_back(libraryLoopNs(ps, 1, 1));
                bestNs.push_back(libraryLoopNs(ps, 1, 1, true));
            }
            const RunResult f = run(fileCmd);
            fileNs.push_back(f.wallNs), fileStatus |= f.status;
        }
        // The median is taken over the times and then turned into a rate. 1e6 divided by a rate
        // gives the microseconds per file printed below: 500,000 files/s are 2.00 us.
        const double fl = rate(count, bench::median(floorNs)), tv = rate(count, bench::median(tavfiNs));
        const double fi = rate(count, bench::median(fileNs)), lib = rate(count, bench::median(libNs));
        const double best = rate(count, bench::median(bestNs));
        const double core = rate(count, bench::median(coreNs));
        std::printf("\nWhole tool%s, one thread, warm cache, %zu files, median of %u rounds (load average %s)\n", title, count,
                    rounds, loadAverage().c_str());
        std::printf("  floor   %-44s %9.0f files/s  (%.2f us a file)%s\n", "bench_floor LIST", fl, 1e6 / fl,
                    floorStatus != 0 ? "  [exit status not 0]" : "");
        std::printf("  tavfi   %-44s %9.0f files/s  (%.2f us a file)%s\n",
                    tool.filesFrom ? "tavfi -b -j1 -q --files-from=LIST" : "tavfi -b PATH...", tv, 1e6 / tv,
                    tavfiStatus != 0 ? "  [exit status not 0]" : "");
        std::printf("  core    %-44s %9.0f files/s  (%.2f us a file)\n", "tavfi --core -b -j1 -q --files-from=LIST", core,
                    1e6 / core);
        std::printf("  file    %-44s %9.0f files/s  (%.2f us a file)%s\n", "file -b -f LIST", fi, 1e6 / fi,
                    fileStatus != 0 ? "  [exit status not 0]" : "");
        std::printf("  library %-44s %9.0f files/s  (%.2f us a file)\n", "FIIdFile per path, in process", lib,
                    1e6 / lib);
        std::printf("  best    %-44s %9.0f files/s  (%.2f us a file)\n", "FIIdFileBest per path, in process", best,
                    1e6 / best);
        std::printf("  the tool adds %.2f us a file to the library's own cost; both layers add %.2f us\n",
                    1e6 / tv - 1e6 / lib, 1e6 / best - 1e6 / lib);
        // A ratio of times is the inverse ratio of the rates, hence fl / tv for tavfi/floor: with
        // the floor at 800,000 files/s and tavfi at 500,000 it is 1.60. For tavfi/file the
        // speed-up is meant, so tv stands on top.
        std::snprintf(line, sizeof line, "tool%s: tavfi %.0f files/s, file %.0f, floor %.0f: tavfi/file %.1fx (target >= 50x), "
                      "tavfi/floor time %.2f (target <= 2.0), --core/floor %.2f (target <= 1.7); library/floor time "
                      "%.2f, best/floor %.2f", title, tv, fi, fl, tv / fi, fl / tv, fl / core, fl / lib, fl / best);
        std::printf("%s\n", line);
        summary.emplace_back(line);
    };
    if (wanted("tool")) {
        measureTool(listPath, paths, "");
        if (!modernPath.empty()) {
            const std::vector<std::string> modern = bench::readList(modernPath);
            if (!modern.empty()) measureTool(modernPath, modern, " (modern files)");
        }
    }

    if (wanted("threads") && tool.jobs) {
        // The first entry must stay 1, since index 0 is the base of every speed-up. On a machine
        // with four cores or fewer the last entry is 4, and the summary's N is then 4 rather than
        // the number of cores.
        std::vector<unsigned> js{1, 2, 4};
        if (cores > 4) js.push_back(cores);
        const std::size_t total = n * kRepeat;
        std::vector<std::vector<double>> ns(js.size()), libNs(js.size()), floorNs(js.size());
        // One unrecorded run per thread count as a warm-up.
        for (std::size_t k = 0; k < js.size(); ++k) run(tool.command(repeated, js[k], paths, kRepeat));
        for (unsigned r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < js.size(); ++k) {
                ns[k].push_back(run(tool.command(repeated, js[k], paths, kRepeat)).wallNs);
                // The list in memory is gone through kRepeat times, the same work as the repeated
                // list file gives the tool.
                libNs[k].push_back(libraryLoopNs(paths, kRepeat, js[k]));
                floorNs[k].push_back(floorLoopNs(paths, kRepeat, js[k]));
            }
        std::printf("\nThreads, warm cache, the list %u times over (%zu paths), median of %u rounds (%u cores; "
                    "load average %s)\n", kRepeat, total, rounds, cores, loadAverage().c_str());
        std::printf("  (library: FIIdFile per path on N threads of this process; floor: bench_floor's system calls "
                    "on N threads of this process)\n");
        const double base = rate(total, bench::median(ns[0])), libBase = rate(total, bench::median(libNs[0]));
        const double floorBase = rate(total, bench::median(floorNs[0]));
        // These keep the values of the last turn of the loop, the largest thread count, for the
        // summary line.
        double last = 0, lastLib = 0, lastFloor = 0;
        for (std::size_t k = 0; k < js.size(); ++k) {
            const double v = rate(total, bench::median(ns[k])), l = rate(total, bench::median(libNs[k]));
            const double f = rate(total, bench::median(floorNs[k]));
            last = v / base, lastLib = l / libBase, lastFloor = f / floorBase;
            std::printf("  -j%-3u tavfi %8.0f files/s x%5.2f | library %8.0f files/s x%5.2f | floor %8.0f files/s x%5.2f\n",
                        js[k], v, last, l, lastLib, f, lastFloor);
        }
        // For example, a speed-up of 6.00 with -j8 prints as 0.75 x N, against a target of 0.7 x 8
        // = 5.6.
        std::snprintf(line, sizeof line, "threads: -j%u speed-up %.2f = %.2f x N (target >= 0.7 x N = %.1f); "
                      "on %u threads the library alone %.2f, the floor %.2f", js.back(), last, last / js.back(),
                      0.7 * js.back(), js.back(), lastLib, lastFloor);
        std::printf("%s\n", line);
        summary.emplace_back(line);
    }

    if (wanted("peak")) {
        const std::string dir = makeTemp(tmpBase);
        std::vector<std::string> big;
        if (!dir.empty()) {
            // Four beginnings: nothing at all, a ZIP end record's signature, plain text, and the
            // four bytes that the 1010 cases of bench_size start with.
            const char* heads[] = {"", "PK\x05\x06", "plain text at the start\n", "\x53\x04\x02\x01"};
            for (std::size_t k = 0; k < sizeof heads / sizeof heads[0]; ++k) {
                const std::string p = dir + "/sparse" + std::to_string(k) + ".bin";
                // A sparse file that could not be made is left out of the list.
                if (makeSparse(p, heads[k])) big.push_back(p);
            }
        }
        std::vector<std::string> withBig = paths;
        withBig.insert(withBig.end(), big.begin(), big.end());
        const std::string bigList = listPath + ".sparse";
        writeList(bigList, withBig, 1);
        struct Case {
            const char* what;
            std::string list;
            // Points to `paths` or `withBig`, both of which outlive the cases.
            const std::vector<std::string>* paths;
            unsigned times;
            unsigned j;
        };
        const std::string hundred = listPath + ".x100";
        writeList(hundred, paths, 100);
        // The single list comes first because `first`, the base of the growth ratio, is taken from
        // it.
        const Case cases[] = {{"the list", listPath, &paths, 1, 1},
                              {"the list 10 times over", repeated, &paths, kRepeat, 1},
                              {"the list 100 times over", hundred, &paths, 100, 1},
                              {"the list and four 8 GiB sparse files", bigList, &withBig, 1, 1},
                              {"the list 10 times over, -jN", repeated, &paths, kRepeat, cores}};
        std::printf("\nMemory: peak resident memory of tavfi (ru_maxrss through bench_floor --peak, the most of 3 runs)\n");
        long peak = 0, first = 0, hundredfold = 0;
        for (const Case& c : cases) {
            if (c.j != 1 && !tool.jobs) continue;
            // Without --files-from just the cases with no more paths than the single list are run.
            if (!tool.filesFrom && c.paths->size() * c.times > n) continue;  // too long for a command line
            long rss = 0;
            // The largest of three runs is kept and not the median, because a peak is an upper
            // bound.
            for (unsigned r = 0; r < 3; ++r)
                rss = std::max(rss, peakKiB(floorPath, listPath + ".peak", tool.command(c.list, c.j, *c.paths, c.times)));
            std::printf("  %-44s %6zu paths, -j%-3u %8.2f MiB\n", c.what, c.paths->size() * c.times, c.j,
                        static_cast<double>(rss) / 1024);
            // Takes the first figure that is not zero, so a failed measurement does not become the
            // base.
            if (first == 0) first = rss;
            if (c.list == hundred) hundredfold = rss;
            peak = std::max(peak, rss);
        }
        // The files go first, since rmdir removes empty folders only.
        for (const std::string& p : big) unlink(p.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
        unlink(hundred.c_str());
        // A ratio near 1 shows that memory does not grow with the length of the list. It prints as
        // 0.00 when either figure is missing.
        std::snprintf(line, sizeof line, "memory: peak resident %.2f MiB (target < 16 MiB); the list 100 times over / once: %.2f",
                      static_cast<double>(peak) / 1024,
                      first > 0 && hundredfold > 0 ? static_cast<double>(hundredfold) / static_cast<double>(first) : 0.0);
        std::printf("%s\n", line);
        summary.emplace_back(line);
    }

    if (wanted("hash") && help.find("--hash") != std::string::npos) {
        // Interleaved: sha256sum, tavfi -j1, tavfi -jN, round after round,
        // after one warm-up of each; the same files, read from a warm cache.
        uint64_t bytes = 0;
        // The total size serves for the MB/s figures; a file that has vanished since the draw adds
        // nothing.
        for (const std::string& p : paths) {
            struct stat st;
            if (stat(p.c_str(), &st) == 0) bytes += static_cast<uint64_t>(st.st_size);
        }
        std::vector<std::string> sumCmd{sha256sumPath};
        sumCmd.insert(sumCmd.end(), paths.begin(), paths.end());
        auto hashCmd = [&](unsigned j) {
            std::vector<std::string> c = tool.command(listPath, j, paths, 1);
            c.insert(c.begin() + 1, "--hash=sha256");
            return c;
        };
        // `plain` is the same run without digests, to show how much of the -j1 time is
        // identification.
        const std::vector<std::string> one = hashCmd(1), all = hashCmd(cores), plain = tool.command(listPath, 1, paths, 1);
        run(sumCmd), run(one), run(all), run(plain);
        std::vector<double> sumNs, oneNs, allNs, plainNs;
        int status = 0;
        // Twice the rounds of the other sections: 10 by default.
        for (unsigned r = 0; r < rounds * 2; ++r) {
            RunResult x = run(sumCmd);
            sumNs.push_back(x.wallNs), status |= x.status;
            x = run(one);
            oneNs.push_back(x.wallNs), status |= x.status;
            x = run(all);
            allNs.push_back(x.wallNs), status |= x.status;
            plainNs.push_back(run(plain).wallNs);
        }
        const double sum = bench::median(sumNs), j1 = bench::median(oneNs), jn = bench::median(allNs);
        // Megabytes of 10^6 bytes. mb * 1e9 / ns is then MB/s: 500 MB in 2e9 ns are 250.
        const double mb = static_cast<double>(bytes) / 1e6;
        std::printf("\nDigests, warm cache, %zu files, %.1f MB, median of %u rounds (load average %s)\n", n, mb,
                    rounds * 2, loadAverage().c_str());
        std::printf("  sha256sum %-42s %8.3f s  %8.0f MB/s%s\n", "PATH...", sum / 1e9, mb * 1e9 / sum,
                    status != 0 ? "  [exit status not 0]" : "");
        std::printf("  tavfi     %-42s %8.3f s  %8.0f MB/s\n", "--hash=sha256 -b -j1 -q --files-from=LIST", j1 / 1e9,
                    mb * 1e9 / j1);
        char name[64];
        std::snprintf(name, sizeof name, "--hash=sha256 -b -j%u -q --files-from=LIST", cores);
        std::printf("  tavfi     %-42s %8.3f s  %8.0f MB/s\n", name, jn / 1e9, mb * 1e9 / jn);
        std::printf("  tavfi     %-42s %8.3f s  (identification alone, for comparison)\n", "-b -j1 -q --files-from=LIST",
                    bench::median(plainNs) / 1e9);
        // Both ratios have sha256sum's time below the line, so a value under 1 means that tavfi
        // was faster.
        std::snprintf(line, sizeof line, "hash: tavfi --hash sha256 -j1 %.3f s, sha256sum %.3f s: %.2fx its time "
                      "(target <= 1.2); -j%u %.3f s: %.2fx its time (target < 1)", j1 / 1e9, sum / 1e9, j1 / sum,
                      cores, jn / 1e9, jn / sum);
        std::printf("%s\n", line);
        summary.emplace_back(line);
    }

    if (wanted("cold")) {
        // Each run starts with the list's files dropped from the page cache
        // (posix_fadvise DONTNEED; their inodes stay cached). Interleaved.
        auto drop = [&] {
            for (const std::string& p : paths) {
                const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd < 0) continue;
                // Offset 0 with length 0 covers the whole file. The call needs no special rights
                // on a file that can be opened, unlike dropping the system's whole cache.
                posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                close(fd);
            }
        };
        std::vector<std::string> ahead{floorPath, "--ahead", "64", listPath};
        std::vector<std::string> one = tool.command(listPath, 1, paths, 1), all = tool.command(listPath, cores, paths, 1);
        // Copies, so that the commands without --read-ahead stay as they are.
        std::vector<std::string> oneRa = one, allRa = all;
        oneRa.insert(oneRa.begin() + 1, "--read-ahead");
        allRa.insert(allRa.begin() + 1, "--read-ahead");
        struct Cold {
            const char* what;
            std::vector<std::string> cmd;
            std::vector<double> ns;
        };
        // The summary below picks its figures by position: 0 is the floor, 1 the floor read ahead,
        // 2 and 3 tavfi -j1 without and with --read-ahead, 5 -jN with it, 6 io_uring. A new entry
        // belongs at the end, or the indexes must follow.
        std::vector<Cold> cs{{"bench_floor LIST", {floorPath, listPath}, {}},
                             {"bench_floor --ahead 64 LIST", ahead, {}},
                             {"tavfi -j1", one, {}},
                             {"tavfi -j1 --read-ahead", oneRa, {}},
                             {"tavfi -jN", all, {}},
                             {"tavfi -jN --read-ahead", allRa, {}},
                             {"bench_floor --uring 64 LIST", {floorPath, "--uring", "64", listPath}, {}}};
        // Fewer rounds than elsewhere, but at least two: 5 give 5 / 2 + 1 = 3, and 1 gives 2.
        for (unsigned r = 0; r < std::max(2u, rounds / 2 + 1); ++r)
            for (Cold& c : cs) {
                // Needed before every command, because each run fills the cache again for the
                // next. It stays out of the time, as run starts its own clock.
                drop();
                c.ns.push_back(run(c.cmd).wallNs);
            }
        std::printf("\nCold cache (the list's files dropped before each run), %zu files, median of %zu rounds "
                    "(load average %s)\n", n, cs[0].ns.size(), loadAverage().c_str());
        for (const Cold& c : cs)
            std::printf("  %-32s %8.1f ms  %5.2fx the floor's time\n", c.what, bench::median(c.ns) / 1e6,
                        bench::median(c.ns) / bench::median(cs[0].ns));
        // Every other cold figure is divided by this one, so values above 1 are slower than the
        // plain floor.
        const double fl = bench::median(cs[0].ns);
        std::snprintf(line, sizeof line, "cold: floor %.0f ms; tavfi -j1 %.2fx its time, -j1 --read-ahead %.2fx, -j%u "
                      "--read-ahead %.2fx; the floor read ahead %.2fx, through io_uring %.2fx", fl / 1e6,
                      bench::median(cs[2].ns) / fl, bench::median(cs[3].ns) / fl, cores, bench::median(cs[5].ns) / fl,
                      bench::median(cs[1].ns) / fl, bench::median(cs[6].ns) / fl);
        std::printf("%s\n", line);
        summary.emplace_back(line);
    }

    // Empty when no section ran, as with "--only list".
    if (!summary.empty()) {
        std::printf("\n");
        for (const std::string& s : summary) std::printf("%s\n", s.c_str());
    }
    // The targets are printed next to the figures and do not affect the exit status.
    return 0;
}
