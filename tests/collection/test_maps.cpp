/* Tests of the string maps (both kinds), the byte-keyed table and the string
 * set: contents, sizing, iteration order, and out-of-memory paths. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collection/qoxc_bytemap.h"
#include "collection/qoxc_fnv.h"
#include "collection/qoxc_strmap.h"
#include "foundation/qoxc_mem.h"

namespace {

// Builds keys "key.0", "key.1" and so on. Many share prefixes, which the growth test relies on.
std::string key_of(int i)
{
    return "key." + std::to_string(i);
}

/* Every (key, value) in iteration order. */
std::vector<std::pair<std::string, void *>> walk(const QoxCStrMap *map)
{
    std::vector<std::pair<std::string, void *>> seen;
    // The lambda captures nothing, so it converts to a plain function pointer; the vector travels
    // through the user argument.
    QoxCStrMap_forEach(
        map,
        [](const char *key, void *value, void *user) {
            static_cast<std::vector<std::pair<std::string, void *>> *>(user)->push_back({key, value});
        },
        &seen);
    return seen;
}

// Reference values for 32-bit FNV-1a. The empty input answers the initial offset basis unchanged.
TEST(Fnv1a, KnownAnswers)
{
    EXPECT_EQ(QoxCHash_fnv1a32("", 0), 0x811c9dc5u);
    EXPECT_EQ(QoxCHash_fnv1a32("a", 1), 0xe40c292cu);
    EXPECT_EQ(QoxCHash_fnv1a32("foobar", 6), 0xbf9cf968u);
}

// Parameterised over the two map kinds, so every test below runs once per kind, each on a
// default-sized map (hint 0).
class StrMapTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        map = QoxCStrMap_new(GetParam(), 0);
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override
    {
        QoxCMem_failAfter(0);
        QoxCStrMap_free(map);
    }
    QoxCStrMap *map = nullptr;
    // Distinct addresses to store as values. Only pointer identity is ever compared.
    int values[64] = {};
};

TEST_P(StrMapTest, PutGetRemoveAndReplace)
{
    EXPECT_EQ(QoxCStrMap_kind(map), GetParam());
    // put answers the previous value, or null for a new key.
    EXPECT_EQ(QoxCStrMap_put(map, "alpha", &values[0]), nullptr);
    EXPECT_EQ(QoxCStrMap_put(map, "beta", &values[1]), nullptr);
    EXPECT_EQ(QoxCStrMap_put(map, "", &values[2]), nullptr); /* the empty key is a key */
    EXPECT_EQ(QoxCStrMap_count(map), 3u);

    /* An existing key keeps its entry and gets the new value. */
    EXPECT_EQ(QoxCStrMap_put(map, "alpha", &values[3]), &values[0]);
    EXPECT_EQ(QoxCStrMap_count(map), 3u);
    EXPECT_EQ(QoxCStrMap_get(map, "alpha"), &values[3]);
    EXPECT_EQ(QoxCStrMap_get(map, ""), &values[2]);
    EXPECT_TRUE(QoxCStrMap_contains(map, "beta"));
    EXPECT_FALSE(QoxCStrMap_contains(map, "bet"));
    EXPECT_EQ(QoxCStrMap_get(map, "gamma"), nullptr);

    /* The key is copied: the caller's buffer may change afterwards. */
    char buffer[] = "delta";
    QoxCStrMap_put(map, buffer, &values[4]);
    buffer[0] = 'X';
    EXPECT_EQ(QoxCStrMap_get(map, "delta"), &values[4]);

    // remove answers the removed value, then null once the key is gone. Count: alpha, beta, "" and
    // delta make 4, and removing beta leaves 3.
    EXPECT_EQ(QoxCStrMap_remove(map, "beta"), &values[1]);
    EXPECT_EQ(QoxCStrMap_remove(map, "beta"), nullptr);
    EXPECT_EQ(QoxCStrMap_count(map), 3u);

    QoxCStrMap_clear(map);
    EXPECT_EQ(QoxCStrMap_count(map), 0u);
    EXPECT_FALSE(QoxCStrMap_contains(map, "alpha"));
    // The map is still usable after clear.
    EXPECT_EQ(QoxCStrMap_put(map, "alpha", &values[5]), nullptr);
}

// add inserts without a lookup, so the same key can be present twice.
TEST_P(StrMapTest, AddDoesNotLookForAnExistingKey)
{
    ASSERT_EQ(QoxCStrMap_add(map, "twin", &values[0]), 0);
    ASSERT_EQ(QoxCStrMap_add(map, "twin", &values[1]), 0);
    EXPECT_EQ(QoxCStrMap_count(map), 2u);
    /* The newer entry is in front of its chain, so it is found and removed first. */
    EXPECT_EQ(QoxCStrMap_get(map, "twin"), &values[1]);
    EXPECT_EQ(QoxCStrMap_remove(map, "twin"), &values[1]);
    EXPECT_EQ(QoxCStrMap_get(map, "twin"), &values[0]);
}

TEST_P(StrMapTest, GrowsFrom16To32BucketsAtTheThirteenthEntry)
{
    // 12 entries fit in the default 16 buckets. The 13th doubles the table to 32, and every key
    // must still be found after rehashing.
    for (int i = 0; i < 12; ++i) {
        QoxCStrMap_put(map, key_of(i).c_str(), &values[i]);
    }
    EXPECT_EQ(QoxCStrMap_bucketCount(map), 16u);
    QoxCStrMap_put(map, key_of(12).c_str(), &values[12]);
    EXPECT_EQ(QoxCStrMap_bucketCount(map), 32u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(QoxCStrMap_get(map, key_of(i).c_str()), &values[i]) << key_of(i);
    }
}

// Hint 0 means the default 16 buckets. Other hints round up to a power of two: 5 becomes 8, 17
// becomes 32 and 1000 becomes 1024, while 1 and 2 stay as given.
TEST_P(StrMapTest, SizeHintsGiveTheNextPowerOfTwo)
{
    struct Case {
        size_t hint;
        size_t buckets;
    } cases[] = {{0, 16}, {1, 1}, {2, 2}, {5, 8}, {16, 16}, {17, 32}, {1000, 1024}};
    for (const Case &k : cases) {
        QoxCStrMap *sized = QoxCStrMap_new(GetParam(), k.hint);
        ASSERT_NE(sized, nullptr);
        EXPECT_EQ(QoxCStrMap_bucketCount(sized), k.buckets) << "hint " << k.hint;
        QoxCStrMap_free(sized);
    }
    /* A single bucket still takes entries: it doubles before the first. */
    QoxCStrMap *tiny = QoxCStrMap_new(GetParam(), 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(QoxCStrMap_add(tiny, key_of(i).c_str(), &values[i]), 0);
    }
    // With 20 entries the one-bucket map ends at 32 buckets, the same size a default map reaches
    // after its 13th entry.
    EXPECT_EQ(QoxCStrMap_bucketCount(tiny), 32u);
    EXPECT_EQ(QoxCStrMap_get(tiny, key_of(19).c_str()), &values[19]);
    QoxCStrMap_free(tiny);
}

TEST_P(StrMapTest, IterationVisitsBucketsInOrderAndChainsNewestFirst)
{
    const int n = 12; /* stays at 16 buckets */
    for (int i = 0; i < n; ++i) {
        QoxCStrMap_put(map, key_of(i).c_str(), &values[i]);
    }
    /* The expected order, from the hash: by bucket, then newest first. */
    std::vector<std::pair<uint32_t, int>> order;
    for (int i = 0; i < n; ++i) {
        std::string key = key_of(i);
        // The bucket is hash & 15 for 16 buckets. Storing -i makes std::sort put larger i, the
        // newer entries, first within a bucket.
        order.push_back({QoxCHash_fnv1a32(key.data(), key.size()) & 15u, -i});
    }
    std::sort(order.begin(), order.end());
    std::vector<std::pair<std::string, void *>> expected;
    for (const auto &[bucket, minus_i] : order) {
        // Undoes the negation to rebuild each key and value.
        expected.push_back({key_of(-minus_i), &values[-minus_i]});
    }
    EXPECT_EQ(walk(map), expected);
}

/* Many keys, many of them prefixes of others ("key.1", "key.10",
 * "key.100"): chains get long enough to hold several, and every key must
 * stay findable as itself through all the doublings. */
TEST_P(StrMapTest, EveryKeyStaysFindableThroughGrowth)
{
    // 1000 entries force repeated doublings past the default 16 buckets.
    const int n = 1000;
    std::vector<int> slots(n);
    for (int i = 0; i < n; ++i) {
        // putExt reports a status instead of the previous value. A null previous-value pointer
        // means the caller does not want it.
        ASSERT_EQ(QoxCStrMap_putExt(map, key_of(i).c_str(), &slots[i], nullptr), QOXC_STATUS_OK);
    }
    EXPECT_EQ(QoxCStrMap_count(map), static_cast<size_t>(n));
    // After all the rehashing, iteration must still see each entry exactly once.
    EXPECT_EQ(walk(map).size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(QoxCStrMap_get(map, key_of(i).c_str()), &slots[i]) << key_of(i);
    }
}

// After these 12 entries the next new key needs growth. Each failed allocation must leave both the
// contents and the bucket count unchanged.
TEST_P(StrMapTest, FailedInsertionsLeaveTheMapUnchanged)
{
    for (int i = 0; i < 12; ++i) {
        QoxCStrMap_put(map, key_of(i).c_str(), &values[i]);
    }
    /* Fails the k-th allocation of `insert` for k = 1, 2, ... until it
     * succeeds; answers how many attempts failed. */
    auto count_failures = [&](const std::function<bool()> &insert, size_t buckets) {
        int failures = 0;
        // k counts up from 1, so each allocation on the insert path gets its turn to fail. The
        // first attempt that succeeds ends the loop.
        for (unsigned long k = 1; k < 10; ++k) {
            // The snapshot taken before each attempt is compared with the map after a failed one.
            auto before = walk(map);
            QoxCMem_failAfter(k);
            bool ok = insert();
            QoxCMem_failAfter(0);
            if (ok) {
                return failures;
            }
            ++failures;
            EXPECT_EQ(walk(map), before) << "allocation " << k;
            EXPECT_EQ(QoxCStrMap_bucketCount(map), buckets);
        }
        ADD_FAILURE() << "never succeeded";
        return failures;
    };
    bool chained = GetParam() == QOXC_STRMAP_CHAINED;

    /* The thirteenth entry needs the entry (and, chained, the key copy) and
     * a bigger bucket array. */
    int put_failures = count_failures(
        [&] {
            // previous starts non-null, so the check below shows that putExt writes null for a new
            // key even when it fails.
            void *previous = &values[63];
            QoxCStatus status = QoxCStrMap_putExt(map, "newcomer", &values[40], &previous);
            EXPECT_EQ(previous, nullptr);
            EXPECT_TRUE(status == QOXC_STATUS_OK || status == QOXC_STATUS_NO_MEMORY);
            return status == QOXC_STATUS_OK;
        },
        16);
    EXPECT_EQ(put_failures, chained ? 3 : 2);
    EXPECT_EQ(QoxCStrMap_get(map, "newcomer"), &values[40]);
    // Only the successful attempt grew the table to 32.
    EXPECT_EQ(QoxCStrMap_bucketCount(map), 32u);

    // At 32 buckets with 13 entries, add needs no growth: only the entry (and, for the chained
    // kind, the key copy) can fail.
    int add_failures = count_failures([&] { return QoxCStrMap_add(map, "other", &values[41]) == 0; }, 32);
    EXPECT_EQ(add_failures, chained ? 2 : 1);
    // The 12 starting entries plus newcomer and other give 14.
    EXPECT_EQ(QoxCStrMap_count(map), 14u);

    /* put of a missing key reports "no previous value" also when it fails. */
    QoxCMem_failAfter(1);
    // put folds the failure into its null answer, which looks the same as "no previous value".
    EXPECT_EQ(QoxCStrMap_put(map, "third", &values[42]), nullptr);
    QoxCMem_failAfter(0);
    EXPECT_FALSE(QoxCStrMap_contains(map, "third"));
}

TEST_P(StrMapTest, NullArgumentsAreRefused)
{
    // A null map or key is refused with a status, and the other calls answer their empty value.
    EXPECT_EQ(QoxCStrMap_putExt(map, nullptr, &values[0], nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCStrMap_putExt(nullptr, "a", &values[0], nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCStrMap_add(map, nullptr, nullptr), -1);
    EXPECT_EQ(QoxCStrMap_get(map, nullptr), nullptr);
    EXPECT_EQ(QoxCStrMap_remove(nullptr, "a"), nullptr);
    EXPECT_EQ(QoxCStrMap_count(nullptr), 0u);
    EXPECT_EQ(QoxCStrMap_new(2, 0), nullptr);
}

// Names the two instances Chained and Inline in the test output.
INSTANTIATE_TEST_SUITE_P(BothKinds, StrMapTest, ::testing::Values(QOXC_STRMAP_CHAINED, QOXC_STRMAP_INLINE),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == QOXC_STRMAP_CHAINED ? "Chained" : "Inline";
                         });

// Thirteen removals from a 32-bucket map. The chained kind keeps 32 throughout.
TEST(StrMapShrink, OnlyTheInlineKindHalvesAfterRemovals)
{
    int values[13] = {};
    for (int kind : {QOXC_STRMAP_CHAINED, QOXC_STRMAP_INLINE}) {
        QoxCStrMap *map = QoxCStrMap_new(kind, 0);
        for (int i = 0; i < 13; ++i) {
            QoxCStrMap_put(map, key_of(i).c_str(), &values[i]);
        }
        std::vector<size_t> buckets;
        for (int i = 0; i < 13; ++i) {
            QoxCStrMap_remove(map, key_of(i).c_str());
            buckets.push_back(QoxCStrMap_bucketCount(map));
        }
        /* Inline: halves once 32 >= 4 x remaining (8 left), never below 16. */
        std::vector<size_t> expected(13, 32);
        if (kind == QOXC_STRMAP_INLINE) {
            // From the fifth removal on, 8 entries remain and 32 >= 4 x 8, so the table halves to
            // 16, which is the floor.
            std::fill(expected.begin() + 4, expected.end(), 16);
        }
        EXPECT_EQ(buckets, expected) << "kind " << kind;
        QoxCStrMap_free(map);
    }
}

// Byte-map keys carry an explicit length and may contain NUL bytes. "k\0a" and "k\0b" are distinct
// 3-byte keys, and "k" with length 1 matches neither.
TEST(ByteMap, KeysAreBytesNotTexts)
{
    QoxCByteMap *map = QoxCByteMap_new(0);
    int a = 0, b = 0;
    ASSERT_EQ(QoxCByteMap_put(map, "k\0a", 3, &a, nullptr), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCByteMap_put(map, "k\0b", 3, &b, nullptr), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCByteMap_count(map), 2u);
    EXPECT_EQ(QoxCByteMap_get(map, "k\0b", 3), &b);
    EXPECT_EQ(QoxCByteMap_get(map, "k", 1), nullptr);
    void *removed = nullptr;
    // remove answers whether the key was found and writes its value through the out pointer, or
    // null when the key is absent.
    EXPECT_TRUE(QoxCByteMap_remove(map, "k\0a", 3, &removed));
    EXPECT_EQ(removed, &a);
    EXPECT_FALSE(QoxCByteMap_remove(map, "k\0a", 3, &removed));
    EXPECT_EQ(removed, nullptr);
    QoxCByteMap_free(map);
}

TEST(StrSet, MembershipWithDuplicatesRefused)
{
    QoxCStrSet *set = QoxCStrSet_new(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(QoxCStrSet_add(set, "a.b"), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCStrSet_add(set, "a.c"), QOXC_STATUS_OK);
    // Adding an existing member reports a conflict and leaves the count unchanged.
    EXPECT_EQ(QoxCStrSet_add(set, "a.b"), QOXC_STATUS_CONFLICT);
    EXPECT_EQ(QoxCStrSet_count(set), 2u);
    EXPECT_TRUE(QoxCStrSet_contains(set, "a.c"));
    EXPECT_TRUE(QoxCStrSet_remove(set, "a.c"));
    EXPECT_FALSE(QoxCStrSet_remove(set, "a.c"));
    EXPECT_FALSE(QoxCStrSet_contains(set, "a.c"));

    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCStrSet_add(set, "new"), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    // A failed add leaves nothing behind.
    EXPECT_FALSE(QoxCStrSet_contains(set, "new"));
    EXPECT_EQ(QoxCStrSet_count(set), 1u);
    QoxCStrSet_clear(set);
    EXPECT_EQ(QoxCStrSet_count(set), 0u);
    QoxCStrSet_free(set);

    // Failing any one of the first three allocations made by new answers null.
    for (unsigned long k = 1; k <= 3; ++k) {
        QoxCMem_failAfter(k);
        EXPECT_EQ(QoxCStrSet_new(0), nullptr) << "allocation " << k;
        QoxCMem_failAfter(0);
    }
}

} // namespace
