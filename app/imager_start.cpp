/* imager_start.cpp - the imager's options, run callback and elevation decision. */
#include "imager_start.h"

#include <cstdlib>
#include <cstring>

#include "config/qoxc_config.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

static const imager_start_seams k_default_seams = {
    .is_elevated = imager_is_elevated,
    .restart_elevated = imager_restart_elevated,
    .window_start = imager_window_unavailable,
};

static const imager_start_seams *g_seams = &k_default_seams;

const imager_start_seams *imager_start_default_seams(void) { return &k_default_seams; }

void imager_start_set_seams(const imager_start_seams *seams) { g_seams = seams ? seams : &k_default_seams; }

/* ---- Options ------------------------------------------------------------- */

/* Writes the value under the key given as user data; "1" for a bare flag. */
static void store_option(const char *long_name, const char *value, void *user)
{
    (void)long_name;
    QoxCConfig *config = QoxCApplication_getConfig(QoxCApplication_get());
    if (config && user) QoxCConfig_setString(config, static_cast<const char *>(user), value && *value ? value : "1");
}

void imager_add_options(QoxCApplication *app, QoxCOptionTable *table, void *user)
{
    (void)app;
    (void)user;
    static const char k_image_key[] = "imager.image";
    static const char k_as_is_key[] = "imager.asIs";
    QoxCOption o;
    QoxCOption_init(&o, "image", "i");
    QoxCOption_setHelp(&o, "The image the window starts with");
    QoxCOption_setArgument(&o, "file", 1);
    QoxCOption_setCallback(&o, store_option, const_cast<char *>(k_image_key));
    QoxCOptionTable_add(table, &o); /* a repeated parse finds it there already: 7, harmless */
    QoxCOption_release(&o);

    QoxCOption_init(&o, "as-is", "a");
    QoxCOption_setHelp(&o, "Do not ask to be started again as an administrator");
    QoxCOption_setCallback(&o, store_option, const_cast<char *>(k_as_is_key));
    QoxCOptionTable_add(table, &o);
    QoxCOption_release(&o);
}

/* ---- Elevation ----------------------------------------------------------- */

/* Appends `text` in double quotes as one Windows argument: a quote inside is
 * written \", and backslashes right before a quote (or the closing quote) are
 * doubled, since the system's argument splitting reads those as escapes. The
 * value may come from anyone's command line; without this a quote in it
 * would end the argument and start new options for the elevated copy. */
static bool append_quoted(char *line, size_t size, size_t *used, const char *text)
{
    auto put = [&](char c, size_t times) {
        for (; times > 0; --times) {
            if (*used + 1 >= size) return false;
            line[(*used)++] = c;
        }
        return true;
    };
    if (!put('"', 1)) return false;
    for (const char *at = text;; ++at) {
        size_t backslashes = 0;
        while (*at == '\\') {
            ++backslashes;
            ++at;
        }
        if (*at == '\0') {
            if (!put('\\', backslashes * 2)) return false;
            break;
        }
        if (*at == '"') {
            if (!put('\\', backslashes * 2 + 1) || !put('"', 1)) return false;
        } else if (!put('\\', backslashes) || !put(*at, 1)) {
            return false;
        }
    }
    if (!put('"', 1)) return false;
    line[*used] = '\0';
    return true;
}

bool imager_build_restart(const char *image, imager_restart_request *out)
{
    if (!out) return false;
    memset(out, 0, sizeof *out);
    out->arguments[0] = "--as-is";
    out->argument_count = 1;
    if (image) {
        out->arguments[1] = "--image";
        out->arguments[2] = image;
        out->argument_count = 3;
    }
    int n = QoxCString_format(out->parameters, sizeof out->parameters, "--as-is%s", image ? " --image " : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof out->parameters) return false;
    size_t used = static_cast<size_t>(n);
    return !image || append_quoted(out->parameters, sizeof out->parameters, &used, image);
}

int imager_window_unavailable(QoxCApplication *app, const char *start_image)
{
    (void)start_image;
    QoxCLogger_log(QoxCApplication_getLogger(app), QOXC_LOG_CRIT, "rivuvo-derezo: the window could not be opened");
    return IMAGER_EXIT_WINDOW;
}

int imager_run(QoxCApplication *app, int argc, char **argv, void *user)
{
    (void)argc; /* positional arguments are not used */
    (void)argv;
    (void)user;
    QoxCConfig *config = QoxCApplication_getConfig(app);
    char image[IMAGER_START_PATH_SIZE];
    bool named = false;
    char *text = nullptr;
    if (QoxCConfig_getString(config, "imager.image", &text) == QOXC_STATUS_OK && text) {
        /* A path that does not fit is not cut: a cut path could name another file. */
        if (strlen(text) < sizeof image) {
            memcpy(image, text, strlen(text) + 1);
            named = true;
        } else {
            QoxCLogger_log(QoxCApplication_getLogger(app), QOXC_LOG_WARNING,
                           "rivuvo-derezo: the image path is too long and was ignored");
        }
    }
    QoxCMem_free(text);

    /* asIs is read only when the process is not elevated already. */
    if (!g_seams->is_elevated() && !QoxCConfig_has(config, "imager.asIs")) {
        /* The elevated copy need not start in this directory (pkexec moves to
         * root's home), where a relative path would name another file: it
         * gets the full path. When that cannot be made, no copy is asked
         * for and this window keeps the image. */
        char full[IMAGER_START_FULL_PATH_SIZE];
        imager_restart_request request;
        if ((!named || imager_full_path(image, full, sizeof full)) &&
            imager_build_restart(named ? full : nullptr, &request) && g_seams->restart_elevated(&request))
            return 0; /* the elevated copy carries on */
    }
    return g_seams->window_start(app, named ? image : nullptr);
}
