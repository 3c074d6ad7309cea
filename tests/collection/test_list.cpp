/* Tests of QoxCList: growth and shrinking, range errors with their messages
 * and assertions, item operations, dump, and out-of-memory paths. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "collection/qoxc_list.h"
#include "foundation/diag_capture.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

namespace {

// Fixture. Tests build list with fill and inspect diag. TearDown turns off any armed allocation
// failure before freeing, so it cannot spill into the next test.
class ListTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QoxCMem_failAfter(0);
        // Runs even when a test has already freed and nulled list, because free of null does
        // nothing (see WrappersCheckTheirList).
        QoxCList_free(list);
    }
    /* A list of ints holding the given values. */
    void fill(std::initializer_list<int> values)
    {
        // Items are ints stored by value: the list copies sizeof(int) bytes from each pointer it
        // is given.
        list = QoxCList_new(sizeof(int));
        ASSERT_NE(list, nullptr);
        for (int v : values) {
            // An ASSERT inside a void helper returns only from fill. The calling test is marked
            // failed but keeps running.
            ASSERT_TRUE(QoxCList_append(list, &v));
        }
    }
    // Reads the count and items fields directly instead of calling get, so it never triggers the
    // range checks.
    std::vector<int> contents() const
    {
        std::vector<int> out;
        for (int32_t i = 0; i < list->p->count; ++i) {
            out.push_back(static_cast<int *>(list->p->items)[i]);
        }
        return out;
    }
    QoxCList *list = nullptr;
    // Collects the messages (level and text) and assertion records that the tests inspect and
    // clear.
    DiagCapture diag;
};

// Capacity starts at 0, becomes 2 on the first append, and doubles when full. Five appends
// therefore give 2, 2, 4, 4, 8.
TEST_F(ListTest, CapacityDoublesFromTwoAndHalvesWhenMostlyEmpty)
{
    fill({});
    std::vector<int32_t> grown;
    for (int i = 0; i < 5; ++i) {
        QoxCList_append(list, &i);
        grown.push_back(QoxCList_capacity(list));
    }
    EXPECT_EQ(grown, (std::vector<int32_t>{2, 2, 4, 4, 8}));

    // Removing from the end halves capacity once count falls to a quarter of it. With 4 of 8 and 3
    // of 8 it stays 8, 2 of 8 halves it to 4, and 1 of 4 halves it to 2.
    std::vector<int32_t> shrunk;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(QoxCList_remove(list, QoxCList_count(list) - 1));
        shrunk.push_back(QoxCList_capacity(list));
    }
    EXPECT_EQ(shrunk, (std::vector<int32_t>{8, 8, 4, 2}));
    EXPECT_EQ(contents(), std::vector<int>{0});
    // Growing and shrinking print nothing.
    EXPECT_TRUE(diag.messages.empty());
}

// Each bad index must print one error-level message, raise one assertion naming the violated
// condition, fail the call, and leave items and capacity unchanged.
TEST_F(ListTest, OutOfRangeIndexesPrintAndFailTheirAssertion)
{
    struct Case {
        const char *name;
        std::function<bool(QoxCList *)> call; /* true when the operation claimed success */
        const char *message;
        const char *condition;
    } cases[] = {
        {"insert past the end", [](QoxCList *l) { int v = 9; return QoxCList_insert(l, &v, 4); },
         "CList: ERROR! Insert position outside range - 3; n - 4.", "n >= 0 && n <= p->count"},
        {"insert before the start", [](QoxCList *l) { int v = 9; return QoxCList_insert(l, &v, -1); },
         "CList: ERROR! Insert position outside range - 3; n - -1.", "n >= 0 && n <= p->count"},
        {"replace at count", [](QoxCList *l) { int v = 9; return QoxCList_replace(l, &v, 3); },
         "CList: ERROR! Replace position outside range - 3; n - 3.", "n >= 0 && n < p->count"},
        {"remove at count", [](QoxCList *l) { return QoxCList_remove(l, 3); },
         "CList: ERROR! Remove position outside range - 3; n - 3.", "n >= 0 && n < p->count"},
        {"get at count", [](QoxCList *l) { return QoxCList_get(l, 3) != nullptr; },
         "CList: ERROR! Get position outside range - 3; n - 3.", "n >= 0 && n < p->count"},
        {"get before the start", [](QoxCList *l) { return l->ops->get(l, -1) != nullptr; },
         "CList: ERROR! Get position outside range - 3; n - -1.", "n >= 0 && n < p->count"},
        {"resize below count", [](QoxCList *l) { return QoxCList_resize(l, 2); },
         "CList: ERROR! Can not realloc to '2' size - count is '3'", "n >= p->count"},
    };
    // Every case starts from a fresh list {10, 20, 30}, so earlier cases cannot affect later ones.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fill({10, 20, 30});
        diag.messages.clear();
        diag.assertions.clear();
        EXPECT_FALSE(k.call(list));
        std::vector<std::string> texts = diag.plainTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], k.message);
        EXPECT_EQ(diag.messages[0].level, QOXC_MSG_ERROR);
        ASSERT_EQ(diag.assertions.size(), 1u);
        EXPECT_EQ(diag.assertions[0].condition, k.condition);
        const std::string &path = diag.assertions[0].path;
        // The assertion's path points at the list implementation, not at this test.
        EXPECT_NE(path.find("qoxc_list.cpp"), std::string::npos) << path;
        EXPECT_GT(diag.assertions[0].line, 0);
        EXPECT_EQ(contents(), (std::vector<int>{10, 20, 30}));
        // Capacity 4 comes from the three appends: 2, then doubled to 4 at the third.
        EXPECT_EQ(QoxCList_capacity(list), 4);
        QoxCList_free(list);
        list = nullptr;
    }
}

// insert accepts positions 0 through count, and position count appends. indexOf and lastIndexOf
// search from opposite ends and answer -1 when the item is absent.
TEST_F(ListTest, InsertReplaceRemoveAndSearch)
{
    fill({1, 2, 3});
    int v = 7;
    ASSERT_TRUE(QoxCList_insert(list, &v, 0));
    ASSERT_TRUE(QoxCList_insert(list, &v, 2));
    ASSERT_TRUE(QoxCList_insert(list, &v, QoxCList_count(list))); /* at count = append */
    EXPECT_EQ(contents(), (std::vector<int>{7, 1, 7, 2, 3, 7}));
    EXPECT_EQ(QoxCList_indexOf(list, &v), 0);
    EXPECT_EQ(QoxCList_lastIndexOf(list, &v), 5);
    int absent = 99;
    EXPECT_EQ(QoxCList_indexOf(list, &absent), -1);
    EXPECT_EQ(QoxCList_lastIndexOf(list, &absent), -1);

    int w = 0x50005; /* differs from 7 beyond the first byte */
    ASSERT_TRUE(QoxCList_replace(list, &w, 5));
    ASSERT_TRUE(QoxCList_remove(list, 0));
    EXPECT_EQ(contents(), (std::vector<int>{1, 7, 2, 3, 0x50005}));
    EXPECT_EQ(*static_cast<int *>(QoxCList_get(list, 1)), 7);
    int first = 1; /* found only at index 0 */
    EXPECT_EQ(QoxCList_indexOf(list, &first), 0);
    EXPECT_EQ(QoxCList_lastIndexOf(list, &first), 0);

    // clear drops the storage entirely: count and capacity go to 0 and items becomes null.
    QoxCList_clear(list);
    EXPECT_EQ(QoxCList_count(list), 0);
    EXPECT_EQ(QoxCList_capacity(list), 0);
    EXPECT_EQ(list->p->items, nullptr);
    ASSERT_TRUE(QoxCList_append(list, &v)); /* usable again after clear */
    // Growth after clear starts again from 2, as for a new list.
    EXPECT_EQ(QoxCList_capacity(list), 2);
    EXPECT_TRUE(diag.messages.empty());
}

// Appending an item that points into the list's own storage must still copy the right value, even
// when the append reallocates.
TEST_F(ListTest, ItemsMayComeFromTheListItself)
{
    fill({1});
    /* Each append grows the list while reading from the old block. */
    for (int i = 0; i < 6; ++i) {
        // After fill, capacity is 2. The appends made at counts 2 and 4 grow the list, to 4 and
        // then to 8, while the source pointer still points into the block being replaced.
        ASSERT_TRUE(QoxCList_append(list, QoxCList_get(list, QoxCList_count(list) - 1)));
    }
    EXPECT_EQ(contents(), std::vector<int>(7, 1));
    int last = 9;
    // Changing the last item to 9 makes its movement visible.
    QoxCList_replace(list, &last, 6);
    /* Inserting the last item at the front shifts it before it is copied. */
    ASSERT_TRUE(QoxCList_insert(list, QoxCList_get(list, 6), 0));
    // 9 now appears at both ends. Index 0 got the copied value, and the shift moved the old last
    // item to index 7.
    EXPECT_EQ(contents().front(), 9);
    EXPECT_EQ(contents().back(), 9);
}

// An item size of 0 is refused outright. Then failing the first or the second allocation made by
// new (k = 1, 2) must answer null and print one message.
TEST_F(ListTest, NewRefusesItemSizeZeroAndSurvivesAllocationFailure)
{
    EXPECT_EQ(QoxCList_new(0), nullptr);
    for (unsigned long k = 1; k <= 2; ++k) {
        diag.messages.clear();
        QoxCMem_failAfter(k);
        EXPECT_EQ(QoxCList_new(sizeof(int)), nullptr);
        QoxCMem_failAfter(0);
        ASSERT_EQ(diag.messages.size(), 1u);
        EXPECT_EQ(diag.messages[0].text, "CList: ERROR! Can not allocate CList!");
    }
}

// The list is full at capacity 4, so each call below first needs a reallocation. Failing it must
// print one message, answer false, and leave items and capacity as they were.
TEST_F(ListTest, FailedGrowthLeavesTheListAsItWas)
{
    fill({1, 2, 3, 4}); /* full at capacity 4 */
    int v = 5;
    struct Case {
        const char *name;
        std::function<bool()> call;
    } cases[] = {
        {"append", [&] { return QoxCList_append(list, &v); }},
        {"insert", [&] { return QoxCList_insert(list, &v, 1); }},
        {"resize", [&] { return QoxCList_resize(list, 100); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        diag.messages.clear();
        QoxCMem_failAfter(1);
        EXPECT_FALSE(k.call());
        QoxCMem_failAfter(0);
        ASSERT_EQ(diag.messages.size(), 1u);
        EXPECT_EQ(diag.messages[0].text, "CList: ERROR! Can not reallocate memory!");
        EXPECT_EQ(contents(), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(QoxCList_capacity(list), 4);
    }
    /* A shrink that cannot be had still removes the item. */
    int more = 6;
    // The fifth item forces capacity 8.
    QoxCList_append(list, &more); /* capacity 8 */
    // After these two removals 3 items remain at capacity 8, so the next removal tries to shrink.
    QoxCList_remove(list, 4);
    QoxCList_remove(list, 3);
    // The shrink's reallocation fails, yet remove still answers true: the item is gone and the
    // larger block is kept.
    QoxCMem_failAfter(1);
    EXPECT_TRUE(QoxCList_remove(list, 2)); /* 2 left: would halve to 4 */
    QoxCMem_failAfter(0);
    EXPECT_EQ(contents(), (std::vector<int>{1, 2}));
    EXPECT_EQ(QoxCList_capacity(list), 8);
}

int g_check_reports = 0;

// Check hook that counts reports and requires each one to come from the library component.
void count_check(const char *, const char *component, int, const char *, void *)
{
    EXPECT_STREQ(component, "QOXCCORE_LIB");
    ++g_check_reports;
}

// Each public wrapper checks its list argument. Six calls with null (or an item size of 0) give
// six reports; free of null gives none. None of these print a message.
TEST_F(ListTest, WrappersCheckTheirList)
{
    g_check_reports = 0;
    QoxCCheck_setHook(count_check, nullptr);
    int v = 1;
    EXPECT_FALSE(QoxCList_append(nullptr, &v));
    EXPECT_EQ(QoxCList_get(nullptr, 0), nullptr);
    EXPECT_EQ(QoxCList_count(nullptr), 0);
    EXPECT_EQ(QoxCList_indexOf(nullptr, &v), -1);
    QoxCList_free(nullptr);
    QoxCList_dump(nullptr, 1, "int");
    // new with an item size of 0 also counts as a failed check.
    EXPECT_EQ(QoxCList_new(0), nullptr);
    QoxCCheck_setHook(nullptr, nullptr);
    EXPECT_EQ(g_check_reports, 6); /* free(null) is quietly nothing */
    EXPECT_TRUE(diag.messages.empty());
}

/* ---- Dump ---------------------------------------------------------------------- */

template <typename T>
std::string dump_of(const std::vector<T> &items, int32_t max_items, const char *type, DiagCapture &diag)
{
    // Builds a temporary list from items, dumps it with the given limit and type name, and answers
    // the text of the single plain-level message, or "" if there is none.
    QoxCList *l = QoxCList_new(sizeof(T));
    for (const T &item : items) {
        QoxCList_append(l, &item);
    }
    diag.messages.clear();
    QoxCList_dump(l, max_items, type);
    QoxCList_free(l);
    EXPECT_EQ(diag.messages.size(), 1u);
    // Guards the index below when the expected single message is missing.
    if (diag.messages.empty()) {
        return "";
    }
    EXPECT_EQ(diag.messages[0].level, QOXC_MSG_PLAIN);
    return diag.messages[0].text;
}

/* The message hook drops trailing line breaks, so "\n\n" is not seen here. */
TEST_F(ListTest, DumpPrintsItemsByTypeName)
{
    // max_items 2 shows only the first two of the three items. alloc_size in the header is the
    // capacity, 4 after three appends.
    EXPECT_EQ(dump_of<int>({1, -2, 3}, 2, "int", diag),
              "\nCList: count = 3  item_size = 4  alloc_size = 4 \n1  -2  ");
    EXPECT_EQ(dump_of<char>({'a', 'b'}, 10, "char", diag),
              "\nCList: count = 2  item_size = 1  alloc_size = 2 \na b ");
    EXPECT_EQ(dump_of<short>({-7}, 10, "short", diag),
              "\nCList: count = 1  item_size = 2  alloc_size = 2 \n-7  ");
    // item_size follows sizeof(long), which differs between platforms.
    EXPECT_EQ(dump_of<long>({123456L}, 10, "long", diag),
              "\nCList: count = 1  item_size = " + std::to_string(sizeof(long)) + "  alloc_size = 2 \n123456  ");
    // The same value 255 prints in hex as "ff" under "uintptr_t" and in decimal under "size_t".
    // The expected item_size 8 assumes an 8-byte size_t.
    EXPECT_EQ(dump_of<size_t>({255}, 10, "uintptr_t", diag),
              "\nCList: count = 1  item_size = 8  alloc_size = 2 \nff  ");
    EXPECT_EQ(dump_of<size_t>({255}, 10, "size_t", diag),
              "\nCList: count = 1  item_size = 8  alloc_size = 2 \n255  ");
    EXPECT_EQ(dump_of<double>({1.5, -0.25}, 10, "double", diag),
              "\nCList: count = 2  item_size = 8  alloc_size = 2 \n1.500000  -0.250000  ");
    // An unknown type name prints the header and then "Unknown type." instead of the items.
    EXPECT_EQ(dump_of<int>({1, 2}, 10, "float", diag),
              "\nCList: count = 2  item_size = 4  alloc_size = 2 \nUnknown type.");
    // max_items 0 prints only the header.
    EXPECT_EQ(dump_of<int>({1, 2}, 0, "int", diag),
              "\nCList: count = 2  item_size = 4  alloc_size = 2 ");

    /* "string" prints the item's bytes as text, never past the item. */
    struct Name {
        char text[8];
    };
    // Eight bytes with no terminator: the dump must stop at item_size instead of reading past it.
    Name full = {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}; /* no terminator */
    Name shorter = {"xy"};
    // Each string item gets its own line, and "xy" stops at its terminator.
    EXPECT_EQ(dump_of<Name>({shorter, full}, 10, "string", diag),
              "\nCList: count = 2  item_size = 8  alloc_size = 2 \nxy\nabcdefgh");

    /* Without a type name each item's address is shown. */
    QoxCList *l = QoxCList_new(sizeof(int));
    int v = 4;
    QoxCList_append(l, &v);
    diag.messages.clear();
    // With a null type name each item is shown by its %p address. The expected text is built with
    // the same formatter, so the pointer formatting matches.
    QoxCList_dump(l, 5, nullptr);
    char expected[128];
    QoxCString_format(expected, sizeof expected, "\nCList: count = 1  item_size = 4  alloc_size = 2 \n%p  ",
                      QoxCList_get(l, 0));
    ASSERT_EQ(diag.messages.size(), 1u);
    EXPECT_EQ(diag.messages[0].text, expected);
    QoxCList_free(l);
}

} // namespace
