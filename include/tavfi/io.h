/* TAVFI I/O layer: the handle through which every byte of a file is read.
 *
 * An IOHandle is a record that begins with six operation slots. A handle
 * implementation embeds IOHandle as its first member and keeps its own state
 * after it; every slot receives the handle itself as its first argument and
 * returns a 32-bit status, 0 for success. Callers may build their own handles
 * (a network stream, an archive member) and hand them to FIIdHandle.
 */
#ifndef TAVFI_IO_H
#define TAVFI_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TAVFI_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TAVFI_API __attribute__((visibility("default")))
#else
#define TAVFI_API
#endif

typedef struct IOHandle IOHandle;

/* Seek origins of the Seek slot. IOSeekCurrent is accepted by the handles of
 * this library but never passed by the identification. */
enum { IOSeekStart = 0, IOSeekCurrent = 1, IOSeekEnd = 2 };

/* GetInfo selectors. */
enum {
    IOInfoFileName = 3,  /* out: char[IONameSize], NUL-terminated file name */
    IOInfoIsStorage = 4, /* out: unused (null); status 0 for a compound file */
    IOInfoClassId = 5    /* out: uint8_t[16], the root entry's class identifier */
};

enum { IONameSize = 256 };

typedef int32_t (*IOCloseFn)(IOHandle* h);
/* Reads up to size bytes at the handle's position into buffer, stores the
 * number read in *count and advances the position by it; 0 bytes with status
 * 0 means the end of the data. */
typedef int32_t (*IOReadFn)(IOHandle* h, void* buffer, uint32_t size, uint32_t* count);
/* Origin first, offset second. A target beyond the end succeeds (the next
 * read delivers nothing); a target before the start fails. */
typedef int32_t (*IOSeekFn)(IOHandle* h, uint32_t origin, int64_t offset);
typedef int32_t (*IOTellFn)(IOHandle* h, uint64_t* position);
typedef int32_t (*IOGetInfoFn)(IOHandle* h, uint32_t selector, void* out);

struct IOHandle {
    IOCloseFn Close;     /* slot 1 */
    IOReadFn Read;       /* slot 2 */
    void (*Unused)(void);/* slot 3, never called */
    IOSeekFn Seek;       /* slot 4 */
    IOTellFn Tell;       /* slot 5 */
    IOGetInfoFn GetInfo; /* slot 6 */
};

/* What the source argument of IOOpen (and of FIIdFile, FIIdFileEx) points at. */
enum {
    IOSpecPath = 1,   /* source: const char*, a NUL-terminated path */
    IOSpecMemory = 2, /* source: const IOMemorySpec* */
    IOSpecFd = 3,     /* source: const IOFdSpec* */
    IOSpecFdSized = 4 /* source: const IOFdSizedSpec* */
};

/* A block of memory. The bytes are not copied: they must outlive the handle.
 * name (optional, may be null) is what IOInfoFileName delivers. */
typedef struct IOMemorySpec {
    const void* data;
    size_t size;
    const char* name;
} IOMemorySpec;

/* An open file descriptor that the caller owns: Close does not close it.
 * Reads use pread, so the descriptor's own offset is left alone; a FIFO or a
 * character device is read as a stream (see IOOpen), and what is read of it
 * is gone from it. */
typedef struct IOFdSpec {
    int fd;
    const char* name;
} IOFdSpec;

/* As IOFdSpec, for a descriptor that the caller knows to be a regular file
 * of size bytes from its own stat (of the path it opened): the handle takes
 * that size instead of asking the system again. A file that has grown since
 * is read as far as that size; one that has shrunk reads short at its end. */
typedef struct IOFdSizedSpec {
    int fd;
    const char* name;
    uint64_t size;
} IOFdSizedSpec;

/* Opens a handle. Mode 1 is read-only, the only mode there is. Returns 0 with
 * *handle set, or a non-zero status: the system's error number (ENOENT,
 * EACCES, EISDIR, ENOMEM, EINVAL...) saying why the file cannot be opened.
 * For a path the handle's name is the path's last component. Release the
 * handle with its Close slot.
 *
 * A FIFO or a character device (a path or a descriptor) has no size and no
 * offsets: on the handle's first use it is read as any reader reads it,
 * waiting for data, up to 192 KiB. A stream that ends within them is a file
 * of that size; one that goes on has no end (Seek to the end fails) and a read
 * past them fails. Opening never waits for a FIFO's writer. */
TAVFI_API uint16_t IOOpen(IOHandle** handle, uint32_t specType, const void* source, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif
