/* qox_font.cpp - the fallback walk, the font choice and the run-time source.
 *
 * Sections: requests, the walk, font choice, run-time source and default.
 */
#include "gui/font/qox_font.h"

#include "gui/core/qox_obj.h"

namespace {

/* Letters that get a zero-width missing box: the zero-width non-joiner and
 * the private-use letter fonts use for "no glyph here on purpose". */
constexpr uint32_t kZeroWidthNonJoiner = 0x200C;
// Letters below this one are control letters; like the two above, they get a box that is zero wide
// and does not advance.
constexpr uint32_t kPrivateNoGlyph = 0xF8FF;
constexpr uint32_t kFirstPrintable = 0x20;

// Run-time font source, null until qox_font_set_source_ops installs one. qox_font_get and
// qox_font_release_all read it on every call, so a change takes effect at the next call.
const qox_font_source_ops *g_source_ops = nullptr;

// Indexed by a normalized family, which is always below QOX_FONT_FAMILY_COUNT, so the index stays
// in range.
const char *const kFamilyNames[QOX_FONT_FAMILY_COUNT] = {
    "wisp Sans", "wisp Compact", "wisp Orbit", "wisp Arcade", "wisp Fusion", "wisp Serif",
};
// One letter per family, in the same order as kFamilyNames; it is indexed the same way.
constexpr char kFamilyLetters[] = "scoafr";

// Sizes the box from the font the caller asked, not from the fallback. For a line height of 16,
// 'A' gets width 8, advance 10 and height 16, while U+200C gets width 0, advance 0 and height 16.
// A line height of 0 or less gives a 0 by 0 box.
void fill_missing_box(const qox_font *first, qox_glyph_info *info, uint32_t letter)
{
    const int32_t line = first->line_height;
    const bool visible = letter >= kFirstPrintable && letter != kPrivateNoGlyph && letter != kZeroWidthNonJoiner;
    const int32_t width = visible && line > 0 ? line / 2 : 0;
    info->font = nullptr;
    info->width = static_cast<uint16_t>(width);
    info->advance = static_cast<uint16_t>(visible ? width + 2 : 0);
    info->height = static_cast<uint16_t>(line > 0 ? line : 0);
    info->offset_x = 0;
    info->offset_y = 0;
    info->bpp = 1;
    info->missing = 1;
    info->distance_range = 0;
}

const qox_font *default_font()
{
    return &qox_font_text_16;
}

} // namespace

/* ---- Requests ------------------------------------------------------------------ */

extern "C" qox_font_request qox_font_request_normalize(const qox_font_request *request)
{
    // Value-initialised, so a null request reads as all zero.
    qox_font_request r{};
    if (request != nullptr) {
        r = *request;
    }
    // The family check also guards the array indexing in the two functions below. For example,
    // family 9 becomes Sans with the letter 's'.
    if (r.mono || r.family >= QOX_FONT_FAMILY_COUNT) {
        r.family = QOX_FONT_FAMILY_SANS;
    }
    return r;
}

extern "C" const char *qox_font_request_family_name(const qox_font_request *request)
{
    const qox_font_request r = qox_font_request_normalize(request);
    return r.mono ? "wisp Mono" : kFamilyNames[r.family];
}

extern "C" char qox_font_request_family_letter(const qox_font_request *request)
{
    return kFamilyLetters[qox_font_request_normalize(request).family];
}

/* ---- The walk -------------------------------------------------------------------- */

extern "C" bool qox_font_get_glyph_info(const qox_font *font, qox_glyph_info *out_info, uint32_t letter,
                                        uint32_t next_letter)
{
    if (font == nullptr || out_info == nullptr) {
        return false;
    }
    // The bitmap callbacks do not set font, so it stays null unless the walk names the font that
    // answered.
    out_info->font = nullptr;
    const qox_font *placeholder = nullptr;
    for (const qox_font *f = font; f != nullptr; f = f->fallback) {
        if (f->get_glyph_info == nullptr || !f->get_glyph_info(f, out_info, letter, next_letter)) {
            continue;
        }
        // A real glyph wins at once, even when an earlier font in the chain offered a placeholder.
        if (!out_info->missing) {
            out_info->font = f;
            return true;
        }
        if (placeholder == nullptr) {
            placeholder = f; /* a later font may still have the real glyph */
        }
    }
    // Later fonts in the chain have overwritten out_info since the placeholder was found, so the
    // placeholder font is asked again to refill it.
    if (placeholder != nullptr && placeholder->get_glyph_info(placeholder, out_info, letter, next_letter)) {
        out_info->font = placeholder;
        return true;
    }
    fill_missing_box(font, out_info, letter);
    return false;
}

extern "C" const uint8_t *qox_font_get_glyph_pixels(const qox_font *font, uint32_t letter)
{
    // This does not walk the chain; the caller passes the font named in the glyph info.
    if (font == nullptr || font->get_glyph_pixels == nullptr) {
        return nullptr;
    }
    return font->get_glyph_pixels(font, letter);
}

extern "C" uint16_t qox_font_get_glyph_width(const qox_font *font, uint32_t letter, uint32_t next_letter)
{
    qox_glyph_info info{};
    if (font == nullptr) {
        return 0;
    }
    // The result is ignored because the missing box also sets an advance. With a line height of
    // 16, a letter no font has measures 10.
    qox_font_get_glyph_info(font, &info, letter, next_letter);
    return info.advance;
}

/* ---- Font choice ------------------------------------------------------------------ */

extern "C" const qox_font *qox_font_get_builtin(int32_t size)
{
    // A size of 18 gives text 20. A size of 0 or below gives text 16, and 100 gives text 31.
    if (size < 16) {
        return &qox_font_text_16;
    }
    if (size < 20) {
        return &qox_font_text_20;
    }
    if (size < 25) {
        return &qox_font_text_25;
    }
    return &qox_font_text_31;
}

extern "C" const qox_font *qox_font_get(const qox_font_request *request, int32_t size)
{
    // The pointer is read once, so the check and the call use the same record. A null answer falls
    // through to the built-in fonts, so the result is never null.
    const qox_font_source_ops *ops = g_source_ops;
    if (ops != nullptr && ops->get != nullptr) {
        const qox_font *font = ops->get(request, size);
        if (font != nullptr) {
            return font;
        }
    }
    return qox_font_get_builtin(size);
}

/* ---- Run-time source and default ----------------------------------------------- */

extern "C" void qox_font_set_source_ops(const qox_font_source_ops *ops)
{
    g_source_ops = ops;
}

extern "C" void qox_font_release_all(void)
{
    // With no source installed nothing is freed; the built-in fonts are constant.
    const qox_font_source_ops *ops = g_source_ops;
    if (ops != nullptr && ops->release_all != nullptr) {
        ops->release_all();
    }
}

extern "C" void qox_font_init(void)
{
    qox_core_set_font_default_cb(default_font);
}
