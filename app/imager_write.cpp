/* imager_write.cpp - the write engine (see imager_write.h).
 *
 * Index
 *   1. Status texts
 *   2. The copy
 *   3. The job: worker, start, poll, stop, end
 */
#include "imager_write.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imager_text.h"
#include "string/qoxc_format.h"
#include "thread/qoxc_lock.h"
#include "thread/qoxc_thread.h"

/* ---- 1. Status texts ------------------------------------------------------ */

const char *imager_status_text(int status)
{
    // Indexed by the imager_status value, so this order must follow the enum in imager_write.h
    // entry for entry.
    static const char *const texts[] = {
        "written",
        "stopped before the end",
        "the disk is smaller than the image",
        "the disk's sector size is not one this program writes",
        "out of memory",
        "the image could not be read",
        "the disk could not be written",
        "the disk could not be read back",
        "what the disk gives back is not what was written",
    };
    // A negative value, or one past the table such as 9, gets "unknown" and never reads outside
    // the array.
    if (status < 0 || status >= (int)(sizeof texts / sizeof texts[0]))
        return "unknown";
    return texts[status];
}

/* ---- 2. The copy ---------------------------------------------------------- */

namespace {

/* A chunk buffer aligned for uncached disk I/O; `block` is what to free. */
struct aligned_buffer {
    // What malloc returned. This pointer, not data, is the one to pass to free.
    void *block;
    // block moved up to the next multiple of IMAGER_TARGET_BUFFER_ALIGN. It always has
    // IMAGER_CHUNK_SIZE usable bytes.
    unsigned char *data;
};

// Allocates one chunk plus one alignment of slack, so the start can move up without losing chunk
// room. Returns false with data null when malloc fails.
bool aligned_buffer_make(aligned_buffer *buffer)
{
    buffer->block = std::malloc((size_t)IMAGER_CHUNK_SIZE + IMAGER_TARGET_BUFFER_ALIGN);
    if (!buffer->block) {
        buffer->data = nullptr;
        return false;
    }
    uintptr_t at = (uintptr_t)buffer->block;
    // The mask rounds up only when the alignment is a power of two. For example, with 4096,
    // address 0x1001 becomes 0x2000 and 0x2000 stays as it is.
    at = (at + IMAGER_TARGET_BUFFER_ALIGN - 1) & ~(uintptr_t)(IMAGER_TARGET_BUFFER_ALIGN - 1);
    buffer->data = (unsigned char *)at;
    return true;
}

/* Length of the chunk at `offset` (the last one may be short). */
size_t chunk_length(uint64_t image_size, uint64_t offset)
{
    // Callers pass only offsets below image_size, so left is at least 1. For a 2.5 MiB image at
    // offset 2 MiB, left is 0.5 MiB and the chunk is short.
    uint64_t left = image_size - offset;
    return left < IMAGER_CHUNK_SIZE ? (size_t)left : (size_t)IMAGER_CHUNK_SIZE;
}

/* Rounds up to whole sectors; stays within the chunk buffer because the
 * sector size divides IMAGER_CHUNK_SIZE. */
size_t round_to_sectors(size_t length, uint32_t sector_size)
{
    // Example: 1000 bytes with 512-byte sectors gives rest 488, so 24 bytes are added and the
    // result is 1024.
    size_t rest = length % sector_size;
    return rest ? length + (sector_size - rest) : length;
}

// Shared by every chunk of one copy. bytes_done counts image bytes only, never padding, and counts
// only in the current phase.
struct copy_state {
    const imager_source *source;
    const imager_target *target;
    imager_copy_progress_fn progress;
    void *user;
    unsigned char *image_buffer;
    unsigned char *disk_buffer;
    uint64_t bytes_done;
};

// Reads the chunk from the image, pads it to whole sectors and writes it at the same offset.
// IMAGER_STATUS_WRITTEN here means "go on", not that the copy is complete.
imager_status write_chunk(copy_state *state, uint64_t offset)
{
    const imager_source *source = state->source;
    const imager_target *target = state->target;
    size_t length = chunk_length(source->size, offset);
    if (!imager_source_read(source, offset, state->image_buffer, length))
        return IMAGER_STATUS_IMAGE_UNREADABLE;
    size_t rounded = round_to_sectors(length, target->sector_size);
    // Only a short last chunk gets padding. These zeros land on the disk past the image's end, a
    // room imager_check_fit allowed by rounding the image up to whole sectors.
    std::memset(state->image_buffer + length, 0, rounded - length);
    if (!target->write(target->claim, offset, state->image_buffer, rounded))
        return IMAGER_STATUS_WRITE_FAILED;
    state->bytes_done += length;
    // Progress is reported after the chunk is on the disk. A false answer returns STOPPED, so the
    // loop reports this chunk's offset.
    if (state->progress && !state->progress(IMAGER_PHASE_WRITING, state->bytes_done, source->size, state->user))
        return IMAGER_STATUS_STOPPED;
    return IMAGER_STATUS_WRITTEN;
}

// Reads the same chunk from the image and the whole sectors from the disk. The padding zeros are
// read back but never compared.
imager_status compare_chunk(copy_state *state, uint64_t offset)
{
    const imager_source *source = state->source;
    const imager_target *target = state->target;
    size_t length = chunk_length(source->size, offset);
    if (!imager_source_read(source, offset, state->image_buffer, length))
        return IMAGER_STATUS_IMAGE_UNREADABLE;
    size_t rounded = round_to_sectors(length, target->sector_size);
    if (!target->read_back(target->claim, offset, state->disk_buffer, rounded))
        return IMAGER_STATUS_READ_BACK_FAILED;
    // Compares only the image's bytes.
    if (std::memcmp(state->image_buffer, state->disk_buffer, length) != 0)
        return IMAGER_STATUS_MISMATCH;
    state->bytes_done += length;
    if (state->progress && !state->progress(IMAGER_PHASE_COMPARING, state->bytes_done, source->size, state->user))
        return IMAGER_STATUS_STOPPED;
    return IMAGER_STATUS_WRITTEN;
}

// Returns the first status that is not WRITTEN. Every failure path sets *out_offset. On success it
// is left at the 0 that imager_copy stored.
imager_status copy_with_buffers(copy_state *state, bool compare, uint64_t *out_offset)
{
    uint64_t size = state->source->size;
    imager_status status;

    /* Chunks 1, 2, ... in increasing order, then chunk 0, which holds the
     * partition tables: until it lands the disk shows no partition. */
    for (uint64_t offset = IMAGER_CHUNK_SIZE; offset < size; offset += IMAGER_CHUNK_SIZE) {
        status = write_chunk(state, offset);
        if (status != IMAGER_STATUS_WRITTEN) {
            *out_offset = offset;
            return status;
        }
    }
    // A 0-byte image writes nothing. An image shorter than one chunk skips the loop and is chunk 0
    // alone. A 2.5 MiB image writes offsets 1 MiB, 2 MiB, then 0.
    if (size > 0) {
        status = write_chunk(state, 0);
        if (status != IMAGER_STATUS_WRITTEN) {
            *out_offset = 0;
            return status;
        }
    }
    // The flush comes after chunk 0, so the compare reads what has really reached the disk. A
    // failed flush reports offset 0 because no single chunk is to blame.
    if (!state->target->flush(state->target->claim)) {
        *out_offset = 0;
        return IMAGER_STATUS_WRITE_FAILED;
    }
    if (!compare)
        return IMAGER_STATUS_WRITTEN;

    // The compare phase counts again from 0 up to the image size, and the progress line shows it
    // as a phase of its own.
    state->bytes_done = 0;
    // By now the whole image is written, so the compare runs in plain order, chunk 0 first.
    for (uint64_t offset = 0; offset < size; offset += IMAGER_CHUNK_SIZE) {
        status = compare_chunk(state, offset);
        if (status != IMAGER_STATUS_WRITTEN) {
            *out_offset = offset;
            return status;
        }
    }
    return IMAGER_STATUS_WRITTEN;
}

} // namespace

// The sector size is checked first, so the divisions below never divide by 0.
imager_status imager_check_fit(uint64_t image_size, uint64_t disk_size, uint32_t sector)
{
    if (sector == 0 || IMAGER_CHUNK_SIZE % sector != 0)
        return IMAGER_STATUS_BAD_SECTOR_SIZE;
    /* Compared in whole sectors so that no sum can overflow. */
    uint64_t image_sectors = image_size / sector + (image_size % sector != 0);
    // Example: a 1000-byte image with 512-byte sectors needs 2 sectors. A 1024-byte disk fits, but
    // a 1023-byte disk holds only 1 whole sector.
    if (image_sectors > disk_size / sector)
        return IMAGER_STATUS_DISK_TOO_SMALL;
    return IMAGER_STATUS_WRITTEN;
}

imager_status imager_copy(const imager_source *source, const imager_target *target, bool compare,
                          imager_copy_progress_fn progress, void *user, uint64_t *out_offset)
{
    // Lets callers pass null when they have no use for the offset.
    uint64_t ignored = 0;
    if (!out_offset)
        out_offset = &ignored;
    *out_offset = 0;

    // The fit is checked before any memory is taken or any byte is written.
    imager_status fits = imager_check_fit(source->size, target->disk_size, target->sector_size);
    if (fits != IMAGER_STATUS_WRITTEN)
        return fits;

    // One buffer holds the image chunk and one holds what the disk gives back. Both are made even
    // when compare is false.
    aligned_buffer image_buffer, disk_buffer;
    if (!aligned_buffer_make(&image_buffer))
        return IMAGER_STATUS_NO_MEMORY;
    // When the second allocation fails, the first is freed, so nothing is left behind.
    if (!aligned_buffer_make(&disk_buffer)) {
        std::free(image_buffer.block);
        return IMAGER_STATUS_NO_MEMORY;
    }

    copy_state state = {source, target, progress, user, image_buffer.data, disk_buffer.data, 0};
    imager_status status = copy_with_buffers(&state, compare, out_offset);

    // Both buffers are freed whatever the status.
    std::free(disk_buffer.block);
    std::free(image_buffer.block);
    return status;
}

/* ---- 3. The job ----------------------------------------------------------- */

/* The job record (see imager_write.h for the life of a job). */
struct imager_write_job {
    QoxCLock *lock;                          /* guards progress */
    QoxCThread *thread;                      /* the worker */
    const imager_target_ops *ops;            /* how the disk is taken */
    char image_path[IMAGER_IMAGE_PATH_SIZE]; /* copy of the caller's path */
    // Set when the caller's path did not fit. The worker then refuses the job instead of opening a
    // cut path.
    uint8_t path_too_long;                   /* the path did not fit: a cut path names another file */
    imager_disk disk;                        /* copy of the chosen disk's survey record */
    uint8_t compare;                         /* read back and compare after writing */
    // The only shared field read without the lock. It is polled once per chunk through
    // job_progress.
    std::atomic<uint8_t> stop_requested;     /* set by stop/end, read by the worker per chunk */
    // Written by the worker under the lock and copied whole by imager_poll_write.
    imager_progress progress;                /* the snapshot */
};

namespace {

/* What the success message says about taking the disk out. */
#ifdef _WIN32
const char *const take_out_advice =
    "Windows may offer to format the partitions it cannot read: say no, and take the disk out "
    "with \"Safely remove hardware\".";
#else
const char *const take_out_advice = "Eject it before you take it out.";
#endif

// The copy's progress callback, with user being the job. It updates the snapshot under the lock,
// then asks the copy to stop once stop_requested is set.
bool job_progress(int phase, uint64_t bytes_done, uint64_t total, void *user)
{
    imager_write_job *job = (imager_write_job *)user;
    QoxCLock_lock(job->lock);
    job->progress.phase = (uint8_t)phase;
    job->progress.bytes_done = bytes_done;
    job->progress.total = total;
    QoxCLock_unlock(job->lock);
    return job->stop_requested.load(std::memory_order_relaxed) == 0;
}

// Sets the message and succeeded before finished, all under one lock. A poll that sees finished
// therefore also sees the final message.
void job_finish(imager_write_job *job, bool succeeded, const char *message)
{
    QoxCLock_lock(job->lock);
    job->progress.succeeded = succeeded ? 1 : 0;
    QoxCString_format(job->progress.message, sizeof job->progress.message, "%s", message);
    job->progress.finished = 1;
    QoxCLock_unlock(job->lock);
}

// Works in order: path, image, fit, take, copy, give back, close. Every return before the take
// says "Nothing was written", because the disk is still untouched then.
void job_run(imager_write_job *job)
{
    char failure[IMAGER_FAILURE_SIZE];
    char message[IMAGER_FINAL_MESSAGE_SIZE];

    if (job->path_too_long) {
        job_finish(job, false, "The image: its path is too long. Nothing was written.");
        return;
    }
    imager_source source;
    if (!imager_source_open(job->image_path, &source, failure, sizeof failure)) {
        QoxCString_format(message, sizeof message, "The image: %s. Nothing was written.", failure);
        job_finish(job, false, message);
        return;
    }

    /* A disk the copy would refuse is refused before it is taken: taking it
     * already removes its partition layout. */
    imager_status fits = imager_check_fit(source.size, job->disk.size, job->disk.sector_size);
    if (fits != IMAGER_STATUS_WRITTEN) {
        imager_source_close(&source);
        QoxCString_format(message, sizeof message, "%s. Nothing was written.", imager_status_text(fits));
        job_finish(job, false, message);
        return;
    }

    imager_target target;
    std::memset(&target, 0, sizeof target);
    // Fills target and returns the claim that give_back needs. On null, failure holds the reason.
    imager_claim *claim = job->ops->take(&job->disk, &target, failure, sizeof failure);
    if (!claim) {
        imager_source_close(&source);
        QoxCString_format(message, sizeof message, "%s. Nothing was written.", failure);
        job_finish(job, false, message);
        return;
    }

    uint64_t offset = 0;
    imager_status status = imager_copy(&source, &target, job->compare != 0, job_progress, job, &offset);
    // The disk is given back whatever the status, before the message is built.
    job->ops->give_back(claim);
    imager_source_close(&source);

    if (status == IMAGER_STATUS_WRITTEN) {
        QoxCString_format(message, sizeof message, "Done: %s holds the image%s. %s", job->disk.device_path,
                          job->compare ? ", read back and compared" : " (not compared)", take_out_advice);
        job_finish(job, true, message);
    } else {
        // Since chunk 0 is written last, a copy that fails here has left the disk without its
        // partition tables. Hence the advice to write it again.
        QoxCString_format(message, sizeof message,
                          "Not written: %s, at byte %llu. %s is not a usable disk now: write it again.",
                          imager_status_text(status), (unsigned long long)offset, job->disk.device_path);
        job_finish(job, false, message);
    }
}

void job_worker(void *argument)
{
    job_run((imager_write_job *)argument);
}

// Runs the destructor of the placement-new object before freeing the calloc block. The lock may
// still be null when QoxCLock_new failed. The thread is never touched, so it must already be
// joined or never started.
void job_free(imager_write_job *job)
{
    if (job->lock)
        QoxCLock_free(job->lock);
    job->~imager_write_job();
    std::free(job);
}

} // namespace

imager_write_job *imager_start_write_with(const imager_target_ops *ops, const char *image_path,
                                          const imager_disk *disk, bool compare)
{
    if (!ops || !ops->take || !ops->give_back || !image_path || !disk)
        return nullptr;
    // calloc zeroes the block, so the progress starts with finished 0 and an empty message.
    void *block = std::calloc(1, sizeof(imager_write_job));
    if (!block)
        return nullptr;
    imager_write_job *job = new (block) imager_write_job();
    job->ops = ops;
    int length = QoxCString_format(job->image_path, sizeof job->image_path, "%s", image_path);
    // A negative result, or one at least the buffer size, counts as a cut path. For example, a
    // 520-character path returns 520, and 520 >= 520.
    job->path_too_long = length < 0 || (size_t)length >= sizeof job->image_path;
    job->disk = *disk;
    job->compare = compare ? 1 : 0;
    job->stop_requested.store(0, std::memory_order_relaxed);
    // The lock is made before the thread, because the worker may report progress at once.
    job->lock = QoxCLock_new();
    if (!job->lock) {
        job_free(job);
        return nullptr;
    }
    job->thread = QoxCThread_createDefault(job_worker, job);
    if (!job->thread) {
        job_free(job);
        return nullptr;
    }
    return job;
}

imager_write_job *imager_start_write(const char *image_path, const imager_disk *disk, bool compare)
{
    return imager_start_write_with(imager_target_platform(), image_path, disk, compare);
}

void imager_poll_write(imager_write_job *job, imager_progress *out_progress)
{
    if (!job || !out_progress)
        return;
    QoxCLock_lock(job->lock);
    *out_progress = job->progress;
    QoxCLock_unlock(job->lock);
}

void imager_stop_write(imager_write_job *job)
{
    // Does not wait. The worker sees the flag after its current chunk.
    if (job)
        job->stop_requested.store(1, std::memory_order_relaxed);
}

void imager_end_write(imager_write_job *job)
{
    if (!job)
        return;
    // Sets the flag first so a running copy ends at the next chunk instead of the join waiting for
    // the whole image. The job is freed, so the caller must not use it again.
    job->stop_requested.store(1, std::memory_order_relaxed);
    QoxCThread_join(job->thread);
    job->thread = nullptr;
    job_free(job);
}
