/* cli_main.cpp - rivuvo-derezo-cli, the imager without its window.
 *
 * For maintainers who automate and for tests: the same backend and the same
 * texts as the screen, one subcommand per run.
 *
 *   rivuvo-derezo-cli inspect IMAGE
 *       prints the image report; exit 0 when the image may be written, 1 when not
 *   rivuvo-derezo-cli list [--image IMAGE] [--all]
 *       prints each disk's title line and status line, judged against IMAGE;
 *       --all also offers disks that are not USB disks or memory cards
 *   rivuvo-derezo-cli write IMAGE DEVICE [--no-compare] [--yes] [--all]
 *       writes the image onto a disk the survey offers, after the user typed
 *       the device path (unless --yes); progress on standard error, the final
 *       message on standard output; exit 0 when written, 1 otherwise.
 *       Ctrl-C stops the write at the next chunk and waits for it.
 *
 * A usage error prints the usage line and exits 2. Each subcommand is one
 * function and one row of k_commands.
 */
#include "imager_backend.h"
#include "imager_disk.h"
#include "imager_image.h"
#include "imager_start.h"

#include "imager_text.h"
#include "imager_write.h"
#include "string/qoxc_format.h"
#include "thread/qoxc_thread.h"

#include <chrono>
#include <signal.h>
#include <unistd.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

enum { k_exit_ok = 0, k_exit_failed = 1, k_exit_usage = 2 };
enum { k_max_disks = 32 };

const char k_program[] = "rivuvo-derezo-cli";

/* One subcommand: its name, its arguments for the usage line, and the
 * function that runs it with the arguments after its name. */
struct cli_command {
    const char *name;
    const char *arguments;
    int (*run)(const cli_command *command, int argc, char **argv);
};

/* Writes a formatted line to `out` (cut at 1 KiB, which no line here reaches). */
void print_line(FILE *out, const char *format, ...) QOXC_PRINTF(2, 3);
void print_line(FILE *out, const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    QoxCString_formatV(line, sizeof line, format, args);
    va_end(args);
    fputs(line, out);
    fputc('\n', out);
}

int usage_error(const cli_command *command)
{
    print_line(stderr, "usage: %s %s %s", k_program, command->name, command->arguments);
    return k_exit_usage;
}

/* inspect IMAGE */
int run_inspect(const cli_command *command, int argc, char **argv)
{
    if (argc != 1 || argv[0][0] == '\0' || argv[0][0] == '-')
        return usage_error(command);
    const imager_backend *backend = imager_backend_platform();
    imager_image_info info;
    char report[IMAGER_REPORT_SIZE];
    uint32_t colour = 0;
    bool usable = imager_image_report(argv[0], &info, backend->inspect_image, report, sizeof report, &colour);
    print_line(stdout, "%s", report);
    return usable ? k_exit_ok : k_exit_failed;
}

/* list [--image IMAGE] [--all] */
int run_list(const cli_command *command, int argc, char **argv)
{
    const char *image = "";
    bool image_given = false, all = false;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--all") == 0 && !all) {
            all = true;
        } else if (strcmp(argv[i], "--image") == 0 && !image_given && i + 1 < argc && argv[i + 1][0] != '\0') {
            image = argv[++i];
            image_given = true;
        } else if (strncmp(argv[i], "--image=", 8) == 0 && !image_given && argv[i][8] != '\0') {
            image = argv[i] + 8;
            image_given = true;
        } else {
            return usage_error(command);
        }
    }

    const imager_backend *backend = imager_backend_platform();
    uint64_t image_size = 0;
    if (image[0] != '\0') {
        imager_image_info info;
        char report[IMAGER_REPORT_SIZE];
        uint32_t colour = 0;
        if (imager_image_report(image, &info, backend->inspect_image, report, sizeof report, &colour))
            image_size = info.size;
        else /* the disks are still listed, judged as without an image */
            print_line(stderr, "%s: %s", k_program, report);
    }

    static imager_disk disks[k_max_disks];
    uint32_t count = imager_backend_list_disks(backend, disks, k_max_disks);
    if (count == 0)
        print_line(stdout, "%s", "No disk was found.");
    for (uint32_t i = 0; i < count; i++) {
        bool on_it = image[0] != '\0' && imager_backend_image_is_on_disk(backend, disks[i].number, image);
        char reason[IMAGER_DISK_REASON_SIZE];
        bool not_offered = imager_judge_disk(&disks[i], image_size, on_it, all, reason, sizeof reason);
        char title[IMAGER_DISK_TITLE_SIZE], status[IMAGER_DISK_STATUS_SIZE];
        imager_disk_title(&disks[i], title, sizeof title);
        imager_disk_status(&disks[i], not_offered, reason, status, sizeof status);
        print_line(stdout, "%s\n    %s", title, status);
    }
    return k_exit_ok;
}

/* ---- write IMAGE DEVICE [--no-compare] [--yes] [--all] ---------------------- */

/* Set by Ctrl-C; the progress loop turns it into a stop request. */
volatile sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int)
{
    g_interrupted = 1;
}

/* Milliseconds of a clock that only moves forward. */
uint64_t now_ms()
{
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/* "Writing   N of M MiB   X.Y MiB/s   about M:SS left" for one snapshot;
 * the speed counts from the start of the phase. */
void progress_line(const imager_progress &p, uint64_t phase_ms, char *out, size_t size)
{
    uint64_t tenths = phase_ms ? ((p.bytes_done * 10 * 1000) >> 20) / phase_ms : 0;
    int n = QoxCString_format(out, size, "%s   %llu of %llu MiB   %llu.%llu MiB/s",
                              p.phase == IMAGER_PHASE_COMPARING ? "Comparing" : "Writing",
                              (unsigned long long)(p.bytes_done >> 20), (unsigned long long)(p.total >> 20),
                              (unsigned long long)(tenths / 10), (unsigned long long)(tenths % 10));
    if (n > 0 && (size_t)n < size && p.bytes_done > 0 && p.total > p.bytes_done) {
        uint64_t left_s = (p.total - p.bytes_done) * phase_ms / p.bytes_done / 1000;
        QoxCString_format(out + n, size - (size_t)n, "   about %llu:%02llu left", (unsigned long long)(left_s / 60),
                          (unsigned long long)(left_s % 60));
    }
}

/* Shows the disk about to be destroyed and has the user type its path. */
bool confirm(const imager_disk &disk, const char *image)
{
    char size_text[IMAGER_SIZE_TEXT_SIZE];
    imager_format_size(disk.size, size_text, sizeof size_text);
    const char *file = image;
    for (const char *at = image; *at; at++)
        if (*at == '/' || *at == '\\')
            file = at + 1;
    print_line(stderr, "Everything on %s is destroyed", disk.device_path);
    print_line(stderr, "The disk:   %s,  %s,  %s%s%s", disk.name[0] ? disk.name : "(no name)", disk.bus, size_text,
               disk.letters[0] ? ",  now " : "", disk.letters);
    print_line(stderr, "The image:  %s", file);
    fprintf(stderr, "Type %s to erase it and write the image: ", disk.device_path);
    fflush(stderr);
    /* The whole line must be the path: it is read by its length, so that
     * a NUL inside it cannot end the comparison early. */
    char answer[256];
    size_t length = 0;
    bool too_long = false;
    int c;
    while ((c = getc(stdin)) != EOF && c != '\n') {
        if (length < sizeof answer)
            answer[length++] = (char)c;
        else
            too_long = true;
    }
    if (c == EOF && length == 0)
        return false;
    if (length > 0 && answer[length - 1] == '\r')
        length--;
    return !too_long && length == strlen(disk.device_path) && memcmp(answer, disk.device_path, length) == 0;
}

/* Runs the job to its end, showing progress at most five times a second;
 * Ctrl-C asks it to stop and waits for it. Returns the last snapshot. */
imager_progress follow_job(const imager_backend *backend, imager_write_job *job, uint64_t started_ms)
{
    bool tty = isatty(fileno(stderr)) != 0;
    imager_progress p;
    memset(&p, 0, sizeof p);
    int last_phase = IMAGER_PHASE_WRITING;
    uint64_t phase_start = started_ms, last_poll = started_ms;
    bool stopping = false;
    char shown[200] = "";
    for (;;) {
        QoxCThread_sleep(200);
        imager_backend_poll_write(backend, job, &p);
        if (p.finished)
            break;
        if (g_interrupted && !stopping) {
            imager_backend_stop_write(backend, job);
            stopping = true;
        }
        uint64_t now = now_ms();
        if (p.phase != last_phase) {
            /* the phase began some time after the poll before */
            last_phase = p.phase;
            phase_start = last_poll;
        }
        last_poll = now;
        char line[200];
        if (stopping)
            QoxCString_format(line, sizeof line, "Stopping");
        else
            progress_line(p, now - phase_start, line, sizeof line);
        if (tty)
            fprintf(stderr, "\r%-78s", line);
        else if (strcmp(line, shown) != 0)
            fprintf(stderr, "%s\n", line);
        QoxCString_format(shown, sizeof shown, "%s", line);
        fflush(stderr);
    }
    if (tty && shown[0])
        fputc('\n', stderr);
    imager_backend_end_write(backend, job);
    return p;
}

int run_write(const cli_command *command, int argc, char **argv)
{
    const char *image = nullptr, *device = nullptr;
    bool no_compare = false, yes = false, all = false;
    for (int i = 0; i < argc; i++) {
        bool *flag = strcmp(argv[i], "--no-compare") == 0 ? &no_compare
                     : strcmp(argv[i], "--yes") == 0      ? &yes
                     : strcmp(argv[i], "--all") == 0      ? &all
                                                          : nullptr;
        if (flag && !*flag)
            *flag = true;
        else if (!flag && argv[i][0] != '-' && !image)
            image = argv[i];
        else if (!flag && argv[i][0] != '-' && !device)
            device = argv[i];
        else
            return usage_error(command);
    }
    if (!image || !device || !image[0] || !device[0])
        return usage_error(command);

    /* Only a usable image is written. */
    const imager_backend *backend = imager_backend_platform();
    imager_image_info info;
    char report[IMAGER_REPORT_SIZE];
    uint32_t colour = 0;
    if (!imager_image_report(image, &info, backend->inspect_image, report, sizeof report, &colour)) {
        print_line(stderr, "%s", report);
        print_line(stderr, "%s: the image is not written. Nothing was written.", k_program);
        return k_exit_failed;
    }

    /* Only a disk the survey offers is written. */
    static imager_disk disks[k_max_disks];
    uint32_t count = imager_backend_list_disks(backend, disks, k_max_disks);
    const imager_disk *disk = nullptr;
    for (uint32_t i = 0; i < count && !disk; i++)
        if (strcmp(disks[i].device_path, device) == 0)
            disk = &disks[i];
    if (!disk) {
        print_line(stderr, "%s: %s is not a disk this program found. Nothing was written.", k_program, device);
        return k_exit_failed;
    }
    char reason[IMAGER_DISK_REASON_SIZE];
    bool on_it = imager_backend_image_is_on_disk(backend, disk->number, image);
    if (imager_judge_disk(disk, info.size, on_it, all, reason, sizeof reason)) {
        print_line(stderr, "%s: %s is not offered: %s. Nothing was written.", k_program, device, reason);
        return k_exit_failed;
    }

    if (!yes && !confirm(*disk, image)) {
        print_line(stderr, "%s: not confirmed. Nothing was written.", k_program);
        return k_exit_failed;
    }

    /* The answer may have taken minutes and the job opens the file anew:
     * judge it again, and only write the image that was shown. */
    imager_image_info now;
    if (!imager_image_report(image, &now, backend->inspect_image, report, sizeof report, &colour) ||
        now.size != info.size) {
        print_line(stderr, "%s", report);
        print_line(stderr, "%s: the image changed after it was inspected. Nothing was written.", k_program);
        return k_exit_failed;
    }

    g_interrupted = 0;
    signal(SIGINT, on_interrupt);
    /* A reader of the progress that goes away must not end the write half-way;
     * a failed progress line is only lost. */
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
    uint64_t started = now_ms();
    imager_write_job *job = imager_backend_start_write(backend, image, disk, !no_compare);
    if (!job) {
        print_line(stdout, "The write could not be started: out of memory, or no thread. Nothing was written.");
        return k_exit_failed;
    }
    imager_progress last = follow_job(backend, job, started);
    signal(SIGINT, SIG_DFL);
    if (last.succeeded && last.total != info.size) {
        /* the file changed between the last look and the job's own open */
        print_line(stdout, "Not written: the image changed after it was inspected. %s is not a usable disk now: "
                           "write it again.", disk->device_path);
        return k_exit_failed;
    }
    print_line(stdout, "%s", last.message);
    return last.succeeded ? k_exit_ok : k_exit_failed;
}

const cli_command k_commands[] = {
    {.name = "inspect", .arguments = "IMAGE", .run = run_inspect},
    {.name = "list", .arguments = "[--image IMAGE] [--all]", .run = run_list},
    {.name = "write", .arguments = "IMAGE DEVICE [--no-compare] [--yes] [--all]", .run = run_write},
};

void print_usage(FILE *out)
{
    bool first = true;
    for (const cli_command &command : k_commands) {
        print_line(out, "%s %s %s %s", first ? "usage:" : "      ", k_program, command.name, command.arguments);
        first = false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!imager_keep_standard_streams())
        return k_exit_failed;
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return k_exit_ok;
    }
    if (argc >= 2) {
        for (const cli_command &command : k_commands) {
            if (strcmp(argv[1], command.name) == 0) {
                int status = command.run(&command, argc - 2, argv + 2);
                fflush(stdout);
                return status;
            }
        }
    }
    print_usage(stderr);
    return k_exit_usage;
}
