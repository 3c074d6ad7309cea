/* imager_image.cpp - the image judgement, the boot kind and the image report.
 *
 * Sections: 1. judging  2. inspecting a file  3. boot kind  4. the report
 */
#include "imager_image.h"

#include <stdarg.h>
#include <string.h>

#include "foundation/qoxc_check.h"
#include "imager_inspect.h"
#include "imager_text.h"
#include "string/qoxc_format.h"
#include "string/qoxc_utf8.h"

// The one label that marks a Lumenwick image; each partition's label is compared to it exactly
// with strcmp, so case or trailing characters make it differ.
static const char root_label[] = "LUMWKROOTFS";

// Writes only when a buffer with room is given, so callers may pass NULL or size 0 to go without a
// message.
static void set_message(char *message, size_t message_size, const char *text)
{
    if (message != NULL && message_size > 0) {
        QoxCString_format(message, message_size, "%s", text);
    }
}

/* ---- 1. Judging ----------------------------------------------------------------- */

bool imager_bytes_equal(std::span<const uint8_t> bytes, size_t at, const void *text, size_t n)
{
    // The check `at <= size` comes first so that `size - at` cannot wrap. For example, with 512
    // bytes, at 510 and n 8, only 2 bytes remain, so the result is false and memcmp never reads
    // past the end.
    return at <= bytes.size() && bytes.size() - at >= n && memcmp(bytes.data() + at, text, n) == 0;
}

bool imager_source_holds(const imager_source *source, uint64_t offset, uint64_t length)
{
    uint64_t end = 0;
    // The end is added with an overflow check: offset 2^64-1 with length 2 fails instead of
    // wrapping to 1 and passing the size test.
    return imager_add_u64(offset, length, &end) && end <= source->size;
}

bool imager_judge_image(const imager_source *source, imager_image_info *out_info, char *message,
                        size_t message_size)
{
    QOXC_CHECK_ARG_RET(source != NULL && out_info != NULL, false);
    imager_image_info *info = out_info;
    // The info is cleared first, so every false return leaves it zeroed apart from the size set
    // just below.
    memset(info, 0, sizeof *info);
    set_message(message, message_size, "");
    info->size = source->size;

    // Sector 0 (the MBR) and sector 1 (the GPT header) must both exist. A 1000-byte file stops
    // here with "it is 1000 bytes".
    if (info->size < 2 * IMAGER_SECTOR) {
        if (message != NULL && message_size > 0) {
            QoxCString_format(message, message_size, "it is %llu bytes: too short to be a disk image",
                              (unsigned long long)info->size);
        }
        return false;
    }

    uint8_t mbr[IMAGER_SECTOR];
    uint8_t gpt_header[IMAGER_SECTOR];
    if (!imager_source_read(source, 0, mbr, sizeof mbr) ||
        !imager_source_read(source, IMAGER_SECTOR, gpt_header, sizeof gpt_header)) {
        set_message(message, message_size, "its first sectors could not be read");
        return false;
    }

    // The ISO signature is checked apart from the table, so an image can have both;
    // imager_boot_kind then prefers "iso".
    info->iso = imager_inspect_iso(source);

    // The GPT header wins over the MBR sector. A damaged GPT is fatal, but no table at all still
    // returns true with no partitions.
    if (imager_bytes_equal(gpt_header, 0, "EFI PART", 8)) {
        info->table_kind = IMAGER_TABLE_GPT;
        if (!imager_inspect_gpt(source, gpt_header, info)) {
            set_message(message, message_size,
                        "its GPT could not be read: the table is damaged or the file is cut short");
            return false;
        }
    } else if (imager_inspect_mbr(mbr, info)) {
        info->table_kind = IMAGER_TABLE_MBR;
    } else {
        info->table_kind = IMAGER_TABLE_NONE;
    }

    for (uint32_t i = 0; i < info->partition_count; i++) {
        imager_partition *p = &info->partitions[i];
        imager_inspect_file_system(source, p);
        // A partition whose inspection found no label keeps an empty label and never matches.
        if (strcmp(p->label, root_label) == 0) {
            info->root_label_found = 1;
        }
    }
    return true;
}

/* ---- 2. Inspecting a file --------------------------------------------------------- */

bool imager_inspect_image(const char *path, imager_image_info *out_info, char *message,
                          size_t message_size)
{
    QOXC_CHECK_ARG_RET(out_info != NULL, false);
    // Cleared here as well, so a failed open also leaves the info zeroed.
    memset(out_info, 0, sizeof *out_info);
    imager_source source;
    if (!imager_source_open(path, &source, message, message_size)) {
        return false;
    }
    bool judged = imager_judge_image(&source, out_info, message, message_size);
    // The source is closed whether or not the judgement succeeded.
    imager_source_close(&source);
    return judged;
}

/* ---- 3. Boot kind ------------------------------------------------------------------- */

const char *imager_boot_kind(const imager_image_info *info)
{
    if (info == NULL) {
        return "unknown";
    }
    if (info->iso) {
        return "iso";
    }
    if (info->partition_count == 0) {
        return "unknown";
    }
    if (info->table_kind == IMAGER_TABLE_GPT) {
        bool efi = false;
        bool bios = false;
        // The loop is also capped at IMAGER_MAX_PARTITIONS, so a count above the array size cannot
        // index past it.
        for (uint32_t i = 0; i < info->partition_count && i < IMAGER_MAX_PARTITIONS; i++) {
            efi = efi || info->partitions[i].efi_system;
            bios = bios || info->partitions[i].bios_boot;
        }
        if (!efi) {
            return "unknown";
        }
        // A BIOS boot partition counts only beside an EFI system partition. BIOS boot alone on GPT
        // gives "unknown".
        return bios ? "hybrid" : "efi";
    }
    if (info->table_kind == IMAGER_TABLE_MBR) {
        // Any MBR with partitions is "bios"; the entry types are not looked at.
        return "bios";
    }
    return "unknown";
}

/* ---- 4. The report ------------------------------------------------------------------ */

/* Appends to the report while it is at most IMAGER_REPORT_SIZE - 1 bytes long;
 * the formatter cuts what does not fit. */
static void report_append(char *text, size_t size, const char *format, ...) QOXC_PRINTF(3, 4);

static void report_append(char *text, size_t size, const char *format, ...)
{
    size_t used = strlen(text);
    // Nothing is added once the text has no room for one more byte plus its terminator.
    if (used > IMAGER_REPORT_SIZE - 1 || used + 1 >= size) {
        return;
    }
    va_list args;
    va_start(args, format);
    QoxCString_formatV(text + used, size - used, format, args);
    va_end(args);
}

/* Copies `text` cut to `size` - 1 bytes. Labels keep their UTF-8, so a cut
 * that falls inside a letter drops the whole letter rather than leave a
 * broken sequence at the end of the shown text. */
static void report_copy_cut(char *out, size_t size, const char *text)
{
    size_t n = strlen(text);
    // Only an over-long text is cut. With size 6, a 6-byte label "abcdé" has its limit of 5 inside
    // the two-byte é, so 4 bytes ("abcd") are kept.
    if (n >= size) {
        n = QoxCString_utf8CutLength(text, size - 1);
    }
    memcpy(out, text, n);
    out[n] = '\0';
}

bool imager_image_report(const char *path, imager_image_info *out_info, imager_inspect_fn inspect,
                         char *out_text, size_t text_size, uint32_t *out_colour)
{
    QOXC_CHECK_ARG_RET(out_info != NULL && out_text != NULL && text_size > 0 && out_colour != NULL,
                       false);
    memset(out_info, 0, sizeof *out_info);
    if (text_size > IMAGER_REPORT_SIZE) {
        // After clamping, `whole` (twice the report size) is always larger than the final text, so
        // the single cut below decides what is shown.
        text_size = IMAGER_REPORT_SIZE; /* the report never grows past 700 bytes */
    }
    out_text[0] = '\0';

    // With no path there is nothing to inspect: a grey hint is shown and false is returned.
    if (path == NULL || path[0] == '\0') {
        QoxCString_format(out_text, text_size, "%s",
                          "A file made by the image maker, lumenwickMakeImage.sh. Type its path, "
                          "or press Browse.");
        *out_colour = IMAGER_REPORT_GREY;
        return false;
    }

    char message[IMAGER_MESSAGE_SIZE];
    message[0] = '\0';
    if (inspect == NULL) {
        inspect = imager_inspect_image;
    }
    // An inspection failure shows its own message in red, cut like any report.
    if (!inspect(path, out_info, message, sizeof message)) {
        report_copy_cut(out_text, text_size, message);
        *out_colour = IMAGER_REPORT_RED;
        return false;
    }

    /* Built whole past the cut (a partition line is at most about 110 bytes),
     * then cut once where a letter ends. */
    char whole[2 * IMAGER_REPORT_SIZE];
    const imager_image_info *info = out_info;
    char size_text[IMAGER_SIZE_TEXT_SIZE];
    imager_format_size(info->size, size_text, sizeof size_text);
    QoxCString_format(whole, sizeof whole, "%s,  %s,  made as --target=%s", size_text,
                      info->root_label_found ? "a Lumenwick image" : "NOT a Lumenwick image",
                      imager_boot_kind(info));
    // Partitions are numbered from 1. An empty name or file system is shown as "-"; the label is
    // printed as it is, even when empty.
    for (uint32_t i = 0; i < info->partition_count && i < IMAGER_MAX_PARTITIONS; i++) {
        const imager_partition *p = &info->partitions[i];
        char part_size[IMAGER_SIZE_TEXT_SIZE];
        imager_format_size(p->size, part_size, sizeof part_size);
        report_append(whole, sizeof whole, "\n%u    %s    %s    %s    %s", (unsigned)(i + 1),
                      p->name[0] != '\0' ? p->name : "-", part_size,
                      p->file_system[0] != '\0' ? p->file_system : "-", p->label);
    }
    // The warning is appended after the partition lines, so on a tight buffer it is the first part
    // to be cut away.
    if (!info->root_label_found) {
        report_append(whole, sizeof whole, "%s",
                      "\nNo partition of it is labelled LUMWKROOTFS, which every image of the "
                      "image maker has. It is not written.");
    }
    report_copy_cut(out_text, text_size, whole);
    *out_colour = info->root_label_found ? IMAGER_REPORT_LIGHT : IMAGER_REPORT_RED;
    // True only with the root label; the colour follows the same test, so red always comes with
    // false.
    return info->root_label_found != 0;
}
