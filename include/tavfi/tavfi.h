/* TAVFI: tells which file format a file is in, from the file's own bytes.
 *
 * Every identification answers a 16-bit file identifier, a number that stands
 * for one file format; 1999 means that nothing matched. Statuses are 0 for
 * success and 0xFFFF for failure.
 */
#ifndef TAVFI_TAVFI_H
#define TAVFI_TAVFI_H

#include <stdint.h>

#include "tavfi/io.h"
#include "tavfi/strings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAVFI_VERSION "0.1.0"

enum {
    FIIdUnknown = 1999,  /* the answer when no entry matched */
    FIIdFirst = 1000,    /* the enumeration covers FIIdFirst..FIIdLast */
    FIIdLast = 9998,
    FIIdEnd = 9999,      /* the enumeration's end mark */
    FIFailed = 0xFFFF    /* failure status */
};

/* Identifies the file behind an open handle. The handle stays open and is
 * left at offset 0. Returns 0 and stores the identifier (1999 when nothing
 * matched) in *id; 0xFFFF for a null handle or id, or when the reader's
 * memory cannot be had (then *id is 0). */
TAVFI_API uint16_t FIIdHandle(IOHandle* handle, uint16_t* id);

/* Opens the file that specType/source name (see IOOpen), identifies it and
 * closes it. Returns 0, or 0xFFFF when it cannot be opened (*id is then 0).
 * reserved is not used. */
TAVFI_API uint16_t FIIdFile(uint32_t specType, const void* source, uint32_t reserved, uint16_t* id);

/* As FIIdFile; on success and with a non-null name buffer also fetches the
 * identifier's display name into name (nameSize bytes of room). */
TAVFI_API uint16_t FIIdFileEx(uint32_t specType, const void* source, uint32_t reserved, uint16_t* id,
                              char* name, uint16_t nameSize);

/* Enumerates the identifiers that have a display name, from 1000 upward.
 * Both return 1 when an identifier was found (stored in *id, its name in
 * name), 0 at the end (the cursor then stands at 9999) or for a null cursor
 * or id. The cursor belongs to the caller. */
TAVFI_API int32_t FIGetFirstId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize);
TAVFI_API int32_t FIGetNextId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize);

/* What answered an identification. */
typedef struct FIMatch {
    uint16_t id;       /* the identifier, as FIIdHandle stores it */
    uint16_t entry;    /* signature program entry (1..228) that answered; 0 when none did */
    uint16_t detector; /* detector number the entry called and that answered; 0 when the
                          entry answered by itself or nothing matched */
} FIMatch;

/* As FIIdHandle, and says which entry and detector answered. */
TAVFI_API uint16_t FIIdHandleExplain(IOHandle* handle, FIMatch* match);

/* The steps of signature program entry `entry` (1..228) in listing notation,
 * for example "REWIND \"GIF8\" ONEOF 37 39 => 1503", written NUL-terminated
 * into buffer (cut to size-1 bytes). Returns 0, or 0xFFFF for an entry number
 * outside the program. */
TAVFI_API uint16_t FIDescribeEntry(uint16_t entry, char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
