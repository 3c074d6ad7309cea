/* imager_backend.cpp - the platform's backend table and the wrappers that
 * dispatch through any table. */
#include "imager_backend.h"

#include "imager_image.h"
#include "imager_start.h"
#include "imager_write.h"

#include "foundation/qoxc_check.h"
#include "string/qoxc_format.h"

/* Both platforms name their operations alike; the build picks the files
 * that provide them (imager_disk_win.cpp or imager_disk_linux.cpp, ...).
 * is_elevated and choose_image come with the program start (imager_start.h). */
static const imager_backend k_backend = {
    .list_disks = imager_list_disks,
    .image_is_on_disk = imager_image_is_on_disk,
    .inspect_image = imager_inspect_image,
    .is_elevated = imager_is_elevated,
    .choose_image = imager_choose_image,
    .start_write = imager_start_write,
    .poll_write = imager_poll_write,
    .stop_write = imager_stop_write,
    .end_write = imager_end_write,
};

// Every caller gets the address of the same static table, so the pointer stays valid for the whole
// run and is never freed.
const imager_backend *imager_backend_platform(void)
{
    return &k_backend;
}

uint32_t imager_backend_list_disks(const imager_backend *backend, imager_disk *out_disks, uint32_t capacity)
{
    // With a null backend or an empty slot this answers 0, which the command line reports as no
    // disk found.
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->list_disks != nullptr, 0u);
    QOXC_CHECK_ARG_RET(out_disks != nullptr || capacity == 0, 0u);
    // A capacity of 0 never reaches the slot. This is the only case in which a null out_disks
    // passes the check above.
    return capacity ? backend->list_disks(out_disks, capacity) : 0;
}

bool imager_backend_image_is_on_disk(const imager_backend *backend, uint32_t number, const char *image_path)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->image_is_on_disk != nullptr, false);
    QOXC_CHECK_ARG_RET(image_path != nullptr, false);
    // An empty path stands for "no image", so it answers false without asking the platform, and a
    // disk is then never refused for holding the image.
    return image_path[0] != '\0' && backend->image_is_on_disk(number, image_path);
}

bool imager_backend_inspect_image(const imager_backend *backend, const char *path, imager_image_info *out_info,
                                  char *message, size_t message_size)
{
    // The reason is written before any check. A caller whose backend, slot or arguments fail the
    // checks still gets a readable message rather than whatever the buffer held.
    if (message != nullptr && message_size > 0)
        QoxCString_format(message, message_size, "%s", "not supported");
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->inspect_image != nullptr, false);
    QOXC_CHECK_ARG_RET(path != nullptr && out_info != nullptr, false);
    QOXC_CHECK_ARG_RET(message != nullptr && message_size > 0, false);
    // The reason is cleared only once every check has passed, so the slot starts from an empty
    // message and any text in it is the slot's own.
    message[0] = '\0';
    return backend->inspect_image(path, out_info, message, message_size);
}

bool imager_backend_is_elevated(const imager_backend *backend)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->is_elevated != nullptr, false);
    return backend->is_elevated();
}

bool imager_backend_choose_image(const imager_backend *backend, const char *current_path, char *out_path,
                                 size_t path_size)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->choose_image != nullptr, false);
    QOXC_CHECK_ARG_RET(out_path != nullptr && path_size > 0, false);
    // A null current path reaches the slot as an empty string, so the platform's chooser never has
    // to test for null.
    return backend->choose_image(current_path ? current_path : "", out_path, path_size);
}

imager_write_job *imager_backend_start_write(const imager_backend *backend, const char *image_path,
                                             const imager_disk *disk, bool compare)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->start_write != nullptr, nullptr);
    // An empty image path or a null disk is refused here, so no job is made and the caller gets
    // null, as when the job cannot start.
    QOXC_CHECK_ARG_RET(image_path != nullptr && image_path[0] != '\0' && disk != nullptr, nullptr);
    return backend->start_write(image_path, disk, compare);
}

void imager_backend_poll_write(const imager_backend *backend, imager_write_job *job, imager_progress *out_progress)
{
    // On a failed check this returns without touching out_progress, so the caller keeps whatever
    // snapshot it held before the call.
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->poll_write != nullptr, );
    QOXC_CHECK_ARG_RET(job != nullptr && out_progress != nullptr, );
    backend->poll_write(job, out_progress);
}

void imager_backend_stop_write(const imager_backend *backend, imager_write_job *job)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->stop_write != nullptr, );
    QOXC_CHECK_ARG_RET(job != nullptr, );
    backend->stop_write(job);
}

void imager_backend_end_write(const imager_backend *backend, imager_write_job *job)
{
    QOXC_CHECK_ARG_RET(backend != nullptr && backend->end_write != nullptr, );
    QOXC_CHECK_ARG_RET(job != nullptr, );
    // After this call the job must not be polled, stopped or ended again, since ending it frees
    // it.
    backend->end_write(job);
}
