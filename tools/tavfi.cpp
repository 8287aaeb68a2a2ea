// tavfi: identifies the format of each file named on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tavfi/tavfi.h"

namespace {

int listIds() {
    uint16_t cursor = 0, id = 0;
    char name[256];
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name))
        std::printf("%u\t%s\n", id, name);
    return 0;
}

int identify(const char* path) {
    IOHandle* h = nullptr;
    const uint16_t st = IOOpen(&h, IOSpecPath, path, 1);
    if (st != 0) {
        std::fprintf(stderr, "tavfi: %s: %s\n", path, std::strerror(st));
        return 1;
    }
    uint16_t id = 0;
    const uint16_t rc = FIIdHandle(h, &id);
    h->Close(h);
    if (rc != 0) {
        std::fprintf(stderr, "tavfi: %s: identification failed\n", path);
        return 1;
    }
    char name[256] = "";
    LOGetString(LONameBase | id, name, sizeof name, 0);
    std::printf("%s: %s (%u)\n", path, name, id);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavfi FILE...\n       tavfi --list\n");
        return 2;
    }
    if (std::string_view(argv[1]) == "--list") return listIds();
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (identify(argv[i]) != 0) status = 1;
    return status;
}
