/* Preloaded into a tavfi run (LD_PRELOAD) to stand for a system without
 * libarchive: dlopen of any libarchive fails, as it does when the library
 * is not installed; every other dlopen goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void* dlopen(const char* name, int flags) {
    if (name != NULL && strstr(name, "libarchive") != NULL) return NULL;
    void* (*next)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    return next != NULL ? next(name, flags) : NULL;
}
