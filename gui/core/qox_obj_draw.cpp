/* qox_obj_draw.cpp - draw descriptors from styles and the per-object draw
 * cache.
 *
 * Sections: opacity and colour helpers; the five initialisers; the draw
 * cache (rectangle slots and the summary slot).
 */
#include "gui/core/qox_obj_draw.h"

#include <string.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_obj_style.h"

namespace {

/* ---- Opacity and colour helpers ---------------------------------------------------- */

/* The part's opacity combined with the main part's (for other parts). */
qox_opa combined_opa(const qox_obj *obj, qox_part part)
{
    uint32_t opa = qox_obj_get_style_opa(obj, part);
    // The main part's opacity is never combined with itself. Other parts are scaled by it unless
    // it reaches QOX_OPA_MAX, which scale_opa below treats as fully covering.
    if (part != QOX_PART_MAIN) {
        uint32_t main_opa = qox_obj_get_style_opa(obj, QOX_PART_MAIN);
        if (main_opa < QOX_OPA_MAX) {
            // The shift divides by 256. A part at 200 under a main part at 128 becomes (200 * 128)
            // >> 8 = 100.
            opa = (opa * main_opa) >> 8;
        }
    }
    return static_cast<qox_opa>(opa);
}

/* An element's opacity under the combined one. */
qox_opa scale_opa(qox_opa element, qox_opa combined)
{
    if (combined >= QOX_OPA_MAX) { /* 253 and up count as covering */
        return element;
    }
    // Same >> 8 scaling as combined_opa. Element 255 under combined 128 gives 127; under combined
    // 2 it gives 1.
    return static_cast<qox_opa>((static_cast<uint32_t>(element) * combined) >> 8);
}

/* The part's colour filter, read once per descriptor. */
struct ColorFilter {
    const qox_color_filter_dsc *dsc; /* null: none */
    qox_opa opa;                     /* 0: none */
};

// The filter opacity is fetched only when a callback exists. So opa stays 0, meaning no filtering,
// for a missing descriptor or callback. Reading both once saves a style lookup per colour.
ColorFilter filter_of(const qox_obj *obj, qox_part part)
{
    ColorFilter f{qox_obj_get_style_color_filter_dsc(obj, part), 0};
    if (f.dsc != nullptr && f.dsc->filter_cb != nullptr) {
        f.opa = qox_obj_get_style_color_filter_opa(obj, part);
    }
    return f;
}

// Relies on filter_of: a non-zero opa implies that dsc and its callback are set, so the callback
// is called only then. Otherwise the colour passes through unchanged.
qox_color filtered(const ColorFilter &f, qox_color color)
{
    return f.opa != 0 ? f.dsc->filter_cb(f.dsc, color, f.opa) : color;
}

// Clamps a gradient stop taken from a style into the 0..255 fraction range: -5 becomes 0, 300
// becomes 255, 128 stays 128.
uint8_t to_frac(int32_t stop)
{
    return static_cast<uint8_t>(stop < 0 ? 0 : stop > 255 ? 255 : stop);
}

/* A text source (first byte 0x80 or above) is a symbol drawn with a font. */
bool is_symbol_src(const void *src)
{
    // A null source is never a symbol. Otherwise only the first byte is read, so the source must
    // point at readable memory.
    return src != nullptr && *static_cast<const uint8_t *>(src) >= 0x80;
}

/* ---- Rectangle ---------------------------------------------------------------------------- */

void rect_background(const qox_obj *obj, qox_part part, const ColorFilter &f, qox_draw_rect_dsc *dsc)
{
    // The opacity is written before the early return, so a background at QOX_OPA_MIN or below
    // still overwrites the caller's value, while colour and gradient keep theirs.
    dsc->bg_opa = qox_obj_get_style_bg_opa(obj, part);
    if (dsc->bg_opa <= QOX_OPA_MIN) {
        return;
    }
    dsc->bg_color = filtered(f, qox_obj_get_style_bg_color(obj, part));
    // A gradient descriptor in the style takes precedence over the simple gradient styles below;
    // one whose direction is NONE falls back to them.
    const auto *grad = static_cast<const qox_grad_dsc *>(qox_obj_get_style_bg_grad(obj, part));
    if (grad != nullptr && grad->dir != QOX_GRAD_DIR_NONE) {
        dsc->bg_grad = *grad;
        // The stop count copied from the style is capped so the loop below never indexes past the
        // stops array.
        if (dsc->bg_grad.stops_count > QOX_GRAD_MAX_STOPS) {
            dsc->bg_grad.stops_count = QOX_GRAD_MAX_STOPS;
        }
        for (uint8_t i = 0; i < dsc->bg_grad.stops_count; ++i) {
            dsc->bg_grad.stops[i].color = filtered(f, dsc->bg_grad.stops[i].color);
        }
        return;
    }
    // Without a usable descriptor the gradient is built from the simple styles. Direction and
    // dither are masked to three bits, so only values 0 to 7 survive.
    dsc->bg_grad.dir = qox_obj_get_style_bg_grad_dir(obj, part) & 0x7;
    dsc->bg_grad.stops_count = QOX_GRAD_MAX_STOPS;
    // The first stop reuses the background colour, which was already filtered above, so it must
    // not pass through the filter a second time.
    dsc->bg_grad.stops[0].color = dsc->bg_color;
    dsc->bg_grad.stops[0].frac = to_frac(qox_obj_get_style_bg_main_stop(obj, part));
    dsc->bg_grad.stops[1].color = filtered(f, qox_obj_get_style_bg_grad_color(obj, part));
    dsc->bg_grad.stops[1].frac = to_frac(qox_obj_get_style_bg_grad_stop(obj, part));
    dsc->bg_grad.dither = qox_obj_get_style_bg_dither_mode(obj, part) & 0x7;
}

// The opacity is read only for a non-null source. Font, recolour, recolour opacity and tiling are
// read only when that opacity also exceeds QOX_OPA_MIN; otherwise they keep the caller's values.
void rect_bg_image(const qox_obj *obj, qox_part part, const ColorFilter &f, qox_draw_rect_dsc *dsc)
{
    dsc->bg_img_src = qox_obj_get_style_bg_img_src(obj, part);
    if (dsc->bg_img_src == nullptr) {
        return;
    }
    dsc->bg_img_opa = qox_obj_get_style_bg_img_opa(obj, part);
    if (dsc->bg_img_opa <= QOX_OPA_MIN) {
        return;
    }
    // A symbol takes the text font and the filtered text colour as its recolour; recolour opacity
    // and tiling are not read for it.
    if (is_symbol_src(dsc->bg_img_src)) {
        dsc->bg_img_symbol_font = qox_obj_get_style_text_font(obj, part);
        dsc->bg_img_recolor = filtered(f, qox_obj_get_style_text_color(obj, part));
    } else {
        dsc->bg_img_recolor = filtered(f, qox_obj_get_style_bg_img_recolor(obj, part));
        dsc->bg_img_recolor_opa = qox_obj_get_style_bg_img_recolor_opa(obj, part);
        dsc->bg_img_tiled = qox_obj_get_style_bg_img_tiled(obj, part);
    }
}

// Each element reads its styles only when its width or opacity makes it visible. Element opacities
// are gathered unscaled and multiplied by the combined opacity at the end.
void rect_from_styles(const qox_obj *obj, qox_part part, qox_draw_rect_dsc *dsc)
{
    qox_opa opa = combined_opa(obj, part);
    // At QOX_OPA_MIN or below nothing is drawn: only the five opacities are zeroed, and every
    // other field keeps the caller's value.
    if (opa <= QOX_OPA_MIN) {
        dsc->bg_opa = QOX_OPA_TRANSP;
        dsc->bg_img_opa = QOX_OPA_TRANSP;
        dsc->border_opa = QOX_OPA_TRANSP;
        dsc->outline_opa = QOX_OPA_TRANSP;
        dsc->shadow_opa = QOX_OPA_TRANSP;
        return;
    }
    ColorFilter f = filter_of(obj, part);
    dsc->radius = qox_obj_get_style_radius(obj, part);
    dsc->blend_mode = qox_obj_get_style_blend_mode(obj, part);

    // A caller that set bg_opa to QOX_OPA_TRANSP before the call keeps the background off; any
    // other value is replaced from the style.
    if (dsc->bg_opa != QOX_OPA_TRANSP) {
        rect_background(obj, part, f, dsc);
    }

    dsc->border_width = qox_obj_get_style_border_width(obj, part);
    // A zero width skips the element. Its opacity and colour keep the caller's values, and the
    // final scaling still multiplies that opacity.
    if (dsc->border_width != 0) {
        dsc->border_opa = qox_obj_get_style_border_opa(obj, part);
        if (dsc->border_opa > QOX_OPA_MIN) {
            dsc->border_side = qox_obj_get_style_border_side(obj, part) & 0x1F;
            dsc->border_post = qox_obj_get_style_border_post(obj, part) & 0x1;
            dsc->border_color = filtered(f, qox_obj_get_style_border_color(obj, part));
        }
    }

    dsc->outline_width = qox_obj_get_style_outline_width(obj, part);
    if (dsc->outline_width != 0) {
        dsc->outline_opa = qox_obj_get_style_outline_opa(obj, part);
        if (dsc->outline_opa > QOX_OPA_MIN) {
            dsc->outline_pad = qox_obj_get_style_outline_pad(obj, part);
            dsc->outline_color = filtered(f, qox_obj_get_style_outline_color(obj, part));
        }
    }

    rect_bg_image(obj, part, f, dsc);

    dsc->shadow_width = qox_obj_get_style_shadow_width(obj, part);
    if (dsc->shadow_width != 0) {
        dsc->shadow_opa = qox_obj_get_style_shadow_opa(obj, part);
        if (dsc->shadow_opa > QOX_OPA_MIN) {
            dsc->shadow_ofs_x = qox_obj_get_style_shadow_ofs_x(obj, part);
            dsc->shadow_ofs_y = qox_obj_get_style_shadow_ofs_y(obj, part);
            dsc->shadow_spread = qox_obj_get_style_shadow_spread(obj, part);
            dsc->shadow_color = filtered(f, qox_obj_get_style_shadow_color(obj, part));
        }
    }

    // Scaling comes last so each element's style opacity was tested against QOX_OPA_MIN unscaled.
    // Example: border 200 under combined 128 becomes 100; at a combined 253 or more values pass
    // unchanged.
    dsc->bg_opa = scale_opa(dsc->bg_opa, opa);
    dsc->bg_img_opa = scale_opa(dsc->bg_img_opa, opa);
    dsc->border_opa = scale_opa(dsc->border_opa, opa);
    dsc->outline_opa = scale_opa(dsc->outline_opa, opa);
    dsc->shadow_opa = scale_opa(dsc->shadow_opa, opa);
}

// Reads the main part's values raw: unlike the initialisers, it applies no combined opacity and no
// colour filter.
void summary_from_styles(const qox_obj *obj, qox_obj_draw_summary *out)
{
    out->radius = qox_obj_get_style_radius(obj, QOX_PART_MAIN);
    out->transform_width = qox_obj_get_style_transform_width(obj, QOX_PART_MAIN);
    out->transform_height = qox_obj_get_style_transform_height(obj, QOX_PART_MAIN);
    out->bg_opa = qox_obj_get_style_bg_opa(obj, QOX_PART_MAIN);
    out->opa = qox_obj_get_style_opa(obj, QOX_PART_MAIN);
    out->blend_mode = qox_obj_get_style_blend_mode(obj, QOX_PART_MAIN);
    out->clip_corner = qox_obj_get_style_clip_corner(obj, QOX_PART_MAIN);
    out->border_post = qox_obj_get_style_border_post(obj, QOX_PART_MAIN);
}

/* ---- Draw cache ------------------------------------------------------------------------------ */

/* One cached rectangle descriptor. */
struct RectSlot {
    uint32_t generation;      /* style-cache generation it was computed in; 0 empty */
    qox_state state;          /* the object's state then */
    uint32_t input_hash;      /* hash of the caller's descriptor */
    qox_draw_rect_dsc input;  /* the caller's descriptor, to rule out hash collisions */
    qox_draw_rect_dsc result; /* what the styles made of it */
};

/* The summary slot. */
struct SummarySlot {
    uint32_t generation;          /* 0 empty */
    qox_state state;              /* the object's state then */
    qox_obj_draw_summary summary; /* the values */
};

/* What obj->draw_cache points at. */
struct DrawCache {
    RectSlot rect[2];    /* two callers' descriptors (e.g. with and without background) */
    // Toggled between 0 and 1 after each forced replacement, so two current slots are evicted
    // alternately.
    uint8_t next_victim; /* slot replaced when both are current */
    SummarySlot summary; /* the main part's summary */
};

// Each byte is XORed into the running value, which is then multiplied by a fixed constant. Equal
// descriptors always hash alike, but the hash only preselects and memcmp decides.
uint32_t hash_bytes(const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

/* The object's cache, allocated on first use; null when caching is off
 * (generation 0, transition-free lookups) or out of memory. */
DrawCache *cache_of(qox_obj *obj)
{
    // No cache while skip_trans is set, because those lookups ignore transition entries. There is
    // also none while the generation is 0, since slot_current treats generation 0 as empty.
    if (obj == nullptr || obj->skip_trans || qox_style_cache_generation() == 0) {
        return nullptr;
    }
    if (obj->draw_cache == nullptr) {
        // calloc zeroes the block, so both rect slots and the summary start at generation 0 and
        // count as empty. A failed allocation is retried on the next call, and the caller computes
        // uncached meanwhile.
        obj->draw_cache = QoxCMem_calloc(1, sizeof(DrawCache));
    }
    return static_cast<DrawCache *>(obj->draw_cache);
}

bool slot_current(uint32_t generation, qox_state state, const qox_obj *obj)
{
    // A slot is current only if it is non-empty, was stored in the present style-cache generation,
    // and was stored for the object's present state.
    return generation != 0 && generation == qox_style_cache_generation() && state == obj->state;
}

// Matches the caller's descriptor against both slots, hash first and whole bytes second; on a hit
// the stored result replaces it. On a miss it is computed from the styles and stored.
void rect_cached(qox_obj *obj, qox_draw_rect_dsc *dsc)
{
    DrawCache *cache = cache_of(obj);
    if (cache == nullptr) {
        rect_from_styles(obj, QOX_PART_MAIN, dsc);
        return;
    }
    uint32_t hash = hash_bytes(dsc, sizeof(*dsc));
    for (RectSlot &slot : cache->rect) {
        if (slot_current(slot.generation, slot.state, obj) && slot.input_hash == hash &&
            memcmp(&slot.input, dsc, sizeof(*dsc)) == 0) {
            memcpy(dsc, &slot.result, sizeof(*dsc));
            return;
        }
    }
    // Saved before rect_from_styles overwrites the descriptor, both to key the slot and to restart
    // from it if the lookups disturbed the generation or state.
    const qox_draw_rect_dsc input = *dsc;
    uint32_t generation = qox_style_cache_generation();
    qox_state state = obj->state;
    rect_from_styles(obj, QOX_PART_MAIN, dsc);
    if (generation != qox_style_cache_generation() || state != obj->state) {
        /* Something changed under the lookups (a transition stepped, the
         * generation wrapped): answer from the current styles, keep nothing. */
        memcpy(dsc, &input, sizeof(*dsc));
        rect_from_styles(obj, QOX_PART_MAIN, dsc);
        return;
    }
    // Victim choice: the first slot that is not current. Only when both are current does
    // next_victim decide; e.g. next_victim 0 replaces rect[0] and becomes 1.
    RectSlot *victim = nullptr;
    for (RectSlot &slot : cache->rect) {
        if (!slot_current(slot.generation, slot.state, obj)) {
            victim = &slot;
            break;
        }
    }
    if (victim == nullptr) {
        victim = &cache->rect[cache->next_victim];
        cache->next_victim ^= 1;
    }
    // The slot is stamped with the generation and state read before the computation, which the
    // check above proved unchanged.
    victim->generation = generation;
    victim->state = state;
    victim->input_hash = hash;
    memcpy(&victim->input, &input, sizeof(input));
    memcpy(&victim->result, dsc, sizeof(*dsc));
}

} // namespace

/* ---- Initialisers ------------------------------------------------------------------------------ */

extern "C" void qox_obj_init_draw_rect_dsc(qox_obj *obj, qox_part part, qox_draw_rect_dsc *draw_dsc)
{
    // A null descriptor is ignored. Only the main part goes through the draw cache; other parts
    // are computed from the styles on every call.
    if (draw_dsc == nullptr) {
        return;
    }
    if (part == QOX_PART_MAIN) {
        rect_cached(obj, draw_dsc);
    } else {
        rect_from_styles(obj, part, draw_dsc);
    }
}

extern "C" void qox_obj_init_draw_label_dsc(qox_obj *obj, qox_part part, qox_draw_label_dsc *draw_dsc)
{
    if (draw_dsc == nullptr) {
        return;
    }
    qox_opa opa = combined_opa(obj, part);
    // Text opacity is scaled by the combined one. When the result is QOX_OPA_MIN or below, only
    // opa is written and every other field keeps the caller's value.
    draw_dsc->opa = opa <= QOX_OPA_MIN ? qox_opa{QOX_OPA_TRANSP}
                                       : scale_opa(qox_obj_get_style_text_opa(obj, part), opa);
    if (draw_dsc->opa <= QOX_OPA_MIN) {
        return;
    }
    ColorFilter f = filter_of(obj, part);
    draw_dsc->color = filtered(f, qox_obj_get_style_text_color(obj, part));
    draw_dsc->letter_space = qox_obj_get_style_text_letter_space(obj, part);
    draw_dsc->line_space = qox_obj_get_style_text_line_space(obj, part);
    // Decoration and blend mode are masked to three bits.
    draw_dsc->decor = qox_obj_get_style_text_decor(obj, part) & 0x7;
    draw_dsc->blend_mode = qox_obj_get_style_blend_mode(obj, part) & 0x7;
    draw_dsc->font = qox_obj_get_style_text_font(obj, part);
    // The direction always comes from the main part, whatever part is asked for.
    draw_dsc->bidi_dir = qox_obj_get_style_base_dir(obj, QOX_PART_MAIN);
    draw_dsc->align = qox_obj_get_style_text_align(obj, part);
}

extern "C" void qox_obj_init_draw_img_dsc(qox_obj *obj, qox_part part, qox_draw_img_dsc *draw_dsc)
{
    if (draw_dsc == nullptr) {
        return;
    }
    qox_opa opa = combined_opa(obj, part);
    draw_dsc->opa = opa <= QOX_OPA_MIN ? qox_opa{QOX_OPA_TRANSP}
                                       : scale_opa(qox_obj_get_style_img_opa(obj, part), opa);
    if (draw_dsc->opa <= QOX_OPA_MIN) {
        return;
    }
    // Rotation 0 and zoom 256, which is 1.0 counted in 256ths, are set whenever the image is
    // drawn.
    draw_dsc->angle = 0;
    draw_dsc->zoom = 256;
    // The pivot is the centre of the object's coordinates: a 100 x 40 object gives (50, 20). With
    // a null object the pivot keeps the caller's value.
    if (obj != nullptr) {
        draw_dsc->pivot.x = static_cast<qox_coord>(qox_area_get_width(&obj->coords) / 2);
        draw_dsc->pivot.y = static_cast<qox_coord>(qox_area_get_height(&obj->coords) / 2);
    }
    ColorFilter f = filter_of(obj, part);
    // Recolour opacity is stored as the style gives it, not scaled by the combined opacity.
    draw_dsc->recolor_opa = qox_obj_get_style_img_recolor_opa(obj, part);
    draw_dsc->recolor = filtered(f, qox_obj_get_style_img_recolor(obj, part));
    draw_dsc->blend_mode = qox_obj_get_style_blend_mode(obj, part);
}

extern "C" void qox_obj_init_draw_line_dsc(qox_obj *obj, qox_part part, qox_draw_line_dsc *draw_dsc)
{
    if (draw_dsc == nullptr) {
        return;
    }
    qox_opa opa = combined_opa(obj, part);
    // Checks run in order: combined opacity, width, line opacity. A zero width returns before opa
    // is written, so opa keeps the caller's value.
    if (opa <= QOX_OPA_MIN) {
        draw_dsc->opa = QOX_OPA_TRANSP;
        return;
    }
    draw_dsc->width = qox_obj_get_style_line_width(obj, part);
    if (draw_dsc->width == 0) {
        return;
    }
    draw_dsc->opa = scale_opa(qox_obj_get_style_line_opa(obj, part), opa);
    if (draw_dsc->opa <= QOX_OPA_MIN) {
        return;
    }
    ColorFilter f = filter_of(obj, part);
    draw_dsc->color = filtered(f, qox_obj_get_style_line_color(obj, part));
    draw_dsc->dash_width = qox_obj_get_style_line_dash_width(obj, part);
    // The gap is read only for dashed lines; with dash width 0 it keeps the caller's value.
    if (draw_dsc->dash_width != 0) {
        draw_dsc->dash_gap = qox_obj_get_style_line_dash_gap(obj, part);
    }
    // Both ends follow the single rounded style.
    uint8_t rounded = qox_obj_get_style_line_rounded(obj, part) ? 1 : 0;
    draw_dsc->round_start = rounded;
    draw_dsc->round_end = rounded;
    // Blend mode is masked to two bits here, against three in the label, line-free and arc
    // descriptors.
    draw_dsc->blend_mode = qox_obj_get_style_blend_mode(obj, part) & 0x3;
}

extern "C" void qox_obj_init_draw_arc_dsc(qox_obj *obj, qox_part part, qox_draw_arc_dsc *draw_dsc)
{
    if (draw_dsc == nullptr) {
        return;
    }
    // Checks run in the same order as for lines: combined opacity, then width, then arc opacity
    // scaled by the combined one.
    qox_opa opa = combined_opa(obj, part);
    if (opa <= QOX_OPA_MIN) {
        draw_dsc->opa = QOX_OPA_TRANSP;
        return;
    }
    draw_dsc->width = qox_obj_get_style_arc_width(obj, part);
    if (draw_dsc->width == 0) {
        return;
    }
    draw_dsc->opa = scale_opa(qox_obj_get_style_arc_opa(obj, part), opa);
    if (draw_dsc->opa <= QOX_OPA_MIN) {
        return;
    }
    ColorFilter f = filter_of(obj, part);
    draw_dsc->color = filtered(f, qox_obj_get_style_arc_color(obj, part));
    // The image source is stored as the style gives it.
    draw_dsc->img_src = qox_obj_get_style_arc_img_src(obj, part);
    draw_dsc->rounded = qox_obj_get_style_arc_rounded(obj, part) ? 1 : 0;
    draw_dsc->blend_mode = qox_obj_get_style_blend_mode(obj, part) & 0x7;
}

// Follows the pattern of rect_cached, with a single slot and no input key: a current slot answers
// directly; otherwise the summary is computed and stored.
extern "C" void qox_obj_get_draw_summary(qox_obj *obj, qox_obj_draw_summary *out_summary)
{
    if (out_summary == nullptr) {
        return;
    }
    DrawCache *cache = cache_of(obj);
    if (cache == nullptr) {
        summary_from_styles(obj, out_summary);
        return;
    }
    SummarySlot &slot = cache->summary;
    if (slot_current(slot.generation, slot.state, obj)) {
        *out_summary = slot.summary;
        return;
    }
    uint32_t generation = qox_style_cache_generation();
    qox_state state = obj->state;
    summary_from_styles(obj, out_summary);
    // If the generation or state moved during the lookups, the summary is recomputed from the
    // present styles and not stored.
    if (generation != qox_style_cache_generation() || state != obj->state) {
        summary_from_styles(obj, out_summary);
        return;
    }
    slot.generation = generation;
    slot.state = state;
    slot.summary = *out_summary;
}
