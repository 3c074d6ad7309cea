/* The backend table: the platform's table has the survey, inspection and
 * write slots; the wrappers check arguments and answer for empty slots. */
#include "imager_backend.h"
#include "imager_image.h"

#include "foundation/qoxc_check.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

// Tests the backend table and the wrappers around its slots. The platform table must point at the
// real survey and inspection functions and fill every write slot. The wrappers must refuse bad
// arguments and give a fixed answer for an empty slot. SetUp installs a check hook that records
// the condition of each failed check in g_checks, so a test can count how many checks a wrapper
// raised, and TearDown removes the hook. The fake slot functions record the capacity they were
// given and accept only one disk number and path, so a result shows whether a wrapper reached the
// slot and what it passed on.
std::vector<std::string> g_checks;

// Only the condition text is kept and the other arguments are ignored, so the tests compare how
// many checks were raised, not their messages.
void record_check(const char *condition, const char *, int, const char *, void *)
{
    g_checks.push_back(condition);
}

// Stays 0 unless fake_list ran, so a test sets it back to 0 before a call to prove that the
// wrapper did not reach the slot.
uint32_t g_capacity_seen = 0;
uint32_t fake_list(imager_disk *out, uint32_t capacity)
{
    g_capacity_seen = capacity;
    // Zeroing the whole record means the single disk returned is fully defined, with only its
    // number set to 7.
    memset(out, 0, sizeof *out);
    out->number = 7;
    return 1;
}

// Returns true only for disk 7 and "/x.img", so a true result shows the wrapper passed both
// arguments through unchanged.
bool fake_on_disk(uint32_t number, const char *path) { return number == 7 && strcmp(path, "/x.img") == 0; }

class Backend : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_checks.clear();
        QoxCCheck_setHook(record_check, nullptr);
    }
    void TearDown() override { QoxCCheck_setHook(nullptr, nullptr); }
};

TEST_F(Backend, PlatformTableHasTheSurveyInspectionAndWriteSlots)
{
    const imager_backend *backend = imager_backend_platform();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->list_disks, &imager_list_disks);
    EXPECT_EQ(backend->image_is_on_disk, &imager_image_is_on_disk);
    EXPECT_EQ(backend->inspect_image, &imager_inspect_image);
    EXPECT_NE(backend->start_write, nullptr);
    EXPECT_NE(backend->poll_write, nullptr);
    EXPECT_NE(backend->stop_write, nullptr);
    EXPECT_NE(backend->end_write, nullptr);

    imager_image_info info;
    char message[IMAGER_MESSAGE_SIZE];
    EXPECT_FALSE(imager_backend_inspect_image(backend, "/no/such/image.img", &info, message, sizeof message));
    EXPECT_EQ(std::string(message).rfind("it could not be opened: ", 0), 0u) << message;
    EXPECT_TRUE(g_checks.empty());
}

TEST_F(Backend, EmptySlotsAreUnsupportedAndReported)
{
    // Value-initialised, so every slot is null.
    const imager_backend empty = {};
    imager_disk disks[2];
    imager_image_info info;
    char text[32] = "unchanged";
    EXPECT_EQ(imager_backend_list_disks(&empty, disks, 2), 0u);
    EXPECT_FALSE(imager_backend_image_is_on_disk(&empty, 0, "/x.img"));
    EXPECT_FALSE(imager_backend_inspect_image(&empty, "/x.img", &info, text, sizeof text));
    // An empty inspection slot still writes "not supported" into the caller's message buffer.
    EXPECT_STREQ(text, "not supported");
    EXPECT_FALSE(imager_backend_is_elevated(&empty));
    EXPECT_FALSE(imager_backend_choose_image(&empty, "", text, sizeof text));
    EXPECT_EQ(imager_backend_start_write(&empty, "/x.img", &disks[0], true), nullptr);
    imager_backend_stop_write(&empty, (imager_write_job *)disks);
    imager_backend_end_write(&empty, (imager_write_job *)disks);
    // Each of the eight calls above on an empty slot raises exactly one check: list, is-on-disk,
    // inspect, is-elevated, choose, start, stop and end.
    EXPECT_EQ(g_checks.size(), 8u);
    // A null table is refused with one more check, bringing the count from 8 to 9.
    EXPECT_EQ(imager_backend_list_disks(nullptr, disks, 2), 0u);
    EXPECT_EQ(g_checks.size(), 9u);
}

TEST_F(Backend, WrappersCheckArgumentsBeforeCallingTheSlot)
{
    imager_backend fake = {};
    fake.list_disks = fake_list;
    fake.image_is_on_disk = fake_on_disk;
    imager_disk disks[4];
    g_capacity_seen = 0;
    EXPECT_EQ(imager_backend_list_disks(&fake, disks, 4), 1u);
    EXPECT_EQ(g_capacity_seen, 4u);
    EXPECT_EQ(disks[0].number, 7u);
    g_capacity_seen = 0;
    // Asking for 0 disks returns 0 without calling the slot and without a check, because g_checks
    // only reaches 1 after the null output on the next line.
    EXPECT_EQ(imager_backend_list_disks(&fake, disks, 0), 0u); /* nothing to fill: not called */
    EXPECT_EQ(g_capacity_seen, 0u);
    EXPECT_EQ(imager_backend_list_disks(&fake, nullptr, 4), 0u);
    EXPECT_EQ(g_checks.size(), 1u);

    EXPECT_TRUE(imager_backend_image_is_on_disk(&fake, 7, "/x.img"));
    // The empty path gives false without a check, since only the null path on the next line moves
    // the count from 1 to 2.
    EXPECT_FALSE(imager_backend_image_is_on_disk(&fake, 7, "")); /* no image: on no disk */
    EXPECT_FALSE(imager_backend_image_is_on_disk(&fake, 7, nullptr));
    EXPECT_EQ(g_checks.size(), 2u);
}

} // namespace
