/* qox_font_bitmap.cpp - glyph lookup, kerning and the callbacks of bitmap
 * fonts.
 *
 * Sections: character maps, glyph-id lookup, kerning, callbacks.
 */
#include "gui/font/qox_font_bitmap.h"

// The 20-bit and 12-bit fields share one 32-bit word and the four byte fields follow, so each
// glyph id indexes a fixed 8-byte record.
static_assert(sizeof(qox_bitmap_glyph) == 8, "a glyph record stays 8 bytes");

namespace {

constexpr uint32_t kTab = 0x09;
constexpr uint32_t kSpace = 0x20;

/* ---- Character maps ------------------------------------------------------ */

/* Index of d in a sorted u16 list, or -1. */
int32_t find_offset(const uint16_t *list, uint32_t size, uint32_t d)
{
    // The list holds 16-bit offsets, so an offset above 0xFFFF can never match.
    if (list == nullptr || d > 0xFFFFu) {
        return -1;
    }
    uint32_t lo = 0;
    uint32_t hi = size;
    // Lower-bound search: lo ends at the first entry not below d. For the list {1, 4, 9} and d =
    // 4, it ends at index 1; for d = 5 it ends at index 2, which holds 9, so the result is -1.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (list[mid] < d) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return (lo < size && list[lo] == d) ? static_cast<int32_t>(lo) : -1;
}

/* Glyph id for offset d in a map that covers it (0: none). */
uint32_t resolve_in_map(const qox_char_map *map, uint32_t d)
{
    switch (map->kind) {
    case QOX_CHAR_MAP_DENSE_OFFSETS: {
        const auto *offsets = static_cast<const uint8_t *>(map->glyph_offsets);
        if (offsets == nullptr) {
            return 0;
        }
        // Each code point in the map has its own u8 offset from first_glyph.
        return map->first_glyph + offsets[d];
    }
    case QOX_CHAR_MAP_SPARSE_OFFSETS: {
        const int32_t i = find_offset(map->code_offsets, map->list_size, d);
        const auto *offsets = static_cast<const uint16_t *>(map->glyph_offsets);
        if (i < 0 || offsets == nullptr) {
            return 0;
        }
        // For sparse kinds the glyph is found by the position of d in code_offsets, not by d
        // itself.
        return map->first_glyph + offsets[i];
    }
    case QOX_CHAR_MAP_DENSE_RUN:
        return map->first_glyph + d;
    case QOX_CHAR_MAP_SPARSE_RUN: {
        const int32_t i = find_offset(map->code_offsets, map->list_size, d);
        return i < 0 ? 0 : map->first_glyph + static_cast<uint32_t>(i);
    }
    default:
        return 0;
    }
}

/* ---- Glyph-id lookup ------------------------------------------------------- */

uint32_t lookup_uncached(const qox_bitmap_font *bitmap, uint32_t letter)
{
    if (bitmap->char_maps == nullptr) {
        return 0;
    }
    for (uint32_t m = 0; m < bitmap->char_map_count; m++) {
        const qox_char_map *map = &bitmap->char_maps[m];
        // One unsigned compare tests both ends of the range. For first = 0x20 and span = 95,
        // letter 0x10 gives d = 0xFFFFFFF0, which fails d < 95.
        const uint32_t d = letter - map->first; /* wraps for letters below first */
        if (d < map->span) {
            return resolve_in_map(map, d); /* the covering map decides, hit or miss */
        }
    }
    return 0;
}

/* ---- Kerning ----------------------------------------------------------------- */

int32_t kerning_pairs(const qox_kern_pairs *kp, uint32_t left, uint32_t right)
{
    if (kp->pairs == nullptr || kp->values == nullptr) {
        return 0;
    }
    const bool wide = kp->id_width == QOX_KERN_IDS_16;
    // Ids wider than the list's id width cannot be in it, so the search is skipped.
    if (!wide && (left > 0xFFu || right > 0xFFu)) {
        return 0;
    }
    if (wide && (left > 0xFFFFu || right > 0xFFFFu)) {
        return 0;
    }
    const auto *ids8 = static_cast<const uint8_t *>(kp->pairs);
    const auto *ids16 = static_cast<const uint16_t *>(kp->pairs);
    uint32_t lo = 0;
    uint32_t hi = kp->pair_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t l = wide ? ids16[2 * mid] : ids8[2 * mid];
        const uint32_t r = wide ? ids16[2 * mid + 1] : ids8[2 * mid + 1];
        // Pairs are ordered by left id, then right id, so this compares pairs as a whole.
        if (l < left || (l == left && r < right)) {
            lo = mid + 1;
        } else if (l == left && r == right) {
            return kp->values[mid];
        } else {
            hi = mid;
        }
    }
    return 0;
}

int32_t kerning_classes(const qox_kern_classes *kc, uint32_t left, uint32_t right)
{
    if (kc->class_values == nullptr || kc->left_classes == nullptr || kc->right_classes == nullptr) {
        return 0;
    }
    const uint32_t lc = kc->left_classes[left];
    const uint32_t rc = kc->right_classes[right];
    /* A class beyond the matrix would read outside it; such a font gets none. */
    if (lc == 0 || rc == 0 || lc > kc->left_class_count || rc > kc->right_class_count) {
        return 0;
    }
    // Classes count from 1, and the matrix is stored row by row. For left class 2 and right class
    // 3 in a 4-column matrix, the index is 1 * 4 + 2 = 6.
    return kc->class_values[(lc - 1) * kc->right_class_count + (rc - 1)];
}

int32_t kerning_uncached(const qox_bitmap_font *bitmap, uint32_t left, uint32_t right)
{
    if (bitmap->kerning == nullptr) {
        return 0;
    }
    if (bitmap->class_kerning) {
        return kerning_classes(static_cast<const qox_kern_classes *>(bitmap->kerning), left, right);
    }
    return kerning_pairs(static_cast<const qox_kern_pairs *>(bitmap->kerning), left, right);
}

const qox_bitmap_font *bitmap_of(const qox_font *font)
{
    // Relies on every font given these callbacks having a qox_bitmap_font as its source.
    return font != nullptr ? static_cast<const qox_bitmap_font *>(font->source) : nullptr;
}

} // namespace

extern "C" uint32_t qox_bitmap_font_glyph_id(const qox_bitmap_font *bitmap, uint32_t letter)
{
    if (bitmap == nullptr) {
        return 0;
    }
    qox_font_lookup_cache *cache = bitmap->lookup_cache;
    // Direct-mapped by the low 8 bits: 'A' (0x41) and U+0141 share slot 0x41, and each lookup of
    // one evicts the other.
    const uint32_t slot = letter & 0xFFu;
    if (cache != nullptr && cache->letters[slot] == letter) {
        return cache->glyphs[slot];
    }
    const uint32_t id = lookup_uncached(bitmap, letter);
    if (cache != nullptr) {
        // The last lookup is recorded even when its id is too wide for a slot.
        cache->last_letter = letter;
        cache->last_glyph = id;
        if (id < 0x10000u) { /* the slot's id is 16 bits */
            cache->letters[slot] = letter;
            cache->glyphs[slot] = static_cast<uint16_t>(id);
        }
    }
    return id;
}

extern "C" int32_t qox_bitmap_font_kerning(const qox_bitmap_font *bitmap, uint32_t left_id, uint32_t right_id)
{
    if (bitmap == nullptr || bitmap->kerning == nullptr) {
        return 0;
    }
    qox_font_lookup_cache *cache = bitmap->lookup_cache;
    // Class kerning is read directly from the matrix and never cached. A left id of 0 would make a
    // key of 0, which marks an empty slot, so such pairs are not cached. Keys hold 16 bits per id,
    // so wider ids skip the cache.
    if (cache == nullptr || bitmap->class_kerning || left_id == 0 || left_id > 0xFFFFu || right_id > 0xFFFFu) {
        return kerning_uncached(bitmap, left_id, right_id);
    }
    const uint32_t key = left_id | (right_id << 16);
    // Multiplies the key, keeps the bits from 16 up and masks them to one of the 512 slots; a
    // colliding pair overwrites the slot.
    const uint32_t slot = ((key * 0x9E3779B1u) >> 16) & (QOX_FONT_CACHE_KERNS - 1);
    if (cache->kern_keys[slot] == key) {
        return cache->kern_values[slot];
    }
    const int32_t value = kerning_uncached(bitmap, left_id, right_id);
    cache->kern_keys[slot] = key;
    cache->kern_values[slot] = static_cast<int8_t>(value); /* pair values are i8 */
    return value;
}

/* ---- Callbacks ------------------------------------------------------------------ */

extern "C" bool qox_bitmap_font_get_glyph_info(const qox_font *font, qox_glyph_info *out_info, uint32_t letter,
                                               uint32_t next_letter)
{
    const qox_bitmap_font *bitmap = bitmap_of(font);
    if (bitmap == nullptr || out_info == nullptr || letter == 0 || bitmap->glyphs == nullptr) {
        return false;
    }
    const bool tab = letter == kTab;
    // A tab is measured as a space, then its advance and width are doubled below.
    const uint32_t id = qox_bitmap_font_glyph_id(bitmap, tab ? kSpace : letter);
    if (id == 0) {
        return false;
    }
    int32_t kern = 0;
    if (bitmap->kerning != nullptr && next_letter != 0) {
        // Kerning is looked up only when the next letter also has a glyph in this same font.
        const uint32_t next_id = qox_bitmap_font_glyph_id(bitmap, next_letter);
        if (next_id != 0) {
            kern = qox_bitmap_font_kerning(bitmap, id, next_id);
        }
    }
    const qox_bitmap_glyph *g = &bitmap->glyphs[id];
    const int32_t adv16 = static_cast<int32_t>(g->advance) * (tab ? 2 : 1);
    // The kerning value is scaled by kerning_scale sixteenths, giving sixteenths of a pixel, the
    // same unit as the glyph's advance.
    const int32_t kern16 = (kern * static_cast<int32_t>(bitmap->kerning_scale)) >> 4;
    // Adding 8 before the shift rounds to the nearest pixel. An advance of 152 sixteenths gives
    // (152 + 8) >> 4 = 10; with a kerning of -8 at scale 16 it gives 152 >> 4 = 9.
    const int32_t advance = (adv16 + kern16 + 8) >> 4;
    /* A kerning larger than the glyph's advance must not wrap to a huge one. */
    out_info->advance = static_cast<uint16_t>(advance < 0 ? 0 : advance);
    out_info->width = static_cast<uint16_t>(g->width * (tab ? 2 : 1));
    out_info->height = g->height;
    out_info->offset_x = g->offset_x;
    out_info->offset_y = g->offset_y;
    out_info->bpp = bitmap->bpp;
    out_info->missing = 0;
    out_info->distance_range = bitmap->distance_range;
    return true;
}

extern "C" const uint8_t *qox_bitmap_font_get_glyph_pixels(const qox_font *font, uint32_t letter)
{
    const qox_bitmap_font *bitmap = bitmap_of(font);
    if (bitmap == nullptr || letter == 0 || bitmap->glyphs == nullptr || bitmap->pixels == nullptr) {
        return nullptr;
    }
    const uint32_t id = qox_bitmap_font_glyph_id(bitmap, letter == kTab ? kSpace : letter);
    // Pixels are served only in the plain format; other formats return null even when the glyph
    // exists.
    if (id == 0 || bitmap->pixel_format != 0) {
        return nullptr;
    }
    return bitmap->pixels + bitmap->glyphs[id].pixel_offset;
}
