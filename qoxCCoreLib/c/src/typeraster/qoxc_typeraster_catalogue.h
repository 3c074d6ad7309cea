/* qoxc_typeraster_catalogue.h - the catalogue of installed maker-made fonts.
 *
 * Only TrueType files whose OS/2 vendor identifier is "QXVN" are ours; each
 * is catalogued by family, style, weight and italic, and paired with the
 * ".qoxf" atlas of the same base name in the same scans (the atlas carries
 * the glyphs; the TrueType file only names them).
 *
 *   QoxCTypeRasterFontCatalogue *cat = QoxCTypeRasterFontCatalogue_new();
 *   uint32_t folders = 0;
 *   QoxCTypeRasterFontCatalogue_scanSystem(cat, &folders);
 *   const QoxCTypeRasterFontEntry *e = QoxCTypeRasterFontCatalogue_find(cat, "Lumen Sans", 600, 0);
 *   if (e && e->qoxf_path) ... load the atlas ...
 *   QoxCTypeRasterFontCatalogue_free(&cat);
 *
 * System folders: on Windows "%WINDIR%\Fonts" and
 * "%LOCALAPPDATA%\Microsoft\Windows\Fonts"; elsewhere "/usr/local/share/fonts"
 * and "$HOME/.local/share/fonts". Each is scanned as one folder, without
 * descending; a missing one is skipped.
 */
#ifndef QOXC_TYPERASTER_CATALOGUE_H
#define QOXC_TYPERASTER_CATALOGUE_H

#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOXC_FONT_NAME_SIZE 128u /* name buffers: 127 bytes of UTF-8 and the terminator */

/* What a TrueType file says about itself. */
typedef struct QoxCTypeRasterTrueTypeInfo {
    char family[QOXC_FONT_NAME_SIZE]; /* typographic family (name 16), else family (name 1) */
    char style[QOXC_FONT_NAME_SIZE];  /* typographic style (name 17), else style (name 2), else "" */
    uint16_t weight;                  /* OS/2 weight class, 100..900 */
    uint8_t italic;                   /* 1 when bit 0 of the OS/2 selection flags is set */
} QoxCTypeRasterTrueTypeInfo;

/* One installed font. */
typedef struct QoxCTypeRasterFontEntry {
    QoxCTypeRasterTrueTypeInfo info; /* names, weight, italic */
    char *ttf_path;                  /* the TrueType file */
    char *qoxf_path;                 /* its atlas; null until one is seen */
} QoxCTypeRasterFontEntry;

typedef struct QoxCTypeRasterFontCatalogue QoxCTypeRasterFontCatalogue;

/* Reads a whole TrueType file's names, weight and italic flag. 9 when it is
 * not a maker-made font: too short, no OS/2 table of 64 bytes with vendor
 * "QXVN", no name table or no family name, or tables outside the file. */
QoxCStatus QoxCTypeRasterTrueType_readInfo(const uint8_t *bytes, size_t size, QoxCTypeRasterTrueTypeInfo *out_info);

QoxCTypeRasterFontCatalogue *QoxCTypeRasterFontCatalogue_new(void); /* null when out of memory */
void QoxCTypeRasterFontCatalogue_free(QoxCTypeRasterFontCatalogue **catalogue); /* frees and nulls */

/* Adds the ".ttf" and ".qoxf" files of one folder (names compared without
 * case). 0; 2 memory; 8 null arguments; 10 the folder cannot be listed. */
QoxCStatus QoxCTypeRasterFontCatalogue_scanFolder(QoxCTypeRasterFontCatalogue *catalogue, const char *path);
/* Scans the system folders that exist; *out_count (may be null) gets how
 * many were scanned. 0, or the first failure other than a missing folder. */
QoxCStatus QoxCTypeRasterFontCatalogue_scanSystem(QoxCTypeRasterFontCatalogue *catalogue, uint32_t *out_count);

/* The entry of the family (ASCII case ignored) closest to the weight, the
 * italic flag counting most; null when the family is not there. */
const QoxCTypeRasterFontEntry *QoxCTypeRasterFontCatalogue_find(const QoxCTypeRasterFontCatalogue *catalogue,
                                                                const char *family, uint16_t weight, int italic);

/* Entries, sorted by family (ASCII case ignored), then italic, then weight. */
uint32_t QoxCTypeRasterFontCatalogue_count(const QoxCTypeRasterFontCatalogue *catalogue);
const QoxCTypeRasterFontEntry *QoxCTypeRasterFontCatalogue_entry(const QoxCTypeRasterFontCatalogue *catalogue,
                                                                 uint32_t index);
/* The ".qoxf" paths seen, in scan order, and the TrueType files passed over. */
uint32_t QoxCTypeRasterFontCatalogue_atlasCount(const QoxCTypeRasterFontCatalogue *catalogue);
const char *QoxCTypeRasterFontCatalogue_atlasPath(const QoxCTypeRasterFontCatalogue *catalogue, uint32_t index);
uint32_t QoxCTypeRasterFontCatalogue_skippedCount(const QoxCTypeRasterFontCatalogue *catalogue);

#ifdef __cplusplus
}
#endif

#endif
