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

/* The version of these headers; FIGetVersion answers the library's own. The
 * shared library's soname follows it (libtavfi.so.0.1 while the major version
 * is 0, libtavfi.so.MAJOR from 1 on). */
#define TAVFI_VERSION_MAJOR 0
#define TAVFI_VERSION_MINOR 2
#define TAVFI_VERSION_PATCH 0
#define TAVFI_VERSION "0.2.0"
/* MAJOR << 16 | MINOR << 8 | PATCH, as FIGetVersion returns it. */
#define TAVFI_VERSION_NUMBER ((TAVFI_VERSION_MAJOR << 16) | (TAVFI_VERSION_MINOR << 8) | TAVFI_VERSION_PATCH)

enum {
    FIIdUnknown = 1999,  /* the answer when no entry matched */
    FIIdFirst = 1000,    /* the enumeration covers FIIdFirst..FIIdLast */
    FIIdLast = 9998,
    FIIdEnd = 9999,      /* the enumeration's end mark */
    FIFailed = 0xFFFF,   /* failure status */
    FIEntryCount = 228   /* entries of the signature program, numbered 1..FIEntryCount */
};

/* The version of the library that is running, encoded as TAVFI_VERSION_NUMBER
 * is: compare it with the headers' to tell a program built against another
 * release. */
TAVFI_API uint32_t FIGetVersion(void);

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
    uint16_t entry;    /* signature program entry (1..FIEntryCount) that answered; 0 when none did */
    uint16_t detector; /* detector number the entry called and that answered; 0 when the
                          entry answered by itself or nothing matched */
} FIMatch;

/* As FIIdHandle, and says which entry and detector answered. */
TAVFI_API uint16_t FIIdHandleExplain(IOHandle* handle, FIMatch* match);

/* The steps of signature program entry `entry` (1..FIEntryCount) in listing notation,
 * for example "REWIND \"GIF8\" ONEOF 37 39 => 1503", written NUL-terminated
 * into buffer (cut to size-1 bytes). Returns 0, or 0xFFFF for an entry number
 * outside the program. */
TAVFI_API uint16_t FIDescribeEntry(uint16_t entry, char* buffer, uint32_t size);

/* The second layer: an extended set of formats (identifiers from
 * FIExtendedFirst up, outside the enumeration above) tested beside the
 * signature program, and a best answer decided from both. The program's own
 * answers (FIIdHandle, FIIdFile, FIIdFileEx, FIIdHandleExplain) are never
 * changed by it. */
enum {
    FIExtendedFirst = 10000, /* extended identifiers are FIExtendedFirst and up */
    FIExtendedEnd = 0xFFFF   /* the extended enumeration's end mark */
};

/* How the best answer was decided. */
enum {
    FIRuleNone = 0,      /* nothing matched in either layer: 1999 */
    FIRuleContainer = 1, /* the program named a container (ZIP, compound file, MZ) and the
                            extended set recognised what is inside it */
    FIRuleStrong = 2,    /* a strong extended match over a weak answer of the program */
    FIRuleCore = 3,      /* the program's answer, FIAnswer.core (printed "program") */
    FIRuleProgram = FIRuleCore, /* the older name of FIRuleCore */
    FIRuleExtended = 4,  /* the program answered 1999: the extended match, strong or weak */
    FIRuleInformative = 5 /* a strong extended match over a program answer that has no MIME
                             type: the extended set says what the format is */
};

/* The name of a rule ("none", "container", "strong", "informative", "program",
 * "extended"), as the tool and the modules print it; null for a number that
 * is no rule. */
TAVFI_API const char* FIRuleName(uint16_t rule);

/* Why the best answer is what it is (FIAnswer.reason): a kind in the top four
 * bits, a detail in the other twelve. FIDescribeAnswer writes it out. */
enum {
    FIReasonNone = 0x0000,      /* the rule says it all */
    FIReasonWeak = 0x1000,      /* rule strong: the program's answer is weak; the detail is the
                                   row (1-based) of the table of weak answers that says why */
    FIReasonNameOnly = 0x2000,  /* rule extended: the program's entry tests the file name's
                                   extension and no byte of the file */
    FIReasonContainer = 0x3000, /* rule container: the detail is the container (bits 8-11: 0 ZIP
                                   archive, 1 compound file, 2 MZ executable) and the kind of it
                                   that the extended line names (bits 0-7, 0 for none) */
    FIReasonNoMime = 0x4000,    /* rule informative: the program's answer has no MIME type */
    FIReasonConfirmed = 0x5000, /* rule program: a weak program answer that the strong extended
                                   match confirms (the same MIME type) */
    FIReasonKind = 0xF000,      /* masks */
    FIReasonDetail = 0x0FFF
};

/* Both answers of one identification. */
typedef struct FIAnswer {
    FIMatch core;      /* the program's answer, exactly as FIIdHandleExplain gives it */
    uint16_t id;       /* the best answer */
    uint16_t rule;     /* FIRule...: which rule decided */
    uint16_t line;     /* the extended line that matched (1-based), 0 when none did; set
                          whether or not the best answer took it */
    uint16_t strong;   /* 1 when that line is a strong match */
    uint16_t extendedId; /* the identifier of that line's format, 0 when no line matched */
    uint16_t inner;    /* for a compressed stream, the format of what it holds when the
                          first bytes inflated tell it; 0 otherwise */
    uint16_t version;  /* the version that the bytes tell of the format whose PUID the
                          answer carries (extendedId's, or where PRONOM lacks that format,
                          its nearest parent's that PRONOM has), as numbered by
                          LOGetVersion; 0 when they tell none */
    uint16_t reason;   /* FIReason...: why the rule decided as it did */
} FIAnswer;

/* Identifies the file behind an open handle with both layers. The handle
 * stays open and is left at offset 0. Returns 0, or 0xFFFF for a null handle
 * or answer or when memory cannot be had (the answer is then all zeros). */
TAVFI_API uint16_t FIIdHandleBest(IOHandle* handle, FIAnswer* answer);

/* Opens (see IOOpen), identifies with both layers, closes. Returns 0, or
 * 0xFFFF when the file cannot be opened. */
TAVFI_API uint16_t FIIdFileBest(uint32_t specType, const void* source, FIAnswer* answer);

/* The PRONOM identifier (PUID, "fmt/40") of extended identifier id: that of
 * its version `version` (FIAnswer.version) where PRONOM gives the version one,
 * else the format's; null when PRONOM has no such format (or only versions,
 * and the version is not known). The program's identifiers have none. */
TAVFI_API const char* LOGetPuid(uint16_t id, uint16_t version);

/* The name of version `version` of extended identifier id ("1.4",
 * "PDF/A-2b", "89a"), or null for 0 or a number id has no version of. */
TAVFI_API const char* LOGetVersion(uint16_t id, uint16_t version);

/* The PUID of a best answer: that of the extended line's format and version
 * (LOGetPuid(answer->extendedId, answer->version)), or where PRONOM lacks the
 * line's format, that of its nearest parent that PRONOM has (a text kind is
 * plain text, a flat OpenDocument file XML), when the best answer is that
 * line's format, or the program's answer names the same format (the same
 * MIME type); else null. */
TAVFI_API const char* FIGetAnswerPuid(const FIAnswer* answer);

/* The name of a best answer's format version, under the same condition:
 * LOGetVersion of answer->version for the format whose PUID the answer
 * carries (the line's, or its nearest parent's that PRONOM has), when the best
 * answer is the extended line's format or names the same one; else null. */
TAVFI_API const char* FIGetAnswerVersion(const FIAnswer* answer);

/* Enumerates the extended identifiers, ascending, as FIGetFirstId and
 * FIGetNextId do the program's; the cursor stands at FIExtendedEnd at the end. */
TAVFI_API int32_t FIGetFirstExtendedId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize);
TAVFI_API int32_t FIGetNextExtendedId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize);

/* What answered in the program, as text: "entry 102: REWIND ...", "entry 49,
 * detector 1101: CALL 1101", or "no entry matched"; NUL-terminated into
 * buffer (cut to size-1 bytes). Returns 0, or 0xFFFF for a null match. */
TAVFI_API uint16_t FIDescribeMatch(const FIMatch* match, char* buffer, uint32_t size);

/* Why the best answer is what it is, as text: the rule, the extended line
 * that matched and its test, the program's answer and what answered in it,
 * and the reason (FIAnswer.reason): for example "rule strong, extended line
 * 2: ...; program: ... (1023), entry 222, detector 1023: CALL 1023; because
 * the program's answer is weak (detector 1023): ...". NUL-terminated into
 * buffer (cut to size-1 bytes). Returns 0, or 0xFFFF for a null answer. */
TAVFI_API uint16_t FIDescribeAnswer(const FIAnswer* answer, char* buffer, uint32_t size);

/* Why the best answer is what it is, without the rule and the answers: the
 * reason (FIAnswer.reason) in words, and, where the answer is the extended
 * line's, what its probe found (a text kind's bytes, a container kind's
 * members or streams): for example "the program's answer is weak (detector
 * 1023): ...; found 32 bytes or more of ASCII text: ...". Empty when the rule
 * says it all. NUL-terminated into buffer (cut to size-1 bytes). Returns 0,
 * or 0xFFFF for a null answer. */
TAVFI_API uint16_t FIDescribeReason(const FIAnswer* answer, char* buffer, uint32_t size);

/* The extension check: when the file name's extension (after its last '.',
 * in either case) is one that the format `id` is not known to use and that
 * another format the identification can tell uses, that format's
 * identifier (the first in the order of the enumerations); 0 when the
 * extension fits, when the name has none, or when `id` has no extensions to
 * judge by. fileName may be a path. flags: 0, or FIMismatchCoreOnly to
 * judge by the program's identifiers alone (as for its core answers alone). */
enum { FIMismatchCoreOnly = 1 };
TAVFI_API uint16_t FIExtensionMismatch(uint16_t id, const char* fileName, uint32_t flags);

/* The text of extended line `line` (1-based) as it is written in the
 * extended set, NUL-terminated into buffer (cut to size-1 bytes). Returns 0,
 * or 0xFFFF for a line number outside the set. */
TAVFI_API uint16_t FIDescribeLine(uint16_t line, char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
