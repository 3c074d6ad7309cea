/* imager_disk.cpp - judging a surveyed disk and the two lines the list shows.
 * Platform-free: the survey itself is in imager_disk_win.cpp and
 * imager_disk_linux.cpp. */
#include "imager_disk.h"

#include "imager_text.h"
#include "imager_write.h"
#include "string/qoxc_format.h"

#include <string.h>

#ifdef _WIN32
// The reason names the system the build is for, so a disk refused for holding the running system
// says which one.
static const char k_system_reason[] = "Windows runs from it";
#else
static const char k_system_reason[] = "Linux runs from it";
#endif

bool imager_judge_disk(const imager_disk *disk, uint64_t image_size, bool image_on_it,
                       bool allow_non_usb, char *out_reason, size_t reason_size)
{
    char scratch[IMAGER_DISK_REASON_SIZE];
    // Callers that only want the verdict may pass no buffer; the reason is then written to this
    // local buffer and dropped.
    if (out_reason == nullptr || reason_size == 0) { /* the verdict is still wanted */
        out_reason = scratch;
        reason_size = sizeof scratch;
    }
    // Cleared first so that an offered disk leaves an empty reason. Each refusal below overwrites
    // it.
    out_reason[0] = '\0';
    if (disk == nullptr) {
        QoxCString_format(out_reason, reason_size, "%s", "no disk");
        return true;
    }
    // The tests run in a fixed order and the first match decides. A system disk that also holds
    // the image reports only the system reason.
    if (disk->system) {
        QoxCString_format(out_reason, reason_size, "%s", k_system_reason);
        return true;
    }
    if (image_on_it) {
        QoxCString_format(out_reason, reason_size, "%s", "the image file is on it");
        return true;
    }
    // removable_kind is 1 for USB, SD and MMC buses, or the device's own flag otherwise.
    // allow_non_usb (the command line's --all) lifts only this test.
    if (!disk->removable_kind && !allow_non_usb) {
        QoxCString_format(out_reason, reason_size, "%s", "not a USB disk or a memory card");
        return true;
    }
    /* The copy's own rule: a disk it would refuse is not offered, and one
     * whose sector size it cannot write is not called too small. */
    imager_status fits = imager_check_fit(image_size, disk->size, disk->sector_size);
    // imager_check_fit is the same rule the write applies, so a disk offered here is not later
    // refused for its size or sector size.
    if (fits == IMAGER_STATUS_WRITTEN)
        return false;
    if (fits == IMAGER_STATUS_BAD_SECTOR_SIZE) {
        QoxCString_format(out_reason, reason_size, "its sector size (%u bytes) is not one this program writes",
                          (unsigned)disk->sector_size);
        return true;
    }
    // Any other status is reported as too small, with both sizes in the same text form the list
    // uses elsewhere.
    char image_text[IMAGER_SIZE_TEXT_SIZE];
    char disk_text[IMAGER_SIZE_TEXT_SIZE];
    imager_format_size(image_size, image_text, sizeof image_text);
    imager_format_size(disk->size, disk_text, sizeof disk_text);
    QoxCString_format(out_reason, reason_size, "too small: the image is %s, the disk %s",
                      image_text, disk_text);
    return true;
}

void imager_disk_title(const imager_disk *disk, char *out_text, size_t size)
{
    if (out_text == nullptr || size == 0)
        return;
    out_text[0] = '\0';
    if (disk == nullptr)
        return;
    char size_text[IMAGER_SIZE_TEXT_SIZE];
    imager_format_size(disk->size, size_text, sizeof size_text);
    // An empty name shows as "(no name)", so the title always has four fields even when the device
    // gave no vendor or product.
    const char *name = disk->name[0] ? disk->name : "(no name)";
#ifdef _WIN32
    QoxCString_format(out_text, size, "PhysicalDrive%u    %s    %s    %s", (unsigned)disk->number,
                      size_text, disk->bus, name);
#else
    QoxCString_format(out_text, size, "%s    %s    %s    %s", disk->device_path, size_text,
                      disk->bus, name);
#endif
}

void imager_disk_status(const imager_disk *disk, bool not_offered, const char *reason,
                        char *out_text, size_t size)
{
    if (out_text == nullptr || size == 0)
        return;
    out_text[0] = '\0';
    if (disk == nullptr)
        return;
    bool has_letters = disk->letters[0] != '\0';
    // The five pieces are joined in order. A disk with letters "E: F:" that is offered gives "Now
    // E: F:.  Can be written." A null reason leaves only "Not offered: ".
    QoxCString_format(out_text, size, "%s%s%s%s%s", has_letters ? "Now " : "",
                      has_letters ? disk->letters : "", has_letters ? ".  " : "",
                      not_offered ? "Not offered: " : "Can be written.",
                      not_offered && reason ? reason : "");
}

/* STORAGE_BUS_TYPE values and what the list shows for them. */
struct imager_bus_entry {
    uint32_t type;     /* STORAGE_BUS_TYPE value */
    const char *name;  /* shown in the title line */
    // Only USB, SD and MMC carry 1 in the table below.
    uint8_t removable; /* 1: always counts as removable; 0: the device's flag decides */
};

// Bus types missing from this table fall through to "?" and 0 in imager_disk_bus_name.
static constexpr imager_bus_entry k_buses[] = {
    {1, "SCSI", 0}, {2, "ATAPI", 0}, {3, "ATA", 0},    {4, "1394", 0},
    {7, "USB", 1},  {8, "RAID", 0},  {10, "SAS", 0},   {11, "SATA", 0},
    {12, "SD", 1},  {13, "MMC", 1},  {14, "Virtual", 0}, {17, "NVMe", 0},
};

// The lookup is linear and the first match wins. For example, 7 gives "USB" with removable 1, 11
// gives "SATA" with 0, and 5 gives "?" with 0.
const char *imager_disk_bus_name(uint32_t bus_type, uint8_t *out_removable)
{
    for (const imager_bus_entry &bus : k_buses) {
        if (bus.type == bus_type) {
            if (out_removable)
                *out_removable = bus.removable;
            return bus.name;
        }
    }
    if (out_removable)
        *out_removable = 0;
    return "?";
}

void imager_disk_append_name(char *name, const char *text, size_t length)
{
    if (name == nullptr || text == nullptr)
        return;
    // Device fields may be zero-padded, so the text ends at the first zero byte within length even
    // when length is larger.
    const void *zero = memchr(text, 0, length);
    if (zero)
        length = (size_t)((const char *)zero - text);
    while (length > 0 && text[length - 1] == ' ')
        length--;
    while (length > 0 && text[0] == ' ') {
        text++;
        length--;
    }
    if (length == 0)
        return;
    // strnlen caps used at 79, so a name left without a terminator cannot be read past its 80-byte
    // buffer.
    size_t used = strnlen(name, IMAGER_DISK_NAME_SIZE - 1);
    // The 2 covers the joining space and the terminator. With used 70 and length 8, the sum 80
    // exceeds 79, so the whole text is dropped rather than cut.
    if (used + length + 2 > IMAGER_DISK_NAME_SIZE - 1)
        return;
    if (used > 0)
        name[used++] = ' ';
    /* The text comes from the device itself and is printed to terminals. */
    for (size_t i = 0; i < length; i++)
        name[used + i] = imager_shown_byte((unsigned char)text[i]);
    // The terminator goes right after the copied text. The size check above keeps this index at 79
    // or below.
    name[used + length] = '\0';
}
