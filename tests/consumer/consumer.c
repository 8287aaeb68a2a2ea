/* A C program using the installed library: identifies its argument and
 * checks that the library it runs with is the release its headers name. */
#include <stdio.h>

#include <tavfi/tavfi.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (FIGetVersion() != TAVFI_VERSION_NUMBER) {
        fprintf(stderr, "library version %06x, headers %06x\n", (unsigned)FIGetVersion(),
                (unsigned)TAVFI_VERSION_NUMBER);
        return 1;
    }
    uint16_t id;
    char name[128];
    if (FIIdFileEx(IOSpecPath, argv[1], 0, &id, name, sizeof name) != 0) return 1;
    printf("%u %s %s\n", (unsigned)id, name, TAVFI_VERSION);
    return 0;
}
