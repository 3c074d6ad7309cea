/* Styles: records, the cascading lookup, local styles, the cache,
 * transitions and the default theme. */
#include <gtest/gtest.h>

#include "gui/font/qox_font.h"

#include "foundation/qoxc_deferred.h"
#include "gui/core/qox_obj.h"
#include "gui/core/qox_obj_draw.h"
#include "gui/core/qox_obj_style.h"
#include "gui/core/qox_theme.h"
#include "gui_test_display.h"

namespace {

constexpr qox_color kRed = 0xFFFF0000u;
constexpr qox_color kBlue = 0xFF0000FFu;
constexpr qox_color kGreen = 0xFF00FF00u;

// The first property a style gets lives inline in prop1 and v_p.value1. The second one pushes
// prop_cnt to 2 and, as the later removal shows, out of inline storage. Setting a property that is
// already present replaces its value without raising the count.
TEST(GuiStyleRecord, InlineThenBlockThenInlineAgain)
{
    qox_style s;
    qox_style_init(&s);
    qox_style_value v;
    EXPECT_FALSE(qox_style_get_prop(&s, QOX_STYLE_RADIUS, &v));
    qox_style_set_radius(&s, 5);
    // A single property gives a count of 1 and sits directly in prop1 with its value in value1.
    EXPECT_EQ(s.prop_cnt, 1);
    EXPECT_EQ(s.prop1, QOX_STYLE_RADIUS);
    EXPECT_EQ(s.v_p.value1.num, 5);
    // A second, different property raises the count to 2.
    qox_style_set_bg_color(&s, kRed);
    EXPECT_EQ(s.prop_cnt, 2);
    qox_style_set_pad_top(&s, 7);
    qox_style_set_radius(&s, 6); /* overwritten in place */
    // The count stays 3 because the radius was already present and only its value changed.
    EXPECT_EQ(s.prop_cnt, 3);
    ASSERT_TRUE(qox_style_get_prop(&s, QOX_STYLE_RADIUS, &v));
    EXPECT_EQ(v.num, 6);
    ASSERT_TRUE(qox_style_get_prop(&s, QOX_STYLE_BG_COLOR, &v));
    EXPECT_EQ(v.color, kRed);
    // has_group keeps one bit per property group in use. The three properties set here light bits
    // 0, 1 and 2.
    EXPECT_EQ(s.has_group, (1u << 0) | (1u << 1) | (1u << 2));
    EXPECT_TRUE(qox_style_remove_prop(&s, QOX_STYLE_PAD_TOP));
    // A second removal of the same property finds nothing: it returns false and leaves has_group
    // as it was.
    EXPECT_FALSE(qox_style_remove_prop(&s, QOX_STYLE_PAD_TOP));
    // Removing PAD_TOP clears only bit 1, so PAD_TOP is the only property here in that group while
    // the other two keep bits 0 and 2.
    EXPECT_EQ(s.has_group, (1u << 0) | (1u << 2));
    EXPECT_TRUE(qox_style_remove_prop(&s, QOX_STYLE_RADIUS));
    EXPECT_EQ(s.prop_cnt, 1); /* back to inline storage */
    // The one remaining property, BG_COLOR, is moved into prop1 and value1 with its value
    // unchanged.
    EXPECT_EQ(s.prop1, QOX_STYLE_BG_COLOR);
    EXPECT_EQ(s.v_p.value1.color, kRed);
    // Reset empties the style, leaving prop_cnt at 0.
    qox_style_reset(&s);
    EXPECT_EQ(s.prop_cnt, 0);
}

// A constant style reads from a caller-owned array and ignores set, remove and reset alike. The
// lookups afterwards still see exactly the array's entries.
TEST(GuiStyleRecord, ConstantStylesNeverChange)
{
    // The entry with id 0 ends the array, so the constant style holds two properties.
    static const qox_style_const_prop props[] = {
        {QOX_STYLE_BG_OPA, qox_style_value_num(200)},
        {QOX_STYLE_TEXT_COLOR, qox_style_value_color(kBlue)},
        {0, qox_style_value_num(0)},
    };
    qox_style s;
    qox_style_init_const(&s, props);
    // Setting a value on a constant style has no effect: BG_OPA still reads 200 further down, even
    // after the reset.
    qox_style_set_bg_opa(&s, 10);
    EXPECT_FALSE(qox_style_remove_prop(&s, QOX_STYLE_TEXT_COLOR));
    qox_style_reset(&s);
    qox_style_value v;
    ASSERT_TRUE(qox_style_get_prop(&s, QOX_STYLE_BG_OPA, &v));
    EXPECT_EQ(v.num, 200);
    EXPECT_FALSE(qox_style_get_prop(&s, QOX_STYLE_RADIUS, &v));
}

// The registry of added properties is process-wide, so an earlier registration in the same run
// would move first past 112. That is why the test checks GE, and only requires consecutive ids and
// the flags given at registration.
TEST(GuiStyleRecord, RegisteredPropertiesCountUpFrom112)
{
    qox_style_prop first = qox_style_register_prop(QOX_STYLE_PROP_FLAG_LAYOUT);
    qox_style_prop second = qox_style_register_prop(QOX_STYLE_PROP_FLAG_INHERITABLE);
    EXPECT_GE(first, 112);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(qox_style_prop_get_flags(first), QOX_STYLE_PROP_FLAG_LAYOUT);
    EXPECT_EQ(qox_style_prop_get_flags(second), QOX_STYLE_PROP_FLAG_INHERITABLE);
    // The first registered id is placed in group 7.
    EXPECT_EQ(qox_style_prop_group(first), 7);
    // QOX_STYLE_PROP_ANY carries no flags. TEXT_FONT is shown to be both inheritable and
    // layout-affecting.
    EXPECT_EQ(qox_style_prop_get_flags(QOX_STYLE_PROP_ANY), 0);
    EXPECT_EQ(qox_style_prop_get_flags(QOX_STYLE_TEXT_FONT),
              QOX_STYLE_PROP_FLAG_INHERITABLE | QOX_STYLE_PROP_FLAG_LAYOUT);
}

/* Bit 15 of the inline id marks a constant style: an id that has it must
 * not turn an ordinary style into one (whose value would be read as an
 * entry array). Such ids are never handed out. */
TEST(GuiStyleRecord, IdsWithTheConstantBitAreRefused)
{
    // Each id has bit 15 set: the lowest one, the next, and one near the top of the 16-bit range.
    for (uint32_t id : {0x8000u, 0x8001u, 0xFFFEu}) {
        SCOPED_TRACE(id);
        qox_style s;
        qox_style_init(&s);
        // On an empty style the set is refused outright. The style stays non-constant and nothing
        // can be read back, neither the id nor RADIUS.
        qox_style_set_prop(&s, (qox_style_prop)id, qox_style_value_num(0x1234));
        EXPECT_FALSE(qox_style_is_const(&s));
        qox_style_value v;
        EXPECT_FALSE(qox_style_get_prop(&s, (qox_style_prop)id, &v));
        EXPECT_FALSE(qox_style_get_prop(&s, QOX_STYLE_RADIUS, &v));
        /* Not via the block either: removing the other property would bring
         * the id back inline. */
        qox_style_set_radius(&s, 3);
        // With RADIUS already present the set would go to the block storage, and it is refused
        // there too.
        qox_style_set_prop(&s, (qox_style_prop)id, qox_style_value_num(0x1234));
        EXPECT_FALSE(qox_style_get_prop(&s, (qox_style_prop)id, &v));
        // Only RADIUS was stored, so removing it leaves the style empty rather than bringing the
        // refused id back inline.
        EXPECT_TRUE(qox_style_remove_prop(&s, QOX_STYLE_RADIUS));
        EXPECT_FALSE(qox_style_is_const(&s));
        qox_style_reset(&s);
        EXPECT_EQ(s.prop_cnt, 0);
    }
}

/* Bumps the 24-bit style generation through a whole round until it reads
 * g again; false when it never wrapped or never came back to g. */
bool bump_round_to(uint32_t g)
{
    // This turns true once a bump makes the generation smaller than before, which is how passing
    // the top of the 24-bit range shows up.
    bool wrapped = false;
    // At most 0x1000000 bumps, one per possible 24-bit value. The loop goes on while the counter
    // is not back at g or has not yet wrapped, so starting at g does not end it at once. For g = 5
    // it runs up past 0xFFFFFF, wraps, and stops on reaching 5 again.
    for (uint32_t i = 0; i <= 0xFFFFFFu && (qox_style_cache_generation() != g || !wrapped); ++i) {
        uint32_t before = qox_style_cache_generation();
        qox_style_cache_bump();
        wrapped = wrapped || qox_style_cache_generation() < before;
    }
    // Both conditions are needed: reaching g again without a wrap would not be a full round.
    return wrapped && qox_style_cache_generation() == g;
}

// Each test gets an 800x480 test display, a freshly initialised library, a screen scr with one
// child obj, and three empty styles. Objects keep a pointer to an added style, not a copy (a
// change to s1 after adding is seen at once), so s1..s3 must stay alive until the objects using
// them are gone.
class GuiStyle : public ::testing::Test {
protected:
    void SetUp() override
    {
        disp = guitest::install(800, 480);
        qox_init(QOX_SETTINGS_KEY);
        scr = qox_obj_create(nullptr);
        obj = qox_obj_create(scr);
        for (qox_style *s : {&s1, &s2, &s3}) {
            qox_style_init(s);
        }
    }
    void TearDown() override
    {
        guitest::uninstall();
        // The fixture styles are reset after the display is uninstalled and before qox_deinit.
        for (qox_style *s : {&s1, &s2, &s3}) {
            qox_style_reset(s);
        }
        qox_deinit();
        // Clears QoxCDeferred after deinit so each test starts from the same state.
        QoxCDeferred_clear();
    }
    guitest::Display *disp = nullptr;
    qox_obj *scr = nullptr;
    qox_obj *obj = nullptr;
    qox_style s1, s2, s3;
};

// Lookup order for one part and state: a local property beats every shared style, the newest
// shared style beats older ones, and with nothing set the built-in default is returned.
TEST_F(GuiStyle, LookupPrefersNewestSharedThenLocal)
{
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFFFFFFu); /* the default */
    qox_style_set_bg_color(&s1, kRed);
    qox_style_set_bg_color(&s2, kGreen);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kRed);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN);
    // s2 was added after s1, so its green wins over s1's red.
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kGreen);
    qox_obj_set_style_bg_color(obj, kBlue, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kBlue);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_SCROLLBAR), 0xFFFFFFFFu); /* other part */
    // With the local value gone, the newest shared style, s2, shows through again.
    qox_obj_remove_local_style_prop(obj, QOX_STYLE_BG_COLOR, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kGreen);
    // Once s2 is removed, the older s1 is the only source left.
    qox_obj_remove_style(obj, &s2, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kRed);
    /* a style changed after it was added is seen at once */
    qox_style_set_bg_color(&s1, kBlue);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kBlue);
}

// A styled entry applies when all its state bits are present on the object. Among the entries that
// apply, the one with the numerically larger state mask wins. CHECKED has no entry, so it falls
// back to the default-state red.
TEST_F(GuiStyle, StateSelectorsPickTheLargestMatchingMask)
{
    qox_style_set_bg_color(&s1, kRed);
    qox_style_set_bg_color(&s2, kGreen);
    qox_style_set_bg_color(&s3, kBlue);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_PRESSED);
    qox_obj_add_style(obj, &s3, QOX_PART_MAIN | QOX_STATE_FOCUSED);
    struct Case {
        qox_state state;
        qox_color expected;
    } cases[] = {
        {QOX_STATE_DEFAULT, kRed},
        {QOX_STATE_PRESSED, kGreen},
        {QOX_STATE_FOCUSED, kBlue},
        {QOX_STATE_PRESSED | QOX_STATE_FOCUSED, kGreen}, /* 0x20 beats 0x02 */
        {QOX_STATE_CHECKED, kRed},
        {QOX_STATE_FOCUSED | QOX_STATE_CHECKED, kBlue},
    };
    for (const Case &c : cases) {
        // Clearing every state bit before each case keeps states from earlier cases from adding
        // up.
        qox_obj_clear_state(obj, QOX_STATE_ANY);
        qox_obj_add_state(obj, c.state);
        EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), c.expected) << "state 0x" << std::hex << c.state;
    }
}

// An inheritable MAIN-part property not set on an object is taken from the nearest ancestor that
// has it. A non-inheritable one, or one on another part, falls back to the default.
TEST_F(GuiStyle, InheritableMainPartPropertiesComeFromTheParent)
{
    qox_obj *child = qox_obj_create(obj);
    qox_obj *grandchild = qox_obj_create(child);
    qox_obj_set_style_text_color(obj, kRed, QOX_PART_MAIN);
    qox_obj_set_style_bg_color(obj, kGreen, QOX_PART_MAIN);
    // Text colour set on obj's INDICATOR part does not reach the grandchild, because only the MAIN
    // part inherits.
    qox_obj_set_style_text_color(obj, kBlue, QOX_PART_INDICATOR);
    EXPECT_EQ(qox_obj_get_style_text_color(grandchild, QOX_PART_MAIN), kRed);
    EXPECT_EQ(qox_obj_get_style_bg_color(grandchild, QOX_PART_MAIN), 0xFFFFFFFFu);     /* not inheritable */
    EXPECT_EQ(qox_obj_get_style_text_color(grandchild, QOX_PART_INDICATOR), 0xFF000000u); /* not main: default */
    // child is closer to grandchild than obj is, so child's value now wins.
    qox_obj_set_style_text_color(child, kGreen, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_text_color(grandchild, QOX_PART_MAIN), kGreen);
    /* a parent's state change reaches the child's (cached) lookups */
    qox_obj_set_style_text_color(child, kBlue, QOX_PART_MAIN | QOX_STATE_DISABLED);
    qox_obj_add_state(child, QOX_STATE_DISABLED);
    EXPECT_EQ(qox_obj_get_style_text_color(grandchild, QOX_PART_MAIN), kBlue);
    // With nothing set anywhere, opacity reads its default of 255.
    EXPECT_EQ(qox_obj_get_style_opa(grandchild, QOX_PART_MAIN), 255);
    EXPECT_EQ(qox_obj_get_style_text_font(grandchild, QOX_PART_MAIN), &qox_font_text_16); /* the built-in default */
}

// AUTO alignment resolves to LEFT for the default direction and to RIGHT once an ancestor sets
// base_dir to RTL. An explicit alignment on the object itself is returned unchanged.
TEST_F(GuiStyle, TextAlignResolvesAutoByBaseDirection)
{
    qox_obj *label = qox_obj_create(obj);
    EXPECT_EQ(qox_obj_get_style_text_align_resolved(label, QOX_PART_MAIN, "abc"), QOX_TEXT_ALIGN_LEFT);
    // base_dir is set on obj, not on label, so the RTL result comes through inheritance.
    qox_obj_set_style_base_dir(obj, QOX_BASE_DIR_RTL, QOX_PART_MAIN); /* inherited */
    EXPECT_EQ(qox_obj_get_style_text_align_resolved(label, QOX_PART_MAIN, "abc"), QOX_TEXT_ALIGN_RIGHT);
    qox_obj_set_style_text_align(label, QOX_TEXT_ALIGN_CENTER, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_text_align_resolved(label, QOX_PART_MAIN, "abc"), QOX_TEXT_ALIGN_CENTER);
}

TEST_F(GuiStyle, LocalPropertySetTwiceKeepsOneEntry)
{
    // Records the entries obj already has, so the counts below measure only what these calls add.
    uint32_t before = obj->style_cnt;
    qox_obj_set_style_radius(obj, 3, QOX_PART_MAIN);
    qox_obj_set_style_radius(obj, 4, QOX_PART_MAIN);
    qox_obj_set_style_pad_top(obj, 4, QOX_PART_MAIN);
    // Two radius sets plus a padding set, all with the same selector, share one local style entry.
    EXPECT_EQ(obj->style_cnt, before + 1);
    // A new selector, MAIN with PRESSED, needs a second local entry.
    qox_obj_set_style_radius(obj, 9, QOX_PART_MAIN | QOX_STATE_PRESSED);
    EXPECT_EQ(obj->style_cnt, before + 2);
    qox_style_value v;
    // The local getter reads the MAIN, default-state entry, so it sees 4 and not the 9 stored
    // under PRESSED.
    ASSERT_TRUE(qox_obj_get_local_style_prop(obj, QOX_STYLE_RADIUS, &v, QOX_PART_MAIN));
    EXPECT_EQ(v.num, 4);
    /* local entries stay ahead of shared ones */
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    EXPECT_TRUE(obj->styles[0].is_local);
    EXPECT_TRUE(obj->styles[1].is_local);
    EXPECT_EQ(obj->styles[2].style, &s1);
}

// The remove filter matches by style pointer (null means any style), by part (QOX_PART_ANY means
// every part) and by state. Here the default-state entry of s1 survives a PRESSED filter.
TEST_F(GuiStyle, RemoveStyleFiltersByStatePartAndStyle)
{
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN | QOX_STATE_PRESSED);
    qox_obj_add_style(obj, &s1, QOX_PART_SCROLLBAR | QOX_STATE_PRESSED);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_PRESSED);
    uint32_t count = obj->style_cnt;
    // Removes s1's two PRESSED entries, on MAIN and on SCROLLBAR. Its default-state MAIN entry and
    // s2 stay.
    qox_obj_remove_style(obj, &s1, QOX_PART_ANY | QOX_STATE_PRESSED);
    EXPECT_EQ(obj->style_cnt, count - 2);
    // A null style removes whatever remains at MAIN with PRESSED, which is only s2's entry.
    qox_obj_remove_style(obj, nullptr, QOX_PART_MAIN | QOX_STATE_PRESSED);
    EXPECT_EQ(obj->style_cnt, count - 3);
    // Remove-all drops every entry, local ones included.
    qox_obj_remove_style_all(obj);
    EXPECT_EQ(obj->style_cnt, 0);
}

TEST_F(GuiStyle, CacheHitsAndSurvivesGenerationWrap)
{
    qox_obj_set_style_radius(obj, 12, QOX_PART_MAIN);
    EXPECT_EQ(qox_obj_get_style_radius(obj, QOX_PART_MAIN), 12);
    uint64_t hits_before = 0, misses = 0;
    // The stats report cumulative hit and miss counts, so the difference between two reads counts
    // the lookups in between.
    qox_style_cache_get_stats(&hits_before, &misses);
    EXPECT_EQ(qox_obj_get_style_radius(obj, QOX_PART_MAIN), 12);
    uint64_t hits_after = 0;
    qox_style_cache_get_stats(&hits_after, &misses);
    // The repeated lookup of the same property is served from the cache: exactly one more hit.
    EXPECT_EQ(hits_after, hits_before + 1);
    /* The cached 12 carries generation g. Change the value, then run the
     * 24-bit generation round until it reads g again: the stale entry must
     * not come back. */
    uint32_t g = qox_style_cache_generation();
    qox_obj_set_style_radius(obj, 13, QOX_PART_MAIN);
    ASSERT_TRUE(bump_round_to(g));
    // After a full round of the counter the lookup must return the new 13, not the 12 cached under
    // generation g.
    EXPECT_EQ(qox_obj_get_style_radius(obj, QOX_PART_MAIN), 13);
    // The screen never had a radius set and still reads the default 0 after the round.
    EXPECT_EQ(qox_obj_get_style_radius(scr, QOX_PART_MAIN), 0);
}

/* The objects' draw caches are keyed by the generation too: a summary made
 * before the 24-bit round must not come back when the counter reads its
 * generation again. */
TEST_F(GuiStyle, DrawCacheSurvivesGenerationWrap)
{
    // The draw summary is built from the object's current style values, here an opacity of 100.
    qox_obj_set_style_bg_opa(obj, 100, QOX_PART_MAIN);
    qox_obj_draw_summary sum;
    qox_obj_get_draw_summary(obj, &sum);
    ASSERT_EQ(sum.bg_opa, 100);
    uint32_t g = qox_style_cache_generation();
    qox_obj_set_style_bg_opa(obj, 200, QOX_PART_MAIN);
    ASSERT_TRUE(bump_round_to(g));
    // The summary was made under generation g and the counter now reads g again, yet it must be
    // rebuilt with the new 200.
    qox_obj_get_draw_summary(obj, &sum);
    EXPECT_EQ(sum.bg_opa, 200);
}

TEST_F(GuiStyle, LocalChangeInvalidatesAndLayoutChangeMarksLayout)
{
    // An inclusive 50x30 area from (10,10) to (59,39). The invalid list and layout_inv are cleared
    // so only the following calls show up in them.
    qox_area_set(&obj->coords, 10, 10, 59, 39);
    disp->invalid.clear();
    obj->layout_inv = 0;
    qox_obj_set_style_bg_color(obj, kRed, QOX_PART_MAIN);
    ASSERT_FALSE(disp->invalid.empty());
    EXPECT_EQ(disp->invalid.back().x1, 10);
    EXPECT_EQ(disp->invalid.back().y2, 39);
    // A colour change invalidates the object's area but does not mark its layout.
    EXPECT_EQ(obj->layout_inv, 0u);
    qox_obj_set_style_width(obj, 100, QOX_PART_MAIN);
    // Width is a layout property: it marks both obj and its parent scr.
    EXPECT_EQ(obj->layout_inv, 1u);
    EXPECT_EQ(scr->layout_inv, 1u);
    /* an outline grows the invalidated area by the extended draw size */
    qox_obj_set_style_outline_width(obj, 4, QOX_PART_MAIN);
    qox_obj_set_style_outline_pad(obj, 2, QOX_PART_MAIN);
    // An outline width of 4 plus an outline pad of 2 gives an extended draw size of 6.
    EXPECT_EQ(qox_obj_get_ext_draw_size(obj), 6);
    // The invalidated area now starts 6 pixels further out: 10 - 6 = 4.
    EXPECT_EQ(disp->invalid.back().x1, 4);
}

// Across these cases the result is the larger of the shadow and outline parts, plus the transform
// width. The shadow part matches half its width plus spread plus the larger offset magnitude plus
// one. For example, width 4 gives 3 and loses to an outline of 8 + 1 = 9.
TEST_F(GuiStyle, ExtendedDrawSize)
{
    struct Case {
        qox_coord shadow_width, ofs_x, ofs_y, spread;
        qox_opa shadow_opa;
        qox_coord outline_width, outline_pad, transform;
        qox_coord expected;
    } cases[] = {
        {0, 0, 0, 0, 255, 0, 0, 0, 0},
        {10, -3, 2, 1, 255, 0, 0, 0, 3 + 1 + 5 + 1},
        {10, 0, 0, 0, 2, 0, 0, 0, 0},                 /* shadow too faint */
        {4, 0, 0, 0, 255, 8, 1, 0, 9},              /* outline larger */
        {4, 0, 0, 0, 255, 1, 0, 5, 3 + 5},          /* transform adds */
        {4, 0, 0, -20, 255, 0, 0, 6, 6},            /* shadow shrunk inside: only the transform */
    };
    for (const Case &c : cases) {
        // A fresh object per case stops properties from an earlier case carrying over. It is
        // deleted at the end of the iteration.
        qox_obj *o = qox_obj_create(scr);
        qox_obj_set_style_shadow_width(o, c.shadow_width, QOX_PART_MAIN);
        qox_obj_set_style_shadow_ofs_x(o, c.ofs_x, QOX_PART_MAIN);
        qox_obj_set_style_shadow_ofs_y(o, c.ofs_y, QOX_PART_MAIN);
        qox_obj_set_style_shadow_spread(o, c.spread, QOX_PART_MAIN);
        qox_obj_set_style_shadow_opa(o, c.shadow_opa, QOX_PART_MAIN);
        qox_obj_set_style_outline_width(o, c.outline_width, QOX_PART_MAIN);
        qox_obj_set_style_outline_pad(o, c.outline_pad, QOX_PART_MAIN);
        qox_obj_set_style_transform_width(o, c.transform, QOX_PART_MAIN);
        EXPECT_EQ(qox_obj_calculate_ext_draw_size(o, QOX_PART_MAIN), c.expected) << c.shadow_width;
        qox_obj_delete(o);
    }
}

// The comparison returns the highest level among the properties that differ between the two
// states. In these cases a colour-only change gives 1, shadow width gives 2 and padding gives 3.
// No change, or a state no style targets, gives 0.
TEST_F(GuiStyle, StateComparison)
{
    qox_style_set_bg_color(&s1, kRed);
    qox_style_set_shadow_width(&s2, 5);
    qox_style_set_pad_left(&s3, 5);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN | QOX_STATE_PRESSED);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_CHECKED);
    qox_obj_add_style(obj, &s3, QOX_PART_MAIN | QOX_STATE_FOCUSED);
    struct Case {
        qox_state from, to;
        uint8_t expected;
    } cases[] = {
        {0, QOX_STATE_HOVERED, 0},
        {0, QOX_STATE_PRESSED, 1},
        {0, QOX_STATE_CHECKED, 2},
        {0, QOX_STATE_PRESSED | QOX_STATE_CHECKED, 2},
        {QOX_STATE_PRESSED, QOX_STATE_FOCUSED, 3},
        {QOX_STATE_PRESSED, QOX_STATE_PRESSED | QOX_STATE_HOVERED, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qox_obj_style_state_compare(obj, c.from, c.to), c.expected) << c.from << "->" << c.to;
    }
}

/* A transition on BG_COLOR and BG_OPA, as the theme writes them. */
const qox_style_prop kTransProps[] = {QOX_STYLE_BG_COLOR, QOX_STYLE_BG_OPA, 0};

TEST_F(GuiStyle, TransitionReachesItsEndValues)
{
    qox_style_transition_dsc trans;
    // A 100 ms transition with no delay. The delayed test below shows the duration comes before
    // the delay.
    qox_style_transition_dsc_init(&trans, kTransProps, nullptr, 100, 0, nullptr);
    qox_style_set_bg_color(&s1, 0xFF000000u);
    qox_style_set_bg_opa(&s1, 0);
    qox_style_set_transition(&s1, &trans);
    qox_style_set_bg_color(&s2, 0xFFFF8000u);
    qox_style_set_bg_opa(&s2, 200);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_PRESSED);

    // Entering PRESSED changes BG_COLOR and BG_OPA, both listed in the transition, so two
    // transitions start.
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    EXPECT_EQ(qox_style_trans_count(), 2u);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFF000000u); /* still the old value */
    // Half the 100 ms has passed.
    qox_style_trans_advance(50);
    qox_color mid = qox_obj_get_style_bg_color(obj, QOX_PART_MAIN);
    EXPECT_EQ(mid, 0xFF7F4000u); /* progress 127 of 255 */
    int32_t opa = qox_obj_get_style_bg_opa(obj, QOX_PART_MAIN);
    // Opacity runs from 0 to 200: (200 * 127) >> 8 = 25400 >> 8 = 99.
    EXPECT_EQ(opa, (200 * 127) >> 8);
    // 110 ms have now passed, more than the 100 ms duration, so both transitions end and the end
    // values are read directly.
    qox_style_trans_advance(60);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFF8000u);
    EXPECT_EQ(qox_obj_get_style_bg_opa(obj, QOX_PART_MAIN), 200);
    // No temporary transition entry is left in the object's style list.
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        EXPECT_FALSE(obj->styles[i].is_trans) << "the transition style is gone";
    }
    /* and back, interrupted half way by the reverse change */
    qox_obj_clear_state(obj, QOX_STATE_PRESSED);
    qox_style_trans_advance(50);
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    qox_style_trans_advance(200);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFF8000u);
}

TEST_F(GuiStyle, DelayedTransitionWaitsThenRuns)
{
    qox_style_transition_dsc trans;
    // Duration 80 ms, delay 70 ms.
    qox_style_transition_dsc_init(&trans, kTransProps, nullptr, 80, 70, nullptr);
    qox_style_set_bg_color(&s1, kRed);
    qox_style_set_transition(&s1, &trans);
    qox_style_set_bg_color(&s2, kBlue);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_CHECKED);
    qox_obj_add_state(obj, QOX_STATE_CHECKED);
    qox_style_trans_advance(60);
    // 60 ms is still inside the 70 ms delay, so the old colour is unchanged.
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kRed);
    qox_style_trans_advance(50); /* 40 ms into the 80 */
    qox_color mid = qox_obj_get_style_bg_color(obj, QOX_PART_MAIN);
    EXPECT_NE(mid, kRed);
    EXPECT_NE(mid, kBlue);
    // 150 ms in total equals the 70 ms delay plus the 80 ms duration, so the transition has ended
    // on the CHECKED value.
    qox_style_trans_advance(40);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), kBlue);
    EXPECT_EQ(qox_style_trans_count(), 0u);
}

// Deleting an object removes every transition it owns. The advance after the delete exercises the
// transition list once that object is gone.
TEST_F(GuiStyle, DeletingAnObjectDropsItsTransitions)
{
    qox_style_transition_dsc trans;
    qox_style_transition_dsc_init(&trans, kTransProps, nullptr, 100, 0, nullptr);
    qox_style_set_bg_color(&s1, kRed);
    qox_style_set_transition(&s1, &trans);
    qox_style_set_bg_color(&s2, kBlue);
    qox_obj_add_style(obj, &s1, QOX_PART_MAIN);
    qox_obj_add_style(obj, &s2, QOX_PART_MAIN | QOX_STATE_PRESSED);
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    ASSERT_EQ(qox_style_trans_count(), 1u);
    qox_obj_delete(obj);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    qox_style_trans_advance(50); /* nothing left to touch */
}

/* Deletes itself when a style change reaches it, once armed. */
bool g_fragile_armed = false;

// This event callback deletes the event's current_target when a STYLE_CHANGED event arrives while
// armed. It disarms first, so any later STYLE_CHANGED events do not lead to a second delete.
void delete_on_style_change(const qox_obj_class *, qox_event *event)
{
    if (event->code == QOX_EVENT_STYLE_CHANGED && g_fragile_armed) {
        g_fragile_armed = false;
        qox_obj_delete(reinterpret_cast<qox_obj *>(event->current_target));
    }
}

// A class derived from the base object class whose only addition is the deleting event callback.
const qox_obj_class kFragileClass = {
    .base_class = &qox_obj_class_base,
    .type_record = nullptr,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = delete_on_style_change,
    .width_def = 0,
    .height_def = 0,
    .editable = QOX_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = QOX_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = 0,
};

TEST_F(GuiStyle, ObjectDeletedByATransitionStepIsLeftAlone)
{
    // BG_OPA is listed alongside TRANSLATE_X, so pressing starts two transitions on the same
    // object.
    static const qox_style_prop props[] = {QOX_STYLE_TRANSLATE_X, QOX_STYLE_BG_OPA, 0};
    qox_style_transition_dsc trans;
    qox_style_transition_dsc_init(&trans, props, nullptr, 100, 0, nullptr);
    qox_style_set_transition(&s1, &trans);
    qox_style_set_translate_x(&s2, 40);
    qox_style_set_bg_opa(&s2, 100);
    /* deleted by the refresh at the end of its own initialisation */
    qox_obj *early = qox_obj_class_create_obj(&kFragileClass, scr);
    // Armed only after creation and before init, so the STYLE_CHANGED sent by init's final refresh
    // deletes it.
    g_fragile_armed = true;
    qox_obj_class_init_obj(early);
    EXPECT_FALSE(qox_obj_is_valid(early));

    qox_obj *fragile = qox_obj_class_create_obj(&kFragileClass, scr);
    // Created while disarmed, so this one survives its init.
    qox_obj_class_init_obj(fragile);
    ASSERT_TRUE(qox_obj_is_valid(fragile));
    qox_obj_add_style(fragile, &s1, QOX_PART_MAIN);
    qox_obj_add_style(fragile, &s2, QOX_PART_MAIN | QOX_STATE_PRESSED);
    qox_obj_add_state(fragile, QOX_STATE_PRESSED);
    ASSERT_EQ(qox_style_trans_count(), 2u);
    g_fragile_armed = true;
    qox_style_trans_advance(100); /* the first step's refresh deletes the object */
    EXPECT_FALSE(qox_obj_is_valid(fragile));
    // The second transition belonged to the deleted object and is gone as well.
    EXPECT_EQ(qox_style_trans_count(), 0u);
}

/* A widget class standing in for the button, for the theme's recipe. */
const qox_obj_class kButtonClass = {
    .base_class = &qox_obj_class_base,
    .type_record = nullptr,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .width_def = 0,
    .height_def = 0,
    .editable = QOX_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = QOX_OBJ_CLASS_GROUP_DEF_TRUE,
    .instance_size = 0,
};

TEST_F(GuiStyle, DefaultThemeStylesScreensCardsAndButtons)
{
    // The default theme is built with blue as the first colour and red as the second, light mode
    // first.
    disp->theme = qox_theme_default_init(guitest::as_disp(disp), qox_palette_main(QOX_PALETTE_BLUE),
                                         qox_palette_main(QOX_PALETTE_RED), false, nullptr);
    // Maps the test class to the theme's button recipe, so objects of that class get the button
    // styles.
    ASSERT_TRUE(qox_theme_default_set_class_recipe(&kButtonClass, QOX_THEME_RECIPE_BUTTON));
    qox_obj *screen = qox_obj_create(nullptr);
    qox_obj *card = qox_obj_create(screen);
    // A parentless object is styled as a screen, while a child of a screen is styled as a card.
    EXPECT_EQ(qox_obj_get_style_bg_color(screen, QOX_PART_MAIN), qox_palette_lighten(QOX_PALETTE_GREY, 4));
    EXPECT_EQ(qox_obj_get_style_bg_opa(screen, QOX_PART_MAIN), 255);
    EXPECT_EQ(qox_obj_get_style_text_color(card, QOX_PART_MAIN), qox_palette_darken(QOX_PALETTE_GREY, 4));
    EXPECT_EQ(qox_obj_get_style_bg_color(card, QOX_PART_MAIN), 0xFFFFFFFFu);
    EXPECT_EQ(qox_obj_get_style_border_width(card, QOX_PART_MAIN), qox_theme_dpx(guitest::as_disp(disp), 2));
    EXPECT_EQ(qox_obj_get_style_pad_left(card, QOX_PART_MAIN), qox_theme_dpx(guitest::as_disp(disp), 24));
    EXPECT_EQ(qox_obj_get_style_bg_opa(card, QOX_PART_SCROLLBAR), 102);
    // After scrolling, the scrollbar's opacity transitions to 255, and 200 ms is enough for it to
    // finish.
    qox_obj_add_state(card, QOX_STATE_SCROLLED);
    qox_style_trans_advance(200);
    EXPECT_EQ(qox_obj_get_style_bg_opa(card, QOX_PART_SCROLLBAR), 255);

    qox_obj *btn = qox_obj_class_create_obj(&kButtonClass, screen);
    qox_obj_class_init_obj(btn);
    EXPECT_EQ(qox_obj_get_style_bg_color(btn, QOX_PART_MAIN), qox_palette_main(QOX_PALETTE_BLUE));
    EXPECT_EQ(qox_obj_get_style_color_filter_opa(btn, QOX_PART_MAIN), 0);
    // Pressing adds a colour filter that reaches 35. It also sets a transform width of 3 dpx.
    qox_obj_add_state(btn, QOX_STATE_PRESSED);
    /* the pressed filter fades in over the normal 80 ms transition */
    qox_style_trans_advance(40);
    int32_t half = qox_obj_get_style_color_filter_opa(btn, QOX_PART_MAIN);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 35);
    qox_style_trans_advance(40);
    EXPECT_EQ(qox_obj_get_style_color_filter_opa(btn, QOX_PART_MAIN), 35);
    // A filter opacity of 35 darkens white exactly as qox_color_darken does with 35.
    EXPECT_EQ(qox_obj_style_apply_color_filter(btn, QOX_PART_MAIN, 0xFFFFFFFFu), qox_color_darken(0xFFFFFFFFu, 35));
    EXPECT_EQ(qox_obj_get_style_transform_width(btn, QOX_PART_MAIN), qox_theme_dpx(guitest::as_disp(disp), 3));
    // CHECKED switches the button's background to the theme's second colour.
    qox_obj_add_state(btn, QOX_STATE_CHECKED);
    qox_style_trans_advance(200);
    EXPECT_EQ(qox_obj_get_style_bg_color(btn, QOX_PART_MAIN), qox_palette_main(QOX_PALETTE_RED));

    /* dark mode: every object is refreshed with the new colours */
    disp->theme = qox_theme_default_init(guitest::as_disp(disp), qox_palette_main(QOX_PALETTE_BLUE),
                                         qox_palette_main(QOX_PALETTE_RED), true, nullptr);
    // Initialising the theme again in dark mode refreshes objects that already exist, so the
    // screen and the card read the dark colours without being recreated.
    EXPECT_EQ(qox_obj_get_style_bg_color(screen, QOX_PART_MAIN), 0xFF15171Au);
    EXPECT_EQ(qox_obj_get_style_bg_color(card, QOX_PART_MAIN), 0xFF282B30u);
    // Undoes the class-to-recipe mapping made at the start of the test.
    qox_theme_default_set_class_recipe(&kButtonClass, QOX_THEME_RECIPE_NONE);
}

TEST_F(GuiStyle, ThemeDpxAndSizeClasses)
{
    disp->dpi = 130;
    // dpx scales by dpi/160 and rounds to nearest: 130 * 24 = 3120, and (3120 + 80) / 160 = 20.
    EXPECT_EQ(qox_theme_dpx(guitest::as_disp(disp), 24), (130 * 24 + 80) / 160);
    // Zero still yields 1.
    EXPECT_EQ(qox_theme_dpx(guitest::as_disp(disp), 0), 1);
    disp->dpi = 320;
    // (320 * 10 + 80) / 160 = 3280 / 160 = 20.
    EXPECT_EQ(qox_theme_dpx(guitest::as_disp(disp), 10), 20);
    /* a medium display (below 720) uses 20-dpx default padding */
    disp->dpi = 160;
    disp->hor = 640;
    // At 160 dpi dpx returns its argument unchanged, so the 20 and 8 below are the theme's
    // medium-size padding and radius as they are.
    disp->theme = qox_theme_default_init(guitest::as_disp(disp), kBlue, kRed, false, nullptr);
    qox_obj *card = qox_obj_create(scr);
    EXPECT_EQ(qox_obj_get_style_pad_left(card, QOX_PART_MAIN), 20);
    EXPECT_EQ(qox_obj_get_style_radius(card, QOX_PART_MAIN), 8);
}

} // namespace
