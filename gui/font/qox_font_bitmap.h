/* qox_font_bitmap.h - the bitmap-font format: glyph records, character
 * maps, kerning and the lookup cache.
 *
 * A bitmap font is a qox_font whose source is a qox_bitmap_font. Letters are
 * turned into glyph ids by the character maps (id 0 means none; glyph 0 is
 * reserved), glyph ids index the 8-byte glyph records, and a record's 20-bit
 * offset finds its pixels: width x height values of bpp bits as one bit
 * stream, most significant bit first, rows not byte-aligned.
 *
 * Character maps, by kind (d = letter - first, the map covers d < span):
 *   0 dense with offsets   first_glyph + u8 glyph_offsets[d]
 *   1 sparse with offsets  d searched in code_offsets; at i: first_glyph + u16 glyph_offsets[i]
 *   2 dense run            first_glyph + d
 *   3 sparse run           d searched in code_offsets; at i: first_glyph + i
 * The first map that covers a letter decides; a miss in it is final.
 *
 * Kerning is either a sorted pair list (8- or 16-bit ids) or a class matrix;
 * values are scaled by kerning_scale sixteenths. The optional lookup cache
 * (writable, zeroed) keeps recent glyph ids and pair-list kerning values so
 * that drawing does not search the maps for every letter.
 */
#ifndef QOX_FONT_BITMAP_H
#define QOX_FONT_BITMAP_H

#include "gui/font/qox_font.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One glyph: where its pixels are, how far it advances and its box. */
typedef struct qox_bitmap_glyph {
    uint32_t pixel_offset : 20; /* bytes from the font's pixels */
    uint32_t advance : 12;      /* sixteenths of a pixel */
    uint8_t width;              /* box columns */
    uint8_t height;             /* box rows */
    int8_t offset_x;            /* box left edge from the pen */
    int8_t offset_y;            /* box bottom edge from the baseline, up positive */
} qox_bitmap_glyph;

/* Kinds of character map. */
enum {
    QOX_CHAR_MAP_DENSE_OFFSETS = 0,  /* u8 glyph offset per code point */
    QOX_CHAR_MAP_SPARSE_OFFSETS = 1, /* listed code points, u16 glyph offset each */
    QOX_CHAR_MAP_DENSE_RUN = 2,      /* consecutive glyphs */
    QOX_CHAR_MAP_SPARSE_RUN = 3      /* listed code points, consecutive glyphs */
};

/* Code points first .. first + span - 1 to glyph ids. */
typedef struct qox_char_map {
    uint32_t first;              /* first code point covered */
    uint16_t span;               /* code points covered from first */
    uint16_t first_glyph;        /* glyph id the map counts from */
    const uint16_t *code_offsets; /* sparse kinds: sorted offsets from first */
    const void *glyph_offsets;   /* kind 0: u8 list; kind 1: u16 list */
    uint16_t list_size;          /* entries in the lists */
    uint8_t kind;                /* QOX_CHAR_MAP_... */
} qox_char_map;

/* Id widths of a kerning pair list. */
enum {
    QOX_KERN_IDS_8 = 0, /* two bytes a pair */
    QOX_KERN_IDS_16 = 1 /* four bytes (two u16) a pair */
};

/* Kerning as a sorted list of glyph-id pairs. */
typedef struct qox_kern_pairs {
    const void *pairs;      /* left, right ids; sorted by left, then right */
    const int8_t *values;   /* one per pair */
    uint32_t pair_count : 30; /* pairs in the list */
    uint32_t id_width : 2;    /* QOX_KERN_IDS_... */
} qox_kern_pairs;

/* Kerning as a matrix of glyph classes (class 0: no kerning). */
typedef struct qox_kern_classes {
    const int8_t *class_values;   /* left_class_count rows x right_class_count columns */
    const uint8_t *left_classes;  /* class per glyph id as left letter */
    const uint8_t *right_classes; /* class per glyph id as right letter */
    uint8_t left_class_count;     /* rows */
    uint8_t right_class_count;    /* columns */
} qox_kern_classes;

enum {
    QOX_FONT_CACHE_LETTERS = 256, /* letter slots, by the letter's low 8 bits */
    QOX_FONT_CACHE_KERNS = 512    /* kerning slots, by a hash of the pair */
};

/* Recent lookups of one bitmap font; starts zeroed. */
typedef struct qox_font_lookup_cache {
    uint32_t last_letter;                          /* letter of the last lookup */
    uint32_t last_glyph;                           /* its glyph id (0: none) */
    uint32_t letters[QOX_FONT_CACHE_LETTERS];      /* letter held by each slot */
    uint16_t glyphs[QOX_FONT_CACHE_LETTERS];       /* its glyph id */
    uint32_t kern_keys[QOX_FONT_CACHE_KERNS];      /* left | right << 16; 0 empty */
    int8_t kern_values[QOX_FONT_CACHE_KERNS];      /* the pair's kerning */
} qox_font_lookup_cache;

/* The source of a bitmap font. */
typedef struct qox_bitmap_font {
    const uint8_t *pixels;             /* base of all glyph pixels */
    const qox_bitmap_glyph *glyphs;    /* entry 0 reserved, ids from 1 */
    const qox_char_map *char_maps;     /* code point to glyph id */
    const void *kerning;               /* qox_kern_pairs, qox_kern_classes or null */
    uint16_t kerning_scale;            /* sixteenths; 16: values are sixteenths of a pixel */
    uint16_t char_map_count : 9;       /* maps in char_maps */
    uint16_t bpp : 4;                  /* bits per pixel of every glyph */
    uint16_t class_kerning : 1;        /* kerning is a class matrix */
    uint16_t pixel_format : 2;         /* 0 plain; pixels served only then */
    qox_font_lookup_cache *lookup_cache; /* writable cache or null */
    uint8_t distance_range;            /* copied into the glyph info */
} qox_bitmap_font;

/* Glyph id of a letter (0: none), through the cache when there is one. */
uint32_t qox_bitmap_font_glyph_id(const qox_bitmap_font *bitmap, uint32_t letter);
/* Kerning value between two glyph ids, unscaled (0 without kerning). */
int32_t qox_bitmap_font_kerning(const qox_bitmap_font *bitmap, uint32_t left_id, uint32_t right_id);

/* The callbacks of every bitmap font (the font's source is its bitmap). */
bool qox_bitmap_font_get_glyph_info(const qox_font *font, qox_glyph_info *out_info, uint32_t letter,
                                    uint32_t next_letter);
const uint8_t *qox_bitmap_font_get_glyph_pixels(const qox_font *font, uint32_t letter);

#ifdef __cplusplus
}
#endif

#endif
