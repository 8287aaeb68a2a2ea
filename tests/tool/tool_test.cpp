// The tavfi tool, run as a separate process against a tree of files built
// for the purpose (copies of the bundled samples whose answers come from
// fixed signature entries, and small files of our own).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavfi/tavfi.h"

namespace {

// Ends in a slash, so a sample's name is appended directly.
const std::string kSamples = std::string(TAVFI_SOURCE_DIR) + "/samples/";

// What one run of the tool left behind. A status still at -1 means that the run was not started,
// since an exit status lies between 0 and 255.
struct Outcome {
    int status = -1;  // the exit status; 128 + signal when killed
    std::string out, err;
};

// The extended format that a file matches and whether it matched strongly
// (as CSV fields, ",," for none), which the records carry whichever rule
// decided.
std::string extendedOf(const std::string& path) {
    // A failed call and an extendedId of 0 both give a single comma, which makes two empty fields
    // once it stands between its neighbours. A strong match with identifier 10300 would give
    // "10300,true".
    FIAnswer a{};
    if (FIIdFileBest(IOSpecPath, path.c_str(), &a) != 0 || a.extendedId == 0) return ",";
    return std::to_string(a.extendedId) + (a.strong != 0 ? ",true" : ",false");
}

// Reads from the descriptor's current position to the end of the file, so a caller that has just
// had the file written must rewind it first. An interrupted read is repeated; another error ends
// the loop like the end of the file and returns what was read so far.
std::string readAll(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

// Reads in binary mode, so NUL bytes and line ends arrive unchanged. A file that cannot be opened
// gives an empty string and no error, so a caller that depends on the content has to check for
// that itself.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of this statement and the tool can be started on the file straight after.
void spit(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// What standard input is for a run.
struct Input {
    enum Kind { None, Pipe, File } kind = None;
    std::string data;  // Pipe: the bytes written to it; File: the path redirected
};

// What else a run may want: environment variables ("NAME=value") and a
// descriptor limit (RLIMIT_NOFILE, 0: as inherited).
struct Setting {
    std::vector<std::string> env;
    unsigned fdLimit = 0;
};

// Runs the tool in dir with args. Its output goes to files (no pipe can
// fill up); a watchdog alarm ends a run that blocks. Paths go straight to
// execv, never through a shell.
Outcome runTool(const std::string& dir, const std::vector<std::string>& args, const Input& in = {},
            int stdoutFd = -1, const Setting& setting = {}) {
    // These are writable arrays because mkstemp replaces the six X characters in place; the names
    // filled in are what the unlink calls below use.
    char outName[] = "/tmp/tavfi-tool-out-XXXXXX";
    char errName[] = "/tmp/tavfi-tool-err-XXXXXX";
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    // The names go at once while the descriptors stay open. The files live until the last
    // descriptor is closed, so nothing remains in /tmp even if the test program dies during the
    // run.
    unlink(outName);
    unlink(errName);
    int pipeFds[2] = {-1, -1};
    if (in.kind == Input::Pipe && pipe(pipeFds) != 0) return {};
    std::vector<char*> argv;
    // The argument vector holds pointers to writable characters, as execv's signature asks. They
    // point into this string and into the copies below, so neither may be changed or destroyed
    // before the fork.
    std::string tool = TAVFI_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    signal(SIGPIPE, SIG_IGN);  // a tool that stops reading its input ends a write, not the tests
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across execv, unlike a handler. Without this line the
        // tool would inherit the parent's SIG_IGN and see failing writes where it would normally
        // be ended by the signal.
        signal(SIGPIPE, SIG_DFL);
        // The child's own failures have statuses of their own: 126 for the directory, 125 for the
        // descriptor limit and 127 for execv. The tests here expect 0, 1 or 2 from the tool, so a
        // run that could not be set up shows as a wrong status.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // The default for Input::None: the tool finds its standard input at the end at once
        // instead of sharing the terminal of the tests.
        int stdinFd = open("/dev/null", O_RDONLY);
        if (in.kind == Input::Pipe) {
            stdinFd = pipeFds[0];
            // A pipe reports its end only when every copy of the write end is closed. A copy left
            // open in the tool itself would keep its standard input from ending.
            close(pipeFds[1]);
        } else if (in.kind == Input::File) {
            // Opened after the chdir, so a relative path would be taken from dir. The cases that
            // use File give a path under kSamples.
            stdinFd = open(in.data.c_str(), O_RDONLY);
        }
        dup2(stdinFd, 0);
        // With a stdoutFd of the caller's, the output goes there and Outcome::out stays empty; the
        // caller must collect it. Standard error is captured in either case.
        dup2(stdoutFd >= 0 ? stdoutFd : outFd, 1);
        dup2(errFd, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);  // the tool starts with 0, 1 and 2 alone
        // putenv keeps the pointer and does not copy the text. That works here because setting
        // lives on in the child until execv builds the new environment from it.
        for (const std::string& e : setting.env) putenv(const_cast<char*>(e.c_str()));
        // Set after the descriptors above 2 are closed. With a limit of 12 the tool can use
        // numbers 0 to 11, and 0 to 2 are taken, which leaves nine. The hard limit is lowered
        // along with the soft one, so an ordinary process cannot raise it again.
        if (setting.fdLimit != 0) {
            const rlimit rl{setting.fdLimit, setting.fdLimit};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(125);
        }
        alarm(60);  // a run that blocks ends with SIGALRM instead of hanging the tests
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test program, which would otherwise run or be written twice.
        _exit(127);
    }
    if (in.kind == Input::Pipe) {
        // The tool must hold the one remaining read end. If the parent kept its copy, a write
        // after the tool has gone could block on a full pipe instead of failing.
        close(pipeFds[0]);
        std::size_t done = 0;
        while (done < in.data.size()) {
            // All input is written before any output is read. This cannot deadlock, since the
            // tool's output goes to files and its writes do not wait for this process.
            const ssize_t n = write(pipeFds[1], in.data.data() + done, in.data.size() - done);
            if (n <= 0) break;  // the tool stopped reading (for example at its limit)
            done += static_cast<std::size_t>(n);
        }
        // Closing the write end is what tells the tool that its input is complete, so it has to
        // come before the wait below.
        close(pipeFds[1]);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    Outcome r;
    // A run ended by the watchdog shows as 142 on Linux, which is 128 plus 14 for SIGALRM, and so
    // differs from the statuses the tests expect.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    // The child wrote through duplicates of these descriptors, which share one file position with
    // them. That position now stands at the end of the output, so reading without the seek would
    // return nothing.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    r.out = readAll(outFd);
    r.err = readAll(errFd);
    close(outFd);
    close(errFd);
    return r;
}

// Splits at newlines and drops them. A final newline adds no empty entry, so "a\nb\n" gives two
// lines, while an empty line in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Shares one directory tree, under root, among all the tests of the suite. Tests add files of
// their own to it and most of these stay until the suite ends, so a new test has to choose names
// that no other test expects to be absent or different.
class TavfiTool : public ::testing::Test {
protected:
    static std::string root;

    static void copySample(const std::string& name, const std::string& to) {
        spit(root + "/" + to, slurp(kSamples + name));
    }
    static void mkdirs(const std::string& rel) { mkdir((root + "/" + rel).c_str(), 0755); }
    // The target is stored as given and resolved from the directory that holds the link: "sub" in
    // tree/link means tree/sub, not a directory beside tree. A failed ASSERT leaves this helper
    // alone, and the set-up that called it goes on.
    static void symlinkTo(const std::string& target, const std::string& rel) {
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + rel).c_str()), 0) << rel;
    }

    // Runs once before the first test of the suite and builds the files that the expected outputs
    // below name. Adding a file inside tree, loop or many changes the output of the walks over
    // them; one directly in root does not, because the tests do not walk root itself.
    static void SetUpTestSuite() {
        char dir[] = "/tmp/tavfi-tool-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        copySample("photo.gif", "photo.gif");
        copySample("archive.zip", "archive.zip");
        copySample("scan.tif", "scan.tif");
        copySample("notes.txt", "notes.txt");
        spit(root + "/empty", "");
        spit(root + "/pic.tga", "hello\n");  // answered by its extension alone (entry 115)
        // Four awkward names for the same GIF content: bytes that are not UTF-8, a comma with
        // quotes for CSV, a newline, and an escape sequence that a terminal would act on.
        copySample("photo.gif", "bad\xff\xfe.gif");
        copySample("photo.gif", "a,\"b\".gif");
        copySample("photo.gif", "new\nline.gif");
        copySample("photo.gif", "esc\x1b[31m.gif");
        symlinkTo("photo.gif", "link.gif");
        // The target does not exist, so the link itself is there while opening through it fails.
        symlinkTo("nowhere", "broken");
        // Nobody writes to this FIFO by default. An ordinary open for reading would wait for a
        // writer, which is why a run that opened it without being asked would end at the watchdog.
        ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);

        mkdirs("tree");
        mkdirs("tree/sub");
        copySample("photo.gif", "tree/a.gif");
        copySample("archive.zip", "tree/c.zip");
        copySample("scan.tif", "tree/sub/b.tif");
        // A second way to the files in tree/sub: a walk that follows links reports b.tif under
        // both tree/link and tree/sub, and one that does not reports it once.
        symlinkTo("sub", "tree/link");

        mkdirs("loop");
        copySample("photo.gif", "loop/x.gif");
        // Points to its own directory, so a walk that followed it blindly would descend into
        // loop/self/self and on.
        symlinkTo(".", "loop/self");

        mkdirs("dir.tga");  // an extension on the directory lends nothing to its files
        spit(root + "/dir.tga/readme", "hello\n");

        // Enough files for many batches and every thread.
        mkdirs("many");
        const char* kinds[] = {"photo.gif", "archive.zip", "scan.tif", "notes.txt"};
        // The three-digit numbers make name order equal to number order. The kind follows from i %
        // 4, which gives 150 files of each; the thread and summary tests rely on both.
        for (int i = 0; i < 600; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "many/f%03d", i);
            copySample(kinds[i % 4], name);
        }

        // Holds an empty line and a name that does not exist, so that one list shows both the
        // skipping of blanks and an error between good entries.
        spit(root + "/list.txt", "photo.gif\nscan.tif\n\nmissing\n");
        // The length has to be given, as the string would otherwise end at the first NUL. It is 12
        // bytes for the first name, 11 for the second and one NUL after each, 25 in all.
        spit(root + "/list0", std::string("new\nline.gif\0archive.zip\0", 25));
    }

    // The form of remove_all with an error code does not throw on a file system error, so a
    // leftover that cannot be deleted does not turn finished tests into failures.
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Starts the tool with root as its working directory, which is why the cases can use short
    // relative names and expect them unchanged in the output. Tests that need a terminal, a
    // descriptor limit, an environment or another directory call runTool directly.
    static Outcome run(const std::vector<std::string>& args, const Input& in = {}) {
        return runTool(root, args, in);
    }
};

std::string TavfiTool::root;

// One invocation and all that it should produce. Some tests make the run themselves and fill a
// Case just for check, which looks at what, out, err and status; args and in may then be empty.
struct Case {
    const char* what;
    std::vector<std::string> args;
    Input in;
    std::string out;
    std::string err;  // exact, or (starting with '~') a part of it
    int status;
};

// Compares the status, the output and the messages. An empty err requires an empty standard error,
// and "~only once" is satisfied by any message that contains "only once". The expectations do not
// stop the test, so one failing case leaves the others to run.
void check(const Case& c, const Outcome& r) {
    EXPECT_EQ(r.status, c.status) << c.what << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    if (!c.err.empty() && c.err[0] == '~')
        EXPECT_NE(r.err.find(c.err.substr(1)), std::string::npos) << c.what << "\nstderr: " << r.err;
    else
        EXPECT_EQ(r.err, c.err) << c.what;
}

const char kGif[] = "GIF image (1503)";
// The answer, then the number of the entry that matched, its steps and its result, as --explain
// prints it with --core.
const char kGifExplained[] = "GIF image (1503); entry 102: REWIND \"GIF8\" ONEOF 37 39 => 1503";

// Runs a table of command lines and compares their complete output. In this table status 0 means
// that every path was answered, 1 that at least one path failed while the others were still
// answered, and 2 that the command line or a list was refused before any answer. Answers go to
// standard output and messages to standard error, so the order between the two is not checked.
TEST_F(TavfiTool, InvocationsAndTheirOutput) {
    // The sample has 55 bytes, as the records below show. That puts it above the --stdin-limit of
    // 10 and below the one of 1K, so the same input serves for both sides of the limit.
    const std::string gif = slurp(kSamples + "photo.gif");
    // Where the expected text is long, it can be worked out by hand. In the JSON record for the
    // name with bytes FF and FE, each of them becomes the replacement character EF BF BD in
    // "path", and "path_hex" spells the real name: 62 61 64 for "bad", then ff fe, then 2e 67 69
    // 66 for ".gif". In CSV a field with a comma or a quote is quoted and its quotes are doubled.
    const Case cases[] = {
        {"plain answers in argument order",
         {"--core", "photo.gif", "archive.zip", "scan.tif", "notes.txt"}, {},
         "photo.gif: GIF image (1503)\narchive.zip: ZIP archive (1802)\n"
         "scan.tif: TIFF image (1501)\nnotes.txt: Unknown format (1999)\n", "", 0},
        {"brief", {"-b", "photo.gif", "scan.tif"}, {}, "GIF image (1503)\nTIFF image (1501)\n", "", 0},
        {"identifier only", {"--core", "--id", "photo.gif", "notes.txt"}, {}, "1503\n1999\n", "", 0},
        {"mime, with the fallback", {"--core", "--mime", "photo.gif", "notes.txt"}, {},
         "photo.gif: image/gif\nnotes.txt: application/octet-stream\n", "", 0},
        {"brief mime", {"--core", "--mime", "-b", "archive.zip", "scan.tif"}, {},
         "application/zip\nimage/tiff\n", "", 0},
        {"explain an entry and a miss", {"--core", "--explain", "photo.gif", "notes.txt"}, {},
         std::string("photo.gif: ") + kGifExplained + "\nnotes.txt: Unknown format (1999); no entry matched\n",
         "", 0},
        {"explain an extension entry", {"--core", "--explain", "-b", "pic.tga"}, {},
         "Image, extension TGA (1512); entry 115: EXT \"TGA\" => 1512\n", "", 0},
        {"the extension comes from the file's own name", {"--core", "--id", "dir.tga/readme"}, {}, "1999\n", "", 0},
        {"empty file", {"--core", "empty"}, {}, "empty: Unknown format (1999)\n", "", 0},
        {"non-UTF-8 name, byte for byte", {"bad\xff\xfe.gif"}, {},
         std::string("bad\xff\xfe.gif: ") + kGif + "\n", "", 0},
        {"newline in a name, byte for byte off a terminal", {"new\nline.gif"}, {},
         std::string("new\nline.gif: ") + kGif + "\n", "", 0},
        {"symbolic link to a file is followed", {"link.gif"}, {}, std::string("link.gif: ") + kGif + "\n", "", 0},

        {"missing file: an error line, the rest still answered", {"missing.gif", "photo.gif"}, {},
         std::string("photo.gif: ") + kGif + "\n", "tavfi: missing.gif: No such file or directory\n", 1},
        {"directory without -r", {"tree", "photo.gif"}, {}, std::string("photo.gif: ") + kGif + "\n",
         "tavfi: tree: Is a directory (-r walks it)\n", 1},
        {"broken symbolic link", {"broken"}, {}, "", "tavfi: broken: Broken symbolic link\n", 1},
        {"FIFO is reported, not opened", {"fifo", "photo.gif"}, {}, std::string("photo.gif: ") + kGif + "\n",
         "tavfi: fifo: FIFO (named pipe), not opened without --special\n", 1},
        {"character device is reported, not opened", {"/dev/null"}, {}, "",
         "tavfi: /dev/null: character device, not opened without --special\n", 1},
        {"--special reads a device", {"--core", "--special", "--id", "/dev/null"}, {}, "1999\n", "", 0},
        {"--special stops an endless device at the limit", {"--special", "--stdin-limit=64K", "/dev/zero"}, {},
         "", "tavfi: /dev/zero: Larger than the --stdin-limit of 64 KiB\n", 1},

        {"walk: sorted, symlinked directory skipped", {"--core", "-r", "tree"}, {},
         "tree/a.gif: GIF image (1503)\ntree/c.zip: ZIP archive (1802)\ntree/sub/b.tif: TIFF image (1501)\n",
         "", 0},
        {"walk with -L follows the link", {"--core", "-rL", "tree/"}, {},
         "tree/a.gif: GIF image (1503)\ntree/c.zip: ZIP archive (1802)\ntree/link/b.tif: TIFF image (1501)\n"
         "tree/sub/b.tif: TIFF image (1501)\n", "", 0},
        {"a named symlinked directory is walked", {"-r", "tree/link"}, {},
         "tree/link/b.tif: TIFF image (1501)\n", "", 0},
        {"walk without -L ignores a link to itself", {"-r", "loop"}, {}, std::string("loop/x.gif: ") + kGif + "\n",
         "", 0},
        {"walk with -L reports the loop", {"-r", "-L", "loop"}, {}, std::string("loop/x.gif: ") + kGif + "\n",
         "tavfi: loop/self: Directory loop, not walked again\n", 1},
        {"-r on a file is just the file", {"-r", "photo.gif"}, {}, std::string("photo.gif: ") + kGif + "\n", "", 0},

        {"standard input from a pipe", {"-"}, {Input::Pipe, gif}, std::string("-: ") + kGif + "\n", "", 0},
        {"standard input from a file", {"-b", "-"}, {Input::File, kSamples + "scan.tif"}, "TIFF image (1501)\n",
         "", 0},
        {"standard input beyond the limit", {"--stdin-limit=10", "-", "scan.tif"}, {Input::Pipe, gif},
         "scan.tif: TIFF image (1501)\n", "tavfi: -: Larger than the --stdin-limit of 10 bytes\n", 1},
        {"standard input within the limit", {"--stdin-limit=1K", "--id", "-"}, {Input::Pipe, gif}, "1503\n", "", 0},
        {"empty standard input", {"--core", "--id", "-"}, {Input::Pipe, ""}, "1999\n", "", 0},

        {"list file, blank lines skipped, in command-line order",
         {"--core", "archive.zip", "--files-from", "list.txt", "empty"},
         {}, "archive.zip: ZIP archive (1802)\nphoto.gif: GIF image (1503)\nscan.tif: TIFF image (1501)\n"
             "empty: Unknown format (1999)\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"NUL-separated list", {"--core", "-0", "--files-from=list0", "--id"}, {}, "1503\n1802\n", "", 0},
        {"list from standard input", {"--files-from=-", "-b"}, {Input::Pipe, "scan.tif\nphoto.gif"},
         std::string("TIFF image (1501)\n") + kGif + "\n", "", 0},
        {"a missing list is a usage error, before any answer", {"photo.gif", "--files-from=nolist"}, {}, "",
         "tavfi: --files-from nolist: No such file or directory\n", 2},
        {"a directory is no list", {"-f", "tree", "photo.gif"}, {}, "", "tavfi: --files-from tree: Is a directory\n", 2},
        {"list entries may be directories to walk", {"-r", "--files-from=-"}, {Input::Pipe, "tree/sub\n"},
         "tree/sub/b.tif: TIFF image (1501)\n", "", 0},

        {"json answer and failure, every member in every record", {"--core", "--json", "photo.gif", "missing", "notes.txt"}, {},
         "{\"path\":\"photo.gif\",\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\",\"entry\":102,"
         "\"detector\":null,\"warning\":null,\"error\":null}\n"
         "{\"path\":\"missing\",\"size\":null,\"id\":null,\"name\":null,\"mime\":null,\"entry\":null,\"detector\":null,"
         "\"warning\":null,\"error\":\"No such file or directory\"}\n"
         "{\"path\":\"notes.txt\",\"size\":29,\"id\":1999,\"name\":\"Unknown format\",\"mime\":null,\"entry\":null,"
         "\"detector\":null,\"warning\":null,\"error\":null}\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"json escapes and a non-UTF-8 path", {"--core", "--json", "bad\xff\xfe.gif", "new\nline.gif"}, {},
         "{\"path\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD.gif\",\"path_hex\":\"626164fffe2e676966\",\"size\":55,\"id\":1503,"
         "\"name\":\"GIF image\",\"mime\":\"image/gif\",\"entry\":102,\"detector\":null,\"warning\":null,\"error\":null}\n"
         "{\"path\":\"new\\nline.gif\",\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\",\"entry\":102,"
         "\"detector\":null,\"warning\":null,\"error\":null}\n",
         "", 0},
        {"json with --explain", {"--core", "--json", "--explain", "photo.gif"}, {},
         "{\"path\":\"photo.gif\",\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\",\"entry\":102,"
         "\"detector\":null,\"steps\":\"REWIND \\\"GIF8\\\" ONEOF 37 39 => 1503\",\"warning\":null,\"error\":null}\n",
         "", 0},
        {"csv with quoting and an error row", {"--core", "--csv", "a,\"b\".gif", "notes.txt", "missing"}, {},
         "path,size,id,name,mime,entry,detector,warning,error\n"
         "\"a,\"\"b\"\".gif\",55,1503,GIF image,image/gif,102,,,\n"
         "notes.txt,29,1999,Unknown format,,,,,\n"
         "missing,,,,,,,,No such file or directory\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"csv with --explain", {"--core", "--csv", "--explain", "photo.gif", "missing"}, {},
         "path,size,id,name,mime,entry,detector,steps,warning,error\n"
         "photo.gif,55,1503,GIF image,image/gif,102,,\"REWIND \"\"GIF8\"\" ONEOF 37 39 => 1503\",,\n"
         "missing,,,,,,,,,No such file or directory\n",
         "tavfi: missing: No such file or directory\n", 1},

        {"summary follows the answers", {"--summary", "-b", "photo.gif", "scan.tif", "link.gif", "missing"}, {},
         "GIF image (1503)\nTIFF image (1501)\nGIF image (1503)\n\n"
         "count    id  name\n"
         "    2  1503  GIF image\n"
         "    1  1501  TIFF image\n"
         "    3        identified\n"
         "    0        unknown (1999)\n"
         "    1        errors\n"
         "    0        extension mismatches\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"summary as the last json line", {"--core", "--summary", "--json", "scan.tif", "notes.txt"}, {},
         "{\"path\":\"scan.tif\",\"size\":1800,\"id\":1501,\"name\":\"TIFF image\",\"mime\":\"image/tiff\","
         "\"entry\":94,\"detector\":null,\"warning\":null,\"error\":null}\n"
         "{\"path\":\"notes.txt\",\"size\":29,\"id\":1999,\"name\":\"Unknown format\",\"mime\":null,"
         "\"entry\":null,\"detector\":null,\"warning\":null,\"error\":null}\n"
         "{\"summary\":{\"files\":2,\"identified\":1,\"unknown\":1,\"errors\":0,\"extension_mismatches\":0,"
         "\"counts\":[{\"id\":1501,\"name\":\"TIFF image\",\"count\":1},{\"id\":1999,\"name\":\"Unknown format\","
         "\"count\":1}]}}\n", "", 0},
        {"summary goes to stderr with csv", {"--summary", "--csv", "scan.tif"}, {},
         "path,size,id,name,mime,puid,version,rule,extended_id,strong,inner,parents,core_id,core_name,entry,"
         "detector,warning,error\n"
         "scan.tif,1800,1501,TIFF image,image/tiff,fmt/353,,program," + extendedOf(kSamples + "scan.tif") +
             ",,,1501,TIFF image,94,,,\n",
         "count    id  name\n    1  1501  TIFF image\n    1        identified\n    0        unknown (1999)\n"
         "    0        errors\n    0        extension mismatches\n", 0},

        {"--version", {"--version"}, {}, "tavfi 0.2.0\n", "", 0},
        {"no paths", {}, {}, "", "~no paths given", 2},
        {"unknown option", {"--bogus", "photo.gif"}, {}, "", "~unknown option --bogus", 2},
        {"unknown short option", {"-x", "photo.gif"}, {}, "", "~unknown option -x", 2},
        {"missing value", {"photo.gif", "-j"}, {}, "", "~option needs a value: -j", 2},
        {"two formats", {"--json", "--csv", "photo.gif"}, {}, "", "~choose one of", 2},
        {"--id and --mime", {"--id", "--mime", "photo.gif"}, {}, "", "~choose one of", 2},
        {"zero jobs: one per core", {"-j", "0", "photo.gif"}, {}, std::string("photo.gif: ") + kGif + "\n", "", 0},
        {"too many jobs", {"-j", "1025", "photo.gif"}, {}, "", "~--jobs wants a number from 0", 2},
        {"bad size", {"--stdin-limit=lots", "-"}, {}, "", "~--stdin-limit wants a size", 2},
        {"standard input twice", {"-", "--files-from=-"}, {}, "", "~only once", 2},
        {"--list takes no paths", {"--list", "photo.gif"}, {}, "", "~--list takes no paths", 2},
        {"--members takes no paths", {"--members", "photo.gif"}, {}, "", "~--members takes no paths", 2},
        {"--list and --members", {"--list", "--members"}, {}, "", "~choose one of --list and --members", 2},
        {"--members of the line form: the JSON members", {"--members", "--core"}, {},
         "path\nsize\nid\nname\nmime\nentry\ndetector\nwarning\nerror\n", "", 0},
        {"-- ends the options", {"-b", "--", "photo.gif"}, {}, std::string(kGif) + "\n", "", 0},
    };
    // Each case is a process of its own in the shared directory. The cases change no files, so
    // they can be reordered or removed singly.
    for (const Case& c : cases) check(c, run(c.args, c.in));
}

TEST_F(TavfiTool, PermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which can read any file: no permission to deny";
    const std::string secret = root + "/secret.gif";
    spit(secret, slurp(kSamples + "photo.gif"));
    // Mode 0 takes away the owner's right to read as well, which works for an ordinary user and
    // not for root; hence the skip above.
    ASSERT_EQ(chmod(secret.c_str(), 0), 0);
    // The readable file comes second on the command line, so its answer shows that the refusal of
    // the first did not end the run.
    check({"permission denied", {"secret.gif", "photo.gif"}, {}, std::string("photo.gif: ") + kGif + "\n",
           "tavfi: secret.gif: Permission denied\n", 1},
          run({"secret.gif", "photo.gif"}));
    mkdirs("closed");
    ASSERT_EQ(chmod((root + "/closed").c_str(), 0), 0);
    check({"unreadable directory in a walk", {}, {}, "", "tavfi: closed: Permission denied\n", 1},
          run({"-r", "closed"}));
    // Gives the directory its rights back. The clean-up at the end of the suite has to open it to
    // look for contents, and could not do so with mode 0.
    chmod((root + "/closed").c_str(), 0755);
}

// The tool and a writer have to meet at the FIFO. The main thread blocks in run until the tool
// ends, so a second thread plays the writer: it waits until the tool has opened the FIFO, pauses,
// writes the GIF and closes.
TEST_F(TavfiTool, SpecialOpensAFifoAndWaitsForItsWriter) {
    const std::string fifo = root + "/fifo";
    const std::string gif = slurp(kSamples + "photo.gif");
    // Tells the writer that the tool has ended. It is atomic because one thread sets it while the
    // other polls it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Non-blocking opens fail (ENXIO) until the tool has the FIFO open.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int fd = -1;
        while (fd < 0 && !done && std::chrono::steady_clock::now() < until) {
            // A blocking open would wait for a reader without end if the tool failed to open the
            // FIFO. This form returns at once, so the loop can also look at done and at the
            // 30-second limit.
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader waits for data
        // One write is enough: 55 bytes are below PIPE_BUF, which is at least 512, so the data
        // goes in whole or not at all.
        EXPECT_EQ(write(fd, gif.data(), gif.size()), static_cast<ssize_t>(gif.size()));
        // The tool reads until the end of the stream, which comes when the last writer closes.
        close(fd);
    });
    const Outcome r = run({"--special", "fifo"});
    // Has to precede the join. If the tool ended without opening the FIFO, the writer would
    // otherwise go on polling until its limit.
    done = true;
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("fifo: ") + kGif + "\n");
}

// Takes the output of a run with one job as the reference and compares runs with more jobs against
// it, then repeats the check with a long list in another order and with --unordered.
TEST_F(TavfiTool, ThreadsKeepTheInputOrder) {
    const Outcome one = run({"--core", "-r", "-j", "1", "many"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> expected = lines(one.out);
    // 600 files were made in many, so a line lost or doubled in the reference run shows here,
    // before the comparisons that depend on it.
    ASSERT_EQ(expected.size(), 600u);
    EXPECT_EQ(expected.front(), std::string("many/f000: ") + kGif);
    EXPECT_EQ(expected[2], "many/f002: TIFF image (1501)");
    // Follows from the zero-padded names and is needed again at the end, where the sorted
    // --unordered output is compared with this list.
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));

    // With 2, 8 and 64 jobs the files are likely to finish in differing orders; the output must
    // still be the same byte for byte.
    for (const char* jobs : {"2", "8", "64"}) {
        const Outcome many = run({"--core", "-r", "--jobs", jobs, "many"});
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(many.out, one.out) << "-j " << jobs;
    }
    // The same paths through a list, several times over, stay in list order.
    std::string list;
    // Writes the names from f599 down to f000, the reverse of the sorted order, three times over.
    // Adding 1000 and dropping the first digit pads the number: 7 becomes "1007" and then "007".
    for (int round = 0; round < 3; ++round)
        for (int i = 599; i >= 0; --i) list += "many/f" + std::to_string(1000 + i).substr(1) + "\n";
    const Outcome listed = run({"--core", "--files-from=-", "-j", "8", "--id"}, {Input::Pipe, list});
    ASSERT_EQ(listed.status, 0);
    const std::vector<std::string> ids = lines(listed.out);
    ASSERT_EQ(ids.size(), 1800u);
    for (int k = 0; k < 1800; ++k) {
        const int i = 599 - k % 600;
        const char* expect = i % 4 == 0 ? "1503" : i % 4 == 1 ? "1802" : i % 4 == 2 ? "1501" : "1999";
        ASSERT_EQ(ids[k], expect) << "line " << k;
    }
    // Unordered: the same lines, in any order.
    const Outcome loose = run({"--core", "-r", "-j", "8", "--unordered", "many"});
    std::vector<std::string> got = lines(loose.out);
    // Sorting removes the one difference that --unordered allows. A missing, repeated or garbled
    // line still makes the two lists differ.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST_F(TavfiTool, SummaryCountsMostFrequentFirst) {
    // The two extra paths are the errors of the summary: one does not exist and the other is a
    // FIFO, which is not opened without --special. They also make the status 1 although all 600
    // files are answered.
    const Outcome r = run({"--core", "-r", "--summary", "--id", "-j", "4", "many", "missing", "fifo"});
    EXPECT_EQ(r.status, 1);
    // The answers are bare identifiers with one newline each, so the first empty line is the one
    // between them and the table.
    const std::string table = r.out.substr(r.out.find("\n\n") + 2);
    // 150 of each; equal counts are listed in identifier order.
    EXPECT_EQ(table,
              "count    id  name\n"
              "  150  1501  TIFF image\n"
              "  150  1503  GIF image\n"
              "  150  1802  ZIP archive\n"
              "  150  1999  Unknown format\n"
              "  450        identified\n"
              "  150        unknown (1999)\n"
              "    2        errors\n"
              "    0        extension mismatches\n");
}

// Looks at a few known rows and at the number of rows, not at the whole list, so new identifiers
// can be added without a change here.
TEST_F(TavfiTool, ListsEveryIdentifier) {
    const Outcome plain = run({"--list"});
    ASSERT_EQ(plain.status, 0);
    const std::vector<std::string> rows = lines(plain.out);
    EXPECT_GT(rows.size(), 200u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "1503\tGIF image"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "1999\tUnknown format"), rows.end());

    const Outcome mime = run({"--list", "--mime"});
    const std::vector<std::string> mimeRows = lines(mime.out);
    // --mime adds a column and neither adds nor drops identifiers.
    EXPECT_EQ(mimeRows.size(), rows.size());
    EXPECT_NE(std::find(mimeRows.begin(), mimeRows.end(), "1501\tTIFF image\timage/tiff"), mimeRows.end());
    EXPECT_NE(std::find(mimeRows.begin(), mimeRows.end(), "1999\tUnknown format\tapplication/octet-stream"),
              mimeRows.end());

    const Outcome csv = run({"--list", "--csv"});
    // One row more than the plain list, for the line with the column names.
    EXPECT_EQ(lines(csv.out).size(), rows.size() + 1);
    EXPECT_EQ(lines(csv.out).front(), "id,name,mime");
}

// Gives the tool a pseudo-terminal as its standard output and reads what arrives at the other
// side. The same two kinds of name are printed unchanged when the output is a file.
TEST_F(TavfiTool, ControlCharactersAreEscapedOnATerminal) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process,
    // which would then receive signals from it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave side can be opened only after it has been granted and unlocked, in this order.
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // The slave is the tool's standard output, so r.out is empty and the text has to be fetched
    // from the master. That happens after the tool has ended, which works because two short lines
    // fit into the terminal's buffer; much more output would block the tool. The escape character
    // appears as \033 and the newline in the name as \012, their octal values.
    const Outcome r = runTool(root, {"esc\x1b[31m.gif", "new\nline.gif"}, {}, slave);
    // With the last slave descriptor closed, a read on the master returns what is buffered and
    // then fails instead of waiting. Left open, it would make the loop below hang.
    close(slave);
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    // The terminal turns each newline into CR LF.
    EXPECT_EQ(shown, std::string("esc\\033[31m.gif: ") + kGif + "\r\nnew\\012line.gif: " + kGif + "\r\n");
}

// Collects the long options from the help text and looks for each in the source of the manual
// page. An option that is in the manual alone is not noticed, as the comparison goes one way.
TEST_F(TavfiTool, HelpNamesEveryOptionTheManualDescribes) {
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    // rfind with position 0 can match at the start of the string only, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: tavfi", 0), 0u);
    const std::string manual = slurp(std::string(TAVFI_SOURCE_DIR) + "/man/tavfi.1");
    // slurp returns an empty string for a missing file; this reports that once instead of one
    // failure for each option.
    ASSERT_FALSE(manual.empty());
    // Every long option of the help text has its place in the manual page
    // (where a '-' is written "\-").
    std::size_t pos = 0;
    int options = 0;
    while ((pos = help.out.find("--", pos)) != std::string::npos) {
        std::size_t end = pos + 2;
        // Takes letters, digits and hyphens, so "--stdin-limit=SIZE" gives "stdin-limit" and stops
        // at the equals sign. The cast is needed because isalnum is undefined for negative values.
        while (end < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        std::string name = help.out.substr(pos + 2, end - pos - 2);
        // Moves past the whole name, so hyphens inside it are not searched again and each round
        // makes progress.
        pos = end;
        // A bare "--", which ends the options on the command line, has no name to look up.
        if (name.empty()) continue;
        std::string roff = "\\-\\-";
        // Writes the name as the manual does: "stdin-limit" becomes "\-\-stdin\-limit".
        for (const char ch : name) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(manual.find(roff), std::string::npos) << "--" << name;
        ++options;
    }
    // Guards against a help text in which the loop finds next to nothing and so checks nothing.
    // Each mention counts, so an option named twice adds two.
    EXPECT_GE(options, 19);
}


// --- best answers, records, digests, warnings ---------------------------------------------

const char kGifMd5[] = "1012bb4f4d8397dbcbfd01875318de93";
// These digests belong to the 55 bytes of the photo.gif sample. A change to the sample changes all
// of them, together with the sizes in the expected records.
const char kGifSha1[] = "fbd599e5c6204171ca52ed15f9137be27ea0847e";
const char kGifSha256[] = "51b363caaaa625821cdb63ea9ca15dcc647b53aa109acaf6fd42df016868ca35";
const char kGifSha512[] =
    "73969d69ecb2734fba5502891c1eb4bc6adf7af0617ec461bf0180a69fc961e5a2f58ad4fbe8050e036146242de96240b8b228c4c0055b2"
    "80d129f48cda416cc";

// Bytes that neither the program nor any sensible format matches.
const char kNothing[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15";

// Runs without --core, where a record carries the best answer first and then the program's own
// under core_id and core_name. The cases compare a file without any match, and a missing one, in
// full; the GIF is compared in parts.
TEST_F(TavfiTool, BestAnswersAndBothAnswersInTheRecords) {
    // The array ends at its terminating NUL, so the file gets the 16 bytes before it, which is the
    // size in the records.
    spit(root + "/nothing.bin", kNothing);
    // A file without a match and a path that failed look different in JSON: the first has an empty
    // list as parents and 1999 as its identifiers, the second has null in each member but path and
    // error. In CSV both an empty list and null are empty fields.
    const Case cases[] = {
        {"no match in either layer", {"--explain", "nothing.bin"}, {},
         "nothing.bin: Unknown format (1999); rule none: no entry matched\n", "", 0},
        {"json: best and program side by side", {"--json", "nothing.bin", "missing"}, {},
         "{\"path\":\"nothing.bin\",\"size\":16,\"id\":1999,\"name\":\"Unknown format\",\"mime\":null,\"puid\":null,"
         "\"version\":null,\"rule\":\"none\",\"extended_id\":null,\"strong\":null,\"inner\":null,\"parents\":[],\"core_id\":1999,\"core_name\":\"Unknown format\",\"entry\":null,\"detector\":null,"
         "\"warning\":null,\"error\":null}\n"
         "{\"path\":\"missing\",\"size\":null,\"id\":null,\"name\":null,\"mime\":null,\"puid\":null,\"version\":null,"
         "\"rule\":null,\"extended_id\":null,\"strong\":null,\"inner\":null,\"parents\":null,\"core_id\":null,\"core_name\":null,\"entry\":null,\"detector\":null,\"warning\":null,"
         "\"error\":\"No such file or directory\"}\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"csv: the same columns", {"--csv", "--explain", "nothing.bin", "missing"}, {},
         "path,size,id,name,mime,puid,version,rule,extended_id,strong,inner,parents,core_id,core_name,entry,detector,"
         "steps,line_text,warning,error\n"
         "nothing.bin,16,1999,Unknown format,,,,none,,,,,1999,Unknown format,,,,,,\n"
         "missing,,,,,,,,,,,,,,,,,,,No such file or directory\n",
         "tavfi: missing: No such file or directory\n", 1},
    };
    for (const Case& c : cases) check(c, run(c.args, c.in));

    // A GIF is the program's answer, whatever the extended set also says.
    const Outcome gif = run({"--json", "--explain", "photo.gif"});
    EXPECT_EQ(gif.status, 0);
    // Compares the start and the end of the record and leaves out the members between them,
    // extended_id among them, which depend on the extended set.
    for (const char* part : {"\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\",\"puid\":\"fmt/4\","
                             "\"version\":\"89a\",\"rule\":\"program\",",
                             "\"core_id\":1503,\"core_name\":\"GIF image\",\"entry\":102,\"detector\":null,"
                             "\"steps\":\"REWIND \\\"GIF8\\\" ONEOF 37 39 => 1503\""})
        EXPECT_NE(gif.out.find(part), std::string::npos) << part << "\n" << gif.out;
    const Outcome plain = run({"--explain", "photo.gif"});
    EXPECT_EQ(plain.out.rfind("photo.gif: GIF image (1503); rule program: entry 102: REWIND \"GIF8\"", 0), 0u)
        << plain.out;

    // --list: the program's identifiers, then the extended set's; --core: the program's alone.
    const Outcome all = run({"--list"}), core = run({"--list", "--core"});
    ASSERT_EQ(core.status, 0);
    // The longer list must begin with the whole of the --core list, byte for byte, so the
    // program's identifiers come first and in the same order.
    EXPECT_EQ(all.out.substr(0, core.out.size()), core.out);
    const Outcome json = run({"--list", "--json", "--core"});
    // JSON gives null where --list --mime prints application/octet-stream: the fallback type
    // belongs to the line output.
    EXPECT_NE(json.out.find("{\"id\":1999,\"name\":\"Unknown format\",\"mime\":null}\n"), std::string::npos);
}

TEST_F(TavfiTool, HashesInEveryFormat) {
    const std::string gif = slurp(kSamples + "photo.gif");
    // The fixed order of the digests: md5, sha1, sha256, sha512. The case that asks for SHA512,
    // md5, sha1, sha256 and md5 again must print exactly this text.
    const std::string all = std::string("; md5 ") + kGifMd5 + "; sha1 " + kGifSha1 + "; sha256 " + kGifSha256 +
                            "; sha512 " + kGifSha512;
    // Covers each output format, both kinds of standard input and the empty file, whose digest is
    // the well-known MD5 of no data. In the records the digest columns stand between detector and
    // warning, and a path that failed has null or an empty field in each of them.
    const Case cases[] = {
        {"one digest", {"--hash", "sha256", "photo.gif"}, {},
         std::string("photo.gif: ") + kGif + "; sha256 " + kGifSha256 + "\n", "", 0},
        {"repeated, in any order and case: each once, in a fixed order",
         {"--hash=SHA512", "--hash", "md5", "--hash=sha1", "--hash=sha256", "--hash=md5", "-b", "photo.gif"}, {},
         std::string(kGif) + all + "\n", "", 0},
        {"with --id and --mime", {"--hash=md5", "--id", "photo.gif"}, {}, std::string("1503; md5 ") + kGifMd5 + "\n",
         "", 0},
        {"standard input from a pipe", {"--hash=md5", "-b", "-"}, {Input::Pipe, gif},
         std::string(kGif) + "; md5 " + kGifMd5 + "\n", "", 0},
        {"standard input from a file", {"--hash=md5", "-b", "-"}, {Input::File, kSamples + "photo.gif"},
         std::string(kGif) + "; md5 " + kGifMd5 + "\n", "", 0},
        {"an empty file", {"--core", "--hash=md5", "--id", "empty"}, {}, "1999; md5 d41d8cd98f00b204e9800998ecf8427e\n",
         "", 0},
        {"json: after detector, null for a failure", {"--core", "--json", "--hash=sha1", "--hash=md5", "photo.gif", "missing"},
         {},
         std::string("{\"path\":\"photo.gif\",\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\","
                     "\"entry\":102,\"detector\":null,\"md5\":\"") + kGifMd5 + "\",\"sha1\":\"" + kGifSha1 +
             "\",\"warning\":null,\"error\":null}\n"
             "{\"path\":\"missing\",\"size\":null,\"id\":null,\"name\":null,\"mime\":null,\"entry\":null,"
             "\"detector\":null,\"md5\":null,\"sha1\":null,\"warning\":null,\"error\":\"No such file or directory\"}\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"csv: a column each", {"--core", "--csv", "--hash=sha256", "photo.gif", "missing"}, {},
         std::string("path,size,id,name,mime,entry,detector,sha256,warning,error\n"
                     "photo.gif,55,1503,GIF image,image/gif,102,,") + kGifSha256 + ",,\n"
             "missing,,,,,,,,,No such file or directory\n",
         "tavfi: missing: No such file or directory\n", 1},
        {"an algorithm that is not offered", {"--hash=crc32", "photo.gif"}, {}, "",
         "~--hash wants md5, sha1, sha256 or sha512, not crc32", 2},
    };
    for (const Case& c : cases) check(c, run(c.args, c.in));
}

TEST_F(TavfiTool, ExtensionMismatchWarnings) {
    // The same GIF under a TIFF extension, in both cases of letters, and under one that draws no
    // warning; then a text file that claims to be a GIF. The two TIFF names are separate files,
    // which needs a file system that tells upper from lower case.
    copySample("photo.gif", "photo.tif");
    copySample("photo.gif", "PHOTO.TIF");
    copySample("photo.gif", "photo.xyz");
    copySample("notes.txt", "notes.gif");
    // The warning repeats the extension as the file has it, so PHOTO.TIF needs a text of its own
    // below, with ".TIF".
    const char kWarning[] = "extension mismatch: .tif is used by TIFF image (1501)";
    // The line output shows a warning only with --warn, while JSON, CSV and the summary carry it
    // without that option. In the summary case photo.tif and PHOTO.TIF make the two mismatches;
    // notes.gif adds none, since an answer of 1999 is not judged.
    const Case cases[] = {
        {"plain output stays as it is", {"photo.tif", "scan.tif"}, {},
         std::string("photo.tif: ") + kGif + "\nscan.tif: TIFF image (1501)\n", "", 0},
        {"--warn shows it; the extension is taken in any case",
         {"--warn", "photo.tif", "PHOTO.TIF", "photo.xyz", "photo.gif"}, {},
         std::string("photo.tif: ") + kGif + "; " + kWarning + "\nPHOTO.TIF: " + kGif +
             "; extension mismatch: .TIF is used by TIFF image (1501)\nphoto.xyz: " + kGif + "\nphoto.gif: " + kGif +
             "\n",
         "", 0},
        {"no judgement on an answer of no known format", {"--core", "--warn", "--id", "notes.gif"}, {}, "1999\n", "", 0},
        {"json member", {"--core", "--json", "photo.tif"}, {},
         std::string("{\"path\":\"photo.tif\",\"size\":55,\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\","
                     "\"entry\":102,\"detector\":null,\"warning\":\"") + kWarning + "\",\"error\":null}\n",
         "", 0},
        {"csv column", {"--core", "--csv", "photo.tif"}, {},
         std::string("path,size,id,name,mime,entry,detector,warning,error\n"
                     "photo.tif,55,1503,GIF image,image/gif,102,,") + kWarning + ",\n",
         "", 0},
        {"counted in the summary", {"--core", "--summary", "--id", "photo.tif", "PHOTO.TIF", "scan.tif", "notes.gif"}, {},
         "1503\n1503\n1501\n1999\n\n"
         "count    id  name\n"
         "    2  1503  GIF image\n"
         "    1  1501  TIFF image\n"
         "    1  1999  Unknown format\n"
         "    3        identified\n"
         "    1        unknown (1999)\n"
         "    0        errors\n"
         "    2        extension mismatches\n", "", 0},
    };
    for (const Case& c : cases) check(c, run(c.args, c.in));
}

// --- streams and spool files ---------------------------------------------------------------

std::string trailerFile(std::size_t zeros) {
    // The length is given because the last of the seven bytes is itself a NUL, which would
    // otherwise be lost. The result is zeros + 7 bytes long.
    return std::string(zeros, '\0') + std::string("\x30\x02\xFE\xFC\xFE\x01\x00", 7);
}

// A directory that is missing or cannot be read gives false, so a wrong path does not pass for an
// empty spool directory.
bool emptyDir(const std::string& dir) {
    std::error_code ec;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

// Removes what an earlier use of the same name left, so that whatever is found in the directory
// later comes from the run being tested.
std::string freshDir(const std::string& root, const char* name) {
    const std::string d = root + "/" + name;
    std::filesystem::remove_all(d);
    mkdir(d.c_str(), 0700);
    return d;
}

TEST_F(TavfiTool, LargeStreamsAreSpooledAndAnswerAsTheFile) {
    // 12 MiB that the program answers by their last seven bytes: beyond what
    // is held in memory, so the answer comes from the spool file.
    const std::string big = trailerFile(12 << 20);
    // 12 << 20 is 12582912, and seven trailer bytes make 12582919, the size expected in the record
    // below.
    spit(root + "/trailer.bin", big);
    const std::string spool = freshDir(root, "spool");
    // A spool directory used by nothing else, so it can be checked for leftovers after each run.
    const Setting tmp{{"TMPDIR=" + spool}};
    const Outcome onDisk = runTool(root, {"--core", "--csv", "--hash=sha256", "trailer.bin"});
    const Outcome piped = runTool(root, {"--core", "--csv", "--hash=sha256", "-"}, {Input::Pipe, big}, -1, tmp);
    ASSERT_EQ(onDisk.status, 0) << onDisk.err;
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(onDisk.out.find(",12582919,1063,\"Document, trailer 30 02 FE FC FE 01 00\",,223,,"), std::string::npos)
        << onDisk.out;
    // Compares the two rows without their paths. Adding 2 skips the newline and "-"; adding 12
    // skips the newline and the 11 characters of "trailer.bin". What remains includes the size and
    // the SHA-256, so a stream that was spooled incompletely would differ.
    EXPECT_EQ(piped.out.substr(piped.out.find("\n-,") + 2), onDisk.out.substr(onDisk.out.find("\ntrailer.bin,") + 12));
    EXPECT_TRUE(emptyDir(spool));

    // The limits of 9M and 10M are chosen so that the stream is already being spooled when it is
    // refused. The directory must be empty after these failures too, not just after an answer.
    const Case cases[] = {
        {"a stream beyond the limit, past the memory part", {"--stdin-limit=9M", "-"}, {Input::Pipe, big}, "",
         "tavfi: -: Larger than the --stdin-limit of 9 MiB\n", 1},
        {"an endless device stops at the limit", {"--special", "--stdin-limit=10M", "/dev/zero"}, {}, "",
         "tavfi: /dev/zero: Larger than the --stdin-limit of 10 MiB\n", 1},
        {"the default limit", {"--stdin-limit=1K", "--stdin-limit=16G", "--special", "--core", "--id", "/dev/null"}, {},
         "1999\n", "", 0},
    };
    for (const Case& c : cases) {
        check(c, runTool(root, c.args, c.in, -1, tmp));
        EXPECT_TRUE(emptyDir(spool)) << c.what;
    }
    // TMPDIR names a directory that does not exist, so the large stream has nowhere to go. The
    // tool gives up before it has read everything, and the write loop in runTool ends early.
    check({"no place to spool", {}, {}, "",
           "tavfi: -: Cannot spool it to a temporary file ($TMPDIR): No such file or directory\n", 1},
          runTool(root, {"-"}, {Input::Pipe, big}, -1, {{"TMPDIR=" + root + "/nowhere"}}));
}

// The spool file is in $TMPDIR while the stream is read, and nothing is left
// there when the run is interrupted.
TEST_F(TavfiTool, SpoolFilesLeaveNothingBehindOnSignals) {
    // Starts the tool by hand, because runTool returns after the tool has ended and here its
    // process number is needed while it is still reading.
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string spool = freshDir(root, "spool-signal");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            // Without this the tool would hold a write end of its own input.
            close(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("TMPDIR", spool.c_str(), 1);
            alarm(60);
            execl(TAVFI_TOOL, TAVFI_TOOL, "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        const std::string chunk(1 << 20, 'x');
        // Ten chunks make 10 MiB, and the write end stays open, so the tool has much to store and
        // still waits for more. A pipe holds far less than that, so these writes finish only
        // because the tool is reading; by the end it has taken in nearly all of it.
        for (int k = 0; k < 10; ++k) ASSERT_EQ(write(fds[1], chunk.data(), chunk.size()), ssize_t(chunk.size()));
        // Wait until the tool has its spool file open, in $TMPDIR.
        bool spooling = false;
        // Polls for up to about five seconds, 500 times 10 ms. Sending the signal before the file
        // exists would let the test pass without having tried anything.
        for (int tries = 0; tries < 500 && !spooling; ++tries) {
            std::error_code ec;
            // On Linux this directory has a link for each open descriptor of the process, which
            // shows the file even if its name has already been removed from the spool directory.
            // The error code covers a process that has just ended.
            for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                std::error_code lec;
                const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
                // Matches at the start of the target, so text that Linux adds after the path of a
                // deleted file does no harm.
                if (target.rfind(spool + "/", 0) == 0) spooling = true;
            }
            if (!spooling) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(spooling) << "no spool file in " << spool;
        kill(pid, sig);
        int ws = 0;
        waitpid(pid, &ws, 0);
        // Closed after the wait, so the tool cannot have ended because its input did; the signal
        // is what ended it.
        close(fds[1]);
        // The tool has to die of the signal itself. A normal exit with some status would hide the
        // interruption from a shell that started it.
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << "signal " << sig;
        EXPECT_TRUE(emptyDir(spool)) << "signal " << sig;
    }
}

// --- lists and options ---------------------------------------------------------------------

TEST_F(TavfiTool, ListsAndTheOptionsOfFileUsers) {
    // A name that ends in a carriage return. In a list of lines that character would be taken for
    // part of a CR LF line end, so such a file can be named through a NUL-separated list.
    copySample("photo.gif", "cr\r");
    // Writes to this Linux device fail with "No space left on device", which stands for a full
    // disk.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Literals that contain NUL bytes carry their lengths, such as 4 for "cr\r\0". The expected
    // "1503\0" "1501\0" is written in two pieces because a NUL escape followed directly by 15
    // would be read as the octal escape \015. A list with NUL bytes but without -0 gives status 2,
    // although the path named beside it is still answered.
    const Case cases[] = {
        {"CR LF line ends", {"--core", "--id", "--files-from=-"}, {Input::Pipe, "photo.gif\r\nscan.tif\r\n\r\nnotes.txt"},
         "1503\n1501\n1999\n", "", 0},
        {"a name that ends in CR, in a -0 list", {"-0", "-f", "-"}, {Input::Pipe, std::string("cr\r\0", 4)},
         std::string("cr\r: ") + kGif + "\n", "", 0},
        {"a list with NUL bytes wants -0", {"--files-from=-", "photo.gif"}, {Input::Pipe, std::string("scan.tif\0", 9)},
         std::string("photo.gif: ") + kGif + "\n",
         "tavfi: --files-from -: holds NUL bytes: a NUL-separated list (find -print0) wants -0\n", 2},
        {"-0 without a list", {"-0", "photo.gif"}, {}, "", "~-0 (--null) is for --files-from lists", 2},
        {"-f is --files-from", {"-b", "-f", "list0", "-0"}, {}, std::string(kGif) + "\nZIP archive (1802)\n", "", 0},
        {"--mime-type is --mime", {"--mime-type", "photo.gif"}, {}, "photo.gif: image/gif\n", "", 0},
        {"--print0 ends each answer with NUL", {"--print0", "photo.gif", "new\nline.gif"}, {},
         std::string("photo.gif: ") + kGif + std::string(1, '\0') + "new\nline.gif: " + kGif + std::string(1, '\0'),
         "", 0},
        {"--print0 with --id", {"--print0", "--id", "photo.gif", "scan.tif"}, {}, std::string("1503\0" "1501\0", 10), "",
         0},
        {"--print0 is for the line formats", {"--print0", "--json", "photo.gif"}, {}, "", "~--print0 applies to the line",
         2},
    };
    for (const Case& c : cases) check(c, run(c.args, c.in));
    // --help and --version on a full disk: a write error, not success.
    for (const char* what : {"--help", "--version"}) {
        // The full device takes the place of standard output. The help text or version is short
        // enough to sit in a buffer, so the error may appear only when that is flushed at the end.
        const Outcome r = runTool(root, {what}, {}, full);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "tavfi: write error: No space left on device\n") << what;
    }
    close(full);
}

// --- descriptors and depth ---------------------------------------------------------------------

TEST_F(TavfiTool, FewDescriptorsStillIdentifyEveryFile) {
    // Makes 20000 files, GIFs at even numbers and unknown bytes at odd ones, and a list that names
    // them all. With so many files, a descriptor that was not given back would soon use up the few
    // that are allowed.
    mkdirs("fds");
    const std::string gif = slurp(kSamples + "photo.gif");
    std::string list;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "fds/" + std::to_string(i) + (i % 2 == 0 ? ".gif" : ".bin");
        spit(root + "/" + name, i % 2 == 0 ? gif : std::string(kNothing));
        list += name + "\n";
    }
    spit(root + "/fds.list", list);
    const char kTable[] =
        "count    id  name\n"
        "10000  1503  GIF image\n"
        "10000  1999  Unknown format\n"
        "10000        identified\n"
        "10000        unknown (1999)\n"
        "    0        errors\n"
        "    0        extension mismatches\n";
    // The paths reach the tool in two ways, by walking the directory and from the list. The walk
    // needs descriptors for directories as well as for files.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--core", "-q", "-j", "15", "--summary", "--id", "-r", "fds"},
          std::vector<std::string>{"--core", "-q", "-j", "15", "--summary", "--id", "-f", "fds.list"}}) {
        // Asks for 15 jobs with a limit of 12, which leaves nine descriptors after the standard
        // ones: there cannot be one open file for each job. The tool has to wait for a descriptor
        // or do with fewer, and no file may be reported as an error for it.
        const Outcome r = runTool(root, args, {}, -1, {{}, 12});
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.err, "") << args.back();
        const std::size_t blank = r.out.find("\n\n");
        ASSERT_NE(blank, std::string::npos) << args.back();
        EXPECT_EQ(r.out.substr(blank + 2), kTable) << args.back();
        // Keeps the newline of the last answer and drops the empty line, so that the count is that
        // of the answers: one for each of the 20000 files.
        EXPECT_EQ(lines(r.out.substr(0, blank + 1)).size(), 20000u) << args.back();
    }
}

TEST_F(TavfiTool, DeepTreesAreWalkedWhole) {
    // 120 nested directories of 49-character names: paths of more than 6000
    // bytes, beyond what a path given to open may be.
    const std::string name(49, 'd');
    const std::string gif = slurp(kSamples + "photo.gif");
    // The tree is built through directory descriptors with mkdirat and openat, since the full
    // paths become too long for mkdir and open.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "deep", 0755), 0);
    std::string path = "deep";
    std::string expected;
    int next = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    for (int depth = 1; depth <= 120; ++depth) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << depth;
        next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        // Holds one directory open at a time: the child is opened before its parent is closed, as
        // the child can be reached only through the parent's descriptor.
        close(fd);
        fd = next;
        ASSERT_GE(fd, 0) << depth;
        path += "/" + name;
        // Files are placed around the limit of 4096 bytes that Linux sets for a path. At depth 81
        // the path is 4 + 81 * 50 + 6 = 4060 bytes, which still fits; at depth 82 it is 4110,
        // which does not. Depths 1 and 120 are the two ends of the tree.
        if (depth == 1 || depth == 81 || depth == 82 || depth == 120) {
            const int f = openat(fd, "z.gif", O_WRONLY | O_CREAT, 0644);
            ASSERT_EQ(write(f, gif.data(), gif.size()), ssize_t(gif.size()));
            close(f);
            expected = path + "/z.gif: " + kGif + "\n" + expected;  // deeper first: 'd' sorts before 'z'
        }
    }
    close(fd);
    ASSERT_GT(expected.size(), 6000u);
    // With many descriptors, and with so few that the walk must open
    // directories again on its way back up.
    for (const unsigned limit : {0u, 12u}) {
        // A limit of 0 leaves the inherited one in place. With 12 there are nine free descriptors
        // for 121 nested directories, and the output must be the same in both runs.
        const Outcome r = runTool(root, {"-r", "deep"}, {}, -1, {{}, limit});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected) << "descriptor limit " << limit;
    }
}
TEST_F(TavfiTool, InsideArchivesEachMemberIsARecord) {
    // The archives of tests/fixtures/inside (made by the archivers), and a
    // tar.gz cut so short that it cannot be opened, beside them.
    const std::string dir = root + "/inside";
    // A directory of its own for the archives. The runs start in it, so the records begin with the
    // plain file names.
    std::filesystem::create_directory(dir);
    for (const char* f : {"plain.tar.gz", "nested.7z", "many.tar.gz", "encrypted.zip", "deep.zip", "note.txt.gz"})
        std::filesystem::copy_file(std::string(TAVFI_FIXTURES) + "/inside/" + f, dir + "/" + f,
                                   std::filesystem::copy_options::overwrite_existing);
    // The first 300 bytes keep the gzip signature, so the file is still identified, while
    // unpacking it fails.
    spit(dir + "/cut.tar.gz", slurp(dir + "/plain.tar.gz").substr(0, 300));
    // A member's path is the archive's path, "!" and its name, repeated for each archive inside
    // another. nested.7z is at depth 0, middle.tar.gz at 1 and inner.zip at 2, so with a depth
    // limit of 2 inner.zip is identified but not opened. An archive that is not opened gets a note
    // and the status stays 0, whereas a member that cannot be read is an error line and gives 1.
    const Case cases[] = {
        {"the archive's record first, then its members in order",
         {"-z", "plain.tar.gz", "note.txt.gz"}, {},
         "plain.tar.gz: gzip archive (10300)\n"
         "plain.tar.gz!note.txt: ASCII text (10704)\n"
         "plain.tar.gz!sub/pic.gif: GIF image (1503)\n"
         "plain.tar.gz!sub/pic.png: PNG image (10000)\n"
         "note.txt.gz: gzip archive (10300)\n"
         "note.txt.gz!note.txt: ASCII text (10704)\n",
         "", 0},
        {"standard input through a pipe, held in memory", {"-z", "-"},
         {Input::Pipe, slurp(std::string(TAVFI_FIXTURES) + "/inside/note.txt.gz")},
         "-: gzip archive (10300)\n-!data: ASCII text (10704)\n", "", 0},
        {"without -z an archive is one file", {"plain.tar.gz", "nested.7z"}, {},
         "plain.tar.gz: gzip archive (10300)\nnested.7z: 7z archive (10307)\n", "", 0},
        {"nested, and the depth limit said on the record where it is reached",
         {"-z", "--inside-depth=2", "nested.7z"}, {},
         "nested.7z: 7z archive (10307)\n"
         "nested.7z!middle.tar.gz: gzip archive (10300)\n"
         "nested.7z!middle.tar.gz!inner.zip: ZIP archive (1802); an archive at depth 2, the depth limit: not opened\n"
         "nested.7z!middle.tar.gz!note.txt: ASCII text (10704)\n",
         "", 0},
        {"a member not read is a path that failed", {"-z", "encrypted.zip"}, {},
         "encrypted.zip: ZIP archive (1802)\nencrypted.zip!sub/pic.gif: GIF image (1503)\n",
         "tavfi: encrypted.zip!note.txt: encrypted: not read\n", 1},
        {"the member-count limit", {"-z", "--inside-members=3", "many.tar.gz"}, {},
         "many.tar.gz: gzip archive (10300)\nmany.tar.gz!many/m36.txt: Plain text (10708)\n"
         "many.tar.gz!many/m14.txt: Plain text (10708)\n",
         "tavfi: many.tar.gz!many/m04.txt: the member-count limit of 3 is reached: not read, the walk stops\n", 1},
        {"an archive that cannot be opened: a note on its own record", {"-z", "cut.tar.gz"}, {},
         "cut.tar.gz: gzip archive (10300); cannot be opened: truncated gzip input\n", "", 0},
        {"JSON: container and depth, and the note", {"-z", "--json", "--core", "nested.7z"}, {}, "", "", 0},
        {"CSV: the columns of -z", {"-z", "--csv", "--core", "note.txt.gz"}, {},
         "path,container,depth,size,id,name,mime,entry,detector,note,warning,error\n"
         "note.txt.gz,,0,72,1999,Unknown format,,,,,,\n"
         "note.txt.gz!note.txt,note.txt.gz,1,54,1999,Unknown format,,,,,,\n",
         "", 0},
        {"the summary counts members", {"-z", "--summary", "plain.tar.gz"}, {}, "", "", 0},
        {"a depth beyond 32", {"-z", "--inside-depth=33", "plain.tar.gz"}, {}, "",
         "~--inside-depth wants a depth from 1 to 32, not 33", 2},
        {"a read limit of nothing", {"-z", "--inside-read=0", "plain.tar.gz"}, {}, "",
         "~--inside-read wants a size such as 512K or 64M, not 0", 2},
        {"a member count that is no number", {"--inside-members=many", "plain.tar.gz"}, {}, "",
         "~--inside-members wants a count of 1 or more, not many", 2},
    };
    for (const Case& c : cases) {
        const Outcome r = runTool(dir, c.args, c.in);
        // The wording of the case selects how it is checked: one that begins with "JSON" or "the
        // summary" has empty expectations in the table and is checked here by parts of its output.
        // Changing those labels would send it to check, where the output would have to be empty.
        if (std::string(c.what).rfind("JSON", 0) == 0) {
            // Each record's container, depth and note, in the member table's place.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(R"({"path":"nested.7z","container":null,"depth":0,"size":982,)"), std::string::npos)
                << r.out;
            // No depth limit is given in this case, so the walk goes into inner.zip and reaches
            // its members at depth 3. Their container is the whole path of the archive that holds
            // them.
            EXPECT_NE(r.out.find(R"({"path":"nested.7z!middle.tar.gz!inner.zip!sub/pic.gif",)"
                                 R"("container":"nested.7z!middle.tar.gz!inner.zip","depth":3,)"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(R"("note":null,"warning":null,"error":null})"), std::string::npos) << r.out;
            continue;
        }
        if (std::string(c.what).rfind("the summary", 0) == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            // Four are identified: the archive and its three members. The newline in front ties
            // the number to the start of a line, so 14 would not match.
            EXPECT_NE(r.out.find("\n    4        identified\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\n    1  1503  GIF image\n"), std::string::npos) << r.out;
            continue;
        }
        check(c, r);
    }
#ifdef TAVFI_NO_ARCHIVE_LIBRARY
    // Without libarchive: every archive is identified, and its note says
    // that it was not looked inside.
    const Outcome r =
        runTool(dir, {"-z", "plain.tar.gz", "nested.7z"}, {}, -1, {{std::string("LD_PRELOAD=") + TAVFI_NO_ARCHIVE_LIBRARY}});
    // The preloaded library makes loading libarchive fail. The archives are still identified from
    // their own bytes, the reason is a note on each record, and the status stays 0 because no path
    // failed.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "plain.tar.gz: gzip archive (10300); not looked inside: libarchive.so.13 cannot be loaded (libarchive13)\n"
              "nested.7z: 7z archive (10307); not looked inside: libarchive.so.13 cannot be loaded (libarchive13)\n");
#endif
}

}  // namespace
