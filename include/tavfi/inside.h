/* TAVFI: a look inside archives. Every member of a ZIP, tar, gzip, bzip2,
 * xz, Zstandard, 7z, cpio, ar, ISO 9660 or Cabinet archive is identified
 * with both layers (FIIdHandleBest over the member's bytes), and archives
 * inside archives are walked in turn, within limits that bound the work
 * whatever the input. The archives are read through libarchive, which the
 * library loads by its soname alone (FIInsideLibraryName, with dlopen) when
 * a walk starts and keeps loaded; a program that never walks an archive
 * does not load it, nor the ten libraries it needs.
 *
 * Members are never written anywhere: each is read into memory, at most
 * FIInsideLimits.memberBytes of it.
 */
#ifndef TAVFI_INSIDE_H
#define TAVFI_INSIDE_H

#include <stdint.h>

#include "tavfi/tavfi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The limits of one walk. A field left 0 takes its default. */
typedef struct FIInsideLimits {
    uint32_t depth;         /* the deepest member identified: 1 for the archive's own members
                               only, 2 for the members of those... An archive at this depth is
                               identified but not opened. Default 4, at most FIInsideMaxDepth. */
    uint32_t flags;         /* FIInsideDocuments... */
    uint64_t members;       /* entries read in the whole walk, directories and links included;
                               default 100000 */
    uint64_t expandedBytes; /* member bytes read in the whole walk, those read whole and those
                               read through to reach the next member; default 2 GiB */
    uint64_t memberBytes;   /* bytes read of one member; default 16 MiB */
} FIInsideLimits;

/* The library a walk reads archives through, loaded by this name alone. */
#define FIInsideLibraryName "libarchive.so.13"

#define FIInsideDefaultDepth 4u
#define FIInsideMaxDepth 32u
#define FIInsideDefaultMembers 100000ull
#define FIInsideDefaultExpandedBytes (2ull << 30)
#define FIInsideDefaultMemberBytes (16ull << 20)

/* FIInsideLimits.flags */
enum {
    /* Open the ZIP-based documents too (Office Open XML, OpenDocument, EPUB,
       XPS, KMZ, 3MF, OpenRaster): by default such a file is one document,
       not an archive. */
    FIInsideDocuments = 1
};

/* Statuses: of a record (FIInsideRecord.status) and of a walk (the return
 * value of FIInsideHandle). */
enum {
    FIInsideOk = 0,
    FIInsideNotArchive = 1,   /* walk: the data is no archive that a walk opens */
    FIInsideDamaged = 2,      /* the member, or the archive past it, cannot be read */
    FIInsideEncrypted = 3,    /* the member is encrypted: not read */
    FIInsideDepthLimit = 4,   /* an archive at the depth limit: identified, not opened */
    FIInsideReadLimit = 5,    /* the member is longer than memberBytes: identified from its
                                 first memberBytes; an archive is not opened */
    FIInsideMemberLimit = 6,  /* the member-count limit is reached at this entry: not read,
                                 and the walk stops */
    FIInsideExpandLimit = 7,  /* the expanded-bytes limit is reached in this member:
                                 identified from what was read (not identified when
                                 nothing was), and the walk stops */
    FIInsideStopped = 8,      /* walk: the callback asked to stop */
    FIInsideNoLibrary = 9,    /* walk: libarchive cannot be loaded (FIInsideLibraryName), or
                                 lacks a function that a walk calls */
    FIInsideNoMemory = 10,    /* memory could not be had */
    FIInsideBadArgument = 11  /* walk: a null handle or callback */
};

/* One member of the walk, as the callback receives it. The strings stay
 * valid only during the call. */
typedef struct FIInsideRecord {
    const char* path;     /* the member's path below the archive: the names of the members on
                             the way, joined by '!' ("docs.tar.gz!a.zip!readme.txt" for a
                             member of a member); "" for the archive itself */
    const char* message;  /* what happened, for a status other than FIInsideOk; else "" */
    uint64_t size;        /* the member's size, as read or as its archive records it;
                             FIInsideSizeUnknown when neither tells it */
    uint64_t read;        /* the bytes of it read: its answer is that of a file of these bytes */
    FIAnswer answer;      /* both layers over the bytes read; all zero when not identified */
    uint32_t depth;       /* 1 for the archive's own members, 2 for theirs...; 0 for the
                             archive itself */
    uint32_t status;      /* FIInside... */
    uint32_t identified;  /* 1 when answer holds an identification */
    uint32_t reserved;    /* 0 */
} FIInsideRecord;

#define FIInsideSizeUnknown UINT64_MAX

/* Called once per record, in the order of the archive: a member that is an
 * archive itself has its record before those of its own members. Return 0
 * to go on, anything else to stop the walk (FIInsideHandle then returns
 * FIInsideStopped). */
typedef int32_t (*FIInsideFn)(const FIInsideRecord* record, void* context);

/* Walks the archive behind handle: identifies it (as FIIdHandleBest does) and,
 * when it is an archive that a walk opens, reads its entries in order and
 * hands the callback a record for every regular file among them, and for
 * every member that is an archive itself, descends into it. Directories,
 * links and devices count against the member limit but get no record.
 *
 * The archive behind handle gets no record of its own (its answer is
 * FIIdHandleBest's). Errors belong to their member's record and the walk
 * goes on: a member that cannot be read whole is identified from what was
 * read (identified 0 when nothing was, or when it was not read at all:
 * encrypted, past the member limit). When an archive cannot be read past
 * some point (it cannot be opened, or its next entry cannot be read), one
 * more record, not identified, follows its members': the archive's own
 * path (the empty path for the archive behind handle) and depth, status
 * FIInsideDamaged and the reason. A limit that stops the walk says so in
 * the record where it is reached; no member is written anywhere.
 *
 * A null limits takes every default. The handle is read through its Read,
 * Seek and Tell slots and is left at offset 0. Returns FIInsideOk when the
 * walk reached the archive's end, FIInsideNotArchive when the data is not an
 * archive that a walk opens (no record then), or the status that ended the
 * walk: a limit, FIInsideDamaged, FIInsideStopped, FIInsideNoLibrary,
 * FIInsideNoMemory, FIInsideBadArgument. Calls on several threads at once
 * are independent. */
TAVFI_API uint32_t FIInsideHandle(IOHandle* handle, const FIInsideLimits* limits, FIInsideFn callback,
                                  void* context);

/* Whether a walk opens a file of this best answer (a FIAnswer), with these
 * flags: 1 or 0. */
TAVFI_API int32_t FIInsideOpens(const FIAnswer* answer, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
