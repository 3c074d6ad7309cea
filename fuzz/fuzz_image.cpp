// Judges arbitrary bytes as a disk image and renders the report for them.
#include <stddef.h>
#include <stdint.h>

#include "imager_image.h"

static imager_source g_source;

static bool judge_fuzz_bytes(const char *, imager_image_info *info, char *message, size_t size)
{
    return imager_judge_image(&g_source, info, message, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (64u << 10)) return 0;  // a GPT and a few probes fit; keep runs fast
    imager_source_from_memory(&g_source, data, size);
    imager_image_info info;
    char text[IMAGER_REPORT_SIZE];
    uint32_t colour = 0;
    imager_image_report("fuzz.img", &info, judge_fuzz_bytes, text, sizeof text, &colour);
    (void)imager_boot_kind(&info);
    return 0;
}
