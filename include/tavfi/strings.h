/* TAVFI string layer: the compiled-in table of display names and MIME types.
 *
 * String number 0x10000 + N is the display name of file identifier N.
 */
#ifndef TAVFI_STRINGS_H
#define TAVFI_STRINGS_H

#include <stdint.h>

#include "tavfi/io.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LONameBase = 0x10000 };

/* Copies string `number` into buffer: at most size bytes, always
 * NUL-terminated when size > 0 (a longer string is cut), nothing when size is
 * 0 or buffer is null. Returns 0 only when the string exists. flags: 0. */
TAVFI_API uint32_t LOGetString(uint32_t number, char* buffer, uint32_t size, uint32_t flags);

/* The MIME type of file identifier id, or null when no registered or widely
 * used type exists for it (callers then use application/octet-stream). */
TAVFI_API const char* LOGetMimeType(uint16_t id);

/* The file-name extensions that files of identifier id use, lower case,
 * separated by single spaces ("tif tiff"), or null when none is known. */
TAVFI_API const char* LOGetExtensions(uint16_t id);

/* The format that format id is a kind of (a Word document of a compound file,
 * an SVG image of an XML document, XML of text), or 0 when it is a kind of
 * none that the library knows. Follow it until 0 for the whole chain. */
TAVFI_API uint16_t LOGetParent(uint16_t id);

#ifdef __cplusplus
}
#endif

#endif
