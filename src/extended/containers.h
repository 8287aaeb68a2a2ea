// What is inside a container: a compound file classified by the streams of
// its root storage, a ZIP archive by its members. Each classification reads
// a bounded number of bytes through an FIExtSource and checks every offset
// it takes from the file.
#ifndef TAVFI_SRC_EXTENDED_CONTAINERS_H
#define TAVFI_SRC_EXTENDED_CONTAINERS_H

#include <cstdint>

#include "extended/source.h"

enum FICompoundKind : uint16_t {
    FICompoundNone = 0,       // not a compound file, or its directory cannot be read
    FICompoundOther,          // a readable compound file of no kind below
    FICompoundWord97,         // a "WordDocument" stream
    FICompoundExcel97,        // a "Workbook" or "Book" stream
    FICompoundPowerPoint97,   // a "PowerPoint Document" stream
    FICompoundOutlookMessage, // "__properties_version1.0" and "__substg1.0_*" streams or storages
    FICompoundInstaller,      // a Windows Installer database (its root class, or its table streams)
    FICompoundVisio,          // a "VisioDocument" stream
    FICompoundPublisher,      // a "Quill" storage with a "Contents" stream
    FICompoundEncryptedOoxml, // "EncryptionInfo" with "EncryptedPackage"
    FICompoundInstallerPatch,     // a Windows Installer patch (its root class)
    FICompoundInstallerTransform, // a Windows Installer transform (its root class)
    FICompoundKindCount
};

// Reads the header and walks the directory (a bounded number of sectors).
FICompoundKind FIClassifyCompound(FIExtSource* s);

enum FICompoundStream : uint8_t {
    FICompoundStreamAbsent = 0,  // no compound file, or its root has no such stream
    FICompoundStreamPresent,     // the stream is there, its start not read (shorter than asked, or unreadable)
    FICompoundStreamRead,        // its first n bytes are in out
};

// Looks for the root's stream called name (ASCII, any case) and reads its
// first n bytes (n at most a sector) when its first sector, regular or in
// the mini stream, holds them. The same bounded walk as the
// classification's, and a bounded walk along the mini stream's chain.
FICompoundStream FICompoundStreamStart(FIExtSource* s, const char* name, uint8_t* out, uint32_t n);

enum FIZipKind : uint16_t {
    FIZipNone = 0,     // not a ZIP archive that can be read
    FIZipOther,        // a readable ZIP archive of no kind below
    FIZipEmpty,        // an end record alone (PK 05 06), no member
    FIZipDocx,         // Office Open XML: word/ parts
    FIZipDocm,         //   the same, macro-enabled: a word/vbaProject.bin part
    FIZipXlsx,         //   xl/ parts
    FIZipXlsm,
    FIZipPptx,         //   ppt/ parts
    FIZipPptm,
    FIZipOoxmlOther,   //   [Content_Types].xml and none of the above
    FIZipOdfText,      // OpenDocument, by its stored "mimetype" member
    FIZipOdfSpreadsheet,
    FIZipOdfPresentation,
    FIZipOdfGraphics,
    FIZipOdfFormula,
    FIZipOdfOther,     //   another application/vnd.oasis.opendocument.* type, or a
                       //   META-INF/manifest.xml with a compressed or empty mimetype
    FIZipEpub,         // mimetype application/epub+zip
    FIZipJar,          // META-INF/MANIFEST.MF, or .class members
    FIZipApk,          // AndroidManifest.xml with classes.dex
    FIZipXps,          // a .fdseq part at the root, or [Content_Types].xml with .fpage parts
    FIZipKmz,          // a .kml member at the root (doc.kml)
    FIZipXlsb,         // Office Open XML: xl/workbook.bin, the binary workbook
    FIZipVsdx,         //   visio/ parts
    FIZip3mf,          // 3D Manufacturing Format: 3D/3dmodel.model
    FIZipXpi,          // a signed browser extension: META-INF/mozilla.rsa
    FIZipOpenRaster,   // mimetype image/openraster
    FIZipOdfTextTemplate,          // OpenDocument templates, by their mimetype
    FIZipOdfSpreadsheetTemplate,
    FIZipOdfPresentationTemplate,
    FIZipOdfGraphicsTemplate,
    FIZipOdfDatabase,              // mimetype application/vnd.oasis.opendocument.base
    FIZipKindCount
};

// Reads the local header at 0 (and the end record and central directory when
// the first member alone cannot tell, or the local headers from 0 when the
// end of the file is missing).
FIZipKind FIClassifyZip(FIExtSource* s);

#endif
