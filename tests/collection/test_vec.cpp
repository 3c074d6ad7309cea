/* Tests of QoxCVec and the QoxCByteStr builder. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "collection/qoxc_vec.h"
#include "foundation/qoxc_mem.h"

namespace {

// Copies the vector out as ints in index order so a test can compare its whole contents in one
// assertion. Every test vector holds int elements.
std::vector<int> contents(const QoxCVec &vec)
{
    std::vector<int> out;
    for (size_t i = 0; i < vec.count; ++i) {
        out.push_back(*static_cast<int *>(QoxCVec_at(&vec, i)));
    }
    return out;
}

// Each test starts with an empty vector whose element size is sizeof(int), and the fixture
// releases it whatever the test did to it.
class VecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QoxCVec_init(&vec, sizeof(int));
    }
    void TearDown() override
    {
        // Sets the allocation-failure count back to 0, the setting the tests use for ordinary
        // allocation, before the vector's storage is released.
        QoxCMem_failAfter(0);
        QoxCVec_release(&vec);
    }
    QoxCVec vec;
};

// The capacity goes from 0 to 1, since twice 0 is still 0. It then goes 1 to 2 and 2 to 4, and 4
// to 8 only when the fifth element arrives.
TEST_F(VecTest, GrowsToTwiceTheCapacityOrOneMore)
{
    std::vector<size_t> capacities;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(QoxCVec_append(&vec, &i), QOXC_STATUS_OK);
        capacities.push_back(vec.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(contents(vec), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(VecTest, InsertRemovePopAndBounds)
{
    for (int v : {1, 2, 3}) {
        QoxCVec_append(&vec, &v);
    }
    int nine = 9;
    // The vector holds 1, 2, 3. Inserting at index 1 shifts 2 and 3 up one place, giving 1, 9, 2,
    // 3.
    ASSERT_EQ(QoxCVec_insert(&vec, 1, &nine), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCVec_insert(&vec, 4, &nine), QOXC_STATUS_OK); /* at count */
    EXPECT_EQ(contents(vec), (std::vector<int>{1, 9, 2, 3, 9}));
    // Count is now 5, so 5 is the highest index insert accepts, and 6 is refused.
    EXPECT_EQ(QoxCVec_insert(&vec, 6, &nine), QOXC_STATUS_INVALID_ARGUMENT);

    ASSERT_EQ(QoxCVec_remove(&vec, 0), QOXC_STATUS_OK);
    // After the removal count is 4, so index 4 is one past the last element.
    EXPECT_EQ(QoxCVec_remove(&vec, 4), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(contents(vec), (std::vector<int>{9, 2, 3, 9}));

    int popped = 0;
    ASSERT_EQ(QoxCVec_pop(&vec, &popped), QOXC_STATUS_OK);
    EXPECT_EQ(popped, 9);
    // Pop lowers count to 3, and at() returns null for any index at or past count.
    EXPECT_EQ(QoxCVec_at(&vec, 3), nullptr);
    EXPECT_NE(QoxCVec_at(&vec, 2), nullptr);
    ASSERT_EQ(QoxCVec_pop(&vec, &popped), QOXC_STATUS_OK);
    EXPECT_EQ(popped, 3); /* the last one, not the first */
    EXPECT_EQ(QoxCVec_pop(&vec, nullptr), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCVec_pop(&vec, nullptr), QOXC_STATUS_OK);
    // Popping an empty vector is refused with a status and leaves popped as it was. A null
    // destination is accepted on the two pops above, which simply drop the element.
    EXPECT_EQ(QoxCVec_pop(&vec, &popped), QOXC_STATUS_CONFLICT);
    EXPECT_EQ(QoxCVec_at(&vec, 0), nullptr);
}

TEST_F(VecTest, ElementsMayComeFromTheVectorItself)
{
    int one = 1;
    QoxCVec_append(&vec, &one);
    for (int i = 0; i < 6; ++i) {
        // The source pointer points into the vector's own storage. Appends 2, 3 and 5 each move
        // that storage to a bigger block, yet the copied value must still be 1.
        ASSERT_EQ(QoxCVec_append(&vec, QoxCVec_at(&vec, 0)), QOXC_STATUS_OK);
    }
    int seven = 7;
    QoxCVec_append(&vec, &seven); /* count 8 = capacity 8: the next insert grows */
    ASSERT_EQ(vec.count, vec.capacity);
    // Inserting at 0 both grows the storage and shifts every element up. The value copied must
    // still be the 7 that sat at index 7 before the call.
    ASSERT_EQ(QoxCVec_insert(&vec, 0, QoxCVec_at(&vec, 7)), QOXC_STATUS_OK);
    EXPECT_EQ(contents(vec), (std::vector<int>{7, 1, 1, 1, 1, 1, 1, 1, 7}));
}

TEST_F(VecTest, FailedGrowthLeavesTheVectorUnchanged)
{
    for (int v : {1, 2}) {
        QoxCVec_append(&vec, &v);
    }
    int three = 3;
    // With count 2 and capacity 2, each of the three calls below must allocate, and the first
    // allocation is made to fail.
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCVec_append(&vec, &three), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCVec_insert(&vec, 0, &three), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCVec_reserve(&vec, 100), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    EXPECT_EQ(contents(vec), (std::vector<int>{1, 2}));
    // Capacity stays 2 as well, so a failed reserve(100) does not keep a partly grown block.
    EXPECT_EQ(vec.capacity, 2u);
}

// The builder always keeps a NUL after its bytes, so text() returns a usable string even before
// anything is appended.
TEST(ByteStr, StartsAtSixteenBytesAndDoubles)
{
    QoxCByteStr str;
    QoxCByteStr_init(&str);
    EXPECT_STREQ(QoxCByteStr_text(&str), "");
    std::vector<size_t> capacities;
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(QoxCByteStr_appendFormat(&str, "[%d:%s]", i, "ab"), QOXC_STATUS_OK);
        expected += '[';
        expected += std::to_string(i);
        expected += ":ab]";
        capacities.push_back(str.capacity);
    }
    // text() is compared as a string, and length counts only the appended bytes without the NUL.
    EXPECT_EQ(QoxCByteStr_text(&str), expected);
    EXPECT_EQ(str.length, expected.size());
    /* 6 bytes per piece plus the NUL: 16 holds two pieces, 32 five, 64 ten. */
    EXPECT_EQ(capacities, (std::vector<size_t>{16, 16, 32, 32, 32, 64, 64, 64, 64, 64}));

    /* Appending its own bytes is safe across a reallocation. */
    ASSERT_EQ(QoxCByteStr_appendBytes(&str, str.data, str.length), QOXC_STATUS_OK);
    // The appended source is the builder's own data. At 60 bytes plus 60 more and the NUL, the
    // block must grow past 64 while the source is still being read.
    EXPECT_EQ(QoxCByteStr_text(&str), expected + expected);
    ASSERT_EQ(QoxCByteStr_appendChar(&str, '!'), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCByteStr_appendText(&str, "?"), QOXC_STATUS_OK);

    size_t length = 0;
    // detach hands the caller the buffer, which is freed with QoxCMem_free, and reports its
    // length. It leaves the builder empty, with null data and zero length.
    char *text = QoxCByteStr_detach(&str, &length);
    EXPECT_EQ(std::string(text), expected + expected + "!?");
    EXPECT_EQ(length, 2 * expected.size() + 2);
    EXPECT_EQ(str.data, nullptr);
    EXPECT_EQ(str.length, 0u);
    QoxCMem_free(text);

    // Detaching an already empty builder still returns a real buffer holding an empty string.
    // Passing null for the length is accepted.
    char *empty = QoxCByteStr_detach(&str, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    QoxCMem_free(empty);
}

TEST(ByteStr, FailuresLeaveTheTextUnchanged)
{
    QoxCByteStr str;
    QoxCByteStr_init(&str);
    QoxCByteStr_appendText(&str, "0123456789abcd"); /* 14 + NUL of 16 */
    QoxCMem_failAfter(1);
    // "xyz" needs 14 + 3 + 1 = 18 bytes, more than 16, so the append must grow, and that growth is
    // made to fail.
    EXPECT_EQ(QoxCByteStr_appendText(&str, "xyz"), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCByteStr_appendFormat(&str, "%s", "xyz"), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    EXPECT_STREQ(QoxCByteStr_text(&str), "0123456789abcd");
    EXPECT_EQ(str.length, 14u);
    // clear drops the text but keeps the builder usable, so the next append writes from offset 0.
    QoxCByteStr_clear(&str);
    EXPECT_STREQ(QoxCByteStr_text(&str), "");
    EXPECT_EQ(str.length, 0u);
    ASSERT_EQ(QoxCByteStr_appendText(&str, "new"), QOXC_STATUS_OK); /* starts again at the beginning */
    EXPECT_STREQ(QoxCByteStr_text(&str), "new");
    QoxCByteStr_release(&str);
}

} // namespace
