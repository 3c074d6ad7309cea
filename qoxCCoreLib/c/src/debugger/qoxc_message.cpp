/* qoxc_message.cpp - the diagnostic channel and console colour.
 *
 * Index
 *   1. Process-wide state (hook, colour tables, mode)
 *   2. Console: terminal test, colour decision, prefix, raw writes
 *   3. Colour mode words
 *   4. The diagnostic channel
 */
#include "debugger/qoxc_message.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <errno.h>
#include <unistd.h>
#endif

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

// ---- 1. Process-wide state ---------------------------------------------------

namespace {

// kLevels counts the QOXC_MSG levels 0 to 4, kMessageBuffer sizes every stack buffer used for
// formatting and for assembling a coloured line, and kMaxColour is the highest colour index;
// colour 0 means none and colours 1 to 16 select kColourCodes[colour - 1].
enum { kLevels = 5, kMessageBuffer = 512, kMaxColour = 16 };

// Set during start-up; read by every print.
QoxCMessageHook g_hook = nullptr;
void *g_hook_user = nullptr;

// Indexed by QOXC_MSG level. The error entry, colour 10 with style 1, becomes code 91 from
// kColourCodes[9] and code 1 from kStyleCodes[0], giving the prefix "\x1b[1;91m".
int g_level_colour[kLevels] = {10, 4, 0, 7, 9};
int g_level_style[kLevels] = {1, 0, 0, 2, 0};

// The same numbering is used by QoxCConsole_parseColorMode and QoxCConsole_colorModeName.
std::atomic<int> g_colour_mode{0}; // 0 auto, 1 always, 2 never

// Per standard stream: -1 not asked yet, 0 no colour terminal, 1 colour terminal.
std::atomic<int> g_terminal_answer[3] = {-1, -1, -1};

const char kReset[] = "\x1b[0m";
const int kColourCodes[kMaxColour] = {30, 31, 32, 33, 34, 35, 36, 37,
                                      90, 91, 92, 93, 94, 95, 96, 97};
// Bit i of a style value selects kStyleCodes[i]; bits above the fifth are ignored.
const int kStyleCodes[5] = {1, 2, 3, 4, 7}; // for style bits 1, 2, 4, 8, 16

// Any out-of-range level is mapped to plain, so the result can always index g_level_colour and
// g_level_style.
int normalLevel(int level)
{
    return (level < 0 || level >= kLevels) ? QOXC_MSG_PLAIN : level;
}

// ---- 2. Console ----------------------------------------------------------------

// NO_COLOR is read once: a variable changed later in the process does not
// flip colours in the middle of the output.
bool noColorRequested()
{
    // The lambda runs once per process; a variable that is set but empty does not turn colour off.
    static const bool answer = [] {
        const char *value = getenv("NO_COLOR");
        return value != nullptr && value[0] != '\0';
    }();
    return answer;
}

#ifdef _WIN32
// Output 0 is standard input, 1 is standard output, and any other value is standard error.
HANDLE standardHandle(int output)
{
    DWORD which = output == 0 ? STD_INPUT_HANDLE : output == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return GetStdHandle(which);
}

// A console counts as a colour terminal only when virtual terminal processing is already on or can
// be switched on. The switch is left on afterwards.
bool askTerminal(int output)
{
    if (!_isatty(output))
        return false;
    HANDLE handle = standardHandle(output);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#else
// Any terminal counts as a colour terminal; the terminal type is not checked.
bool askTerminal(int output)
{
    return isatty(output) == 1;
}
#endif

std::atomic<QoxCConsoleTerminalProbe> g_terminal_probe{nullptr};

// Each answer is cached per stream with a plain load and store, so two threads asking at the same
// moment may both run the probe, and the later store wins.
bool isColourTerminal(int output)
{
    if (output < 0 || output > 2)
        return false;
    int known = g_terminal_answer[output].load();
    if (known < 0) {
        QoxCConsoleTerminalProbe probe = g_terminal_probe.load();
        known = (probe ? probe(output) != 0 : askTerminal(output)) ? 1 : 0;
        g_terminal_answer[output].store(known);
    }
    return known == 1;
}

} // namespace

// The remembered answers are cleared after the probe is replaced, so the next question for each
// stream runs the new probe.
void QoxCConsole_setTerminalProbe(QoxCConsoleTerminalProbe probe)
{
    g_terminal_probe.store(probe);
    for (std::atomic<int> &answer : g_terminal_answer)
        answer.store(-1);
}

// Precedence runs never, then always, then NO_COLOR, then the terminal test, so "always" colours
// even when NO_COLOR is set.
int QoxCConsole_colorEnabled(int output)
{
    int mode = g_colour_mode.load();
    if (mode == 2)
        return 0;
    if (mode == 1)
        return 1;
    if (noColorRequested())
        return 0;
    return isColourTerminal(output) ? 1 : 0;
}

// The return value is the full prefix length even when the buffer is shorter. At most size - 1
// bytes are copied and the copy is always terminated; a null buffer or a size of 0 only measures.
// The prefix is empty when there is nothing to apply or colour is off.
size_t QoxCConsole_colorPrefix(char *buffer, size_t size, int output, int colour, int style)
{
    if (colour < 0 || colour > kMaxColour)
        colour = 0;
    char prefix[48];
    size_t length = 0;
    if ((colour != 0 || style != 0) && QoxCConsole_colorEnabled(output)) {
        int written = 0;
        length = 2;
        memcpy(prefix, "\x1b[", 2);
        // Room for the five style codes plus one colour code. The longest prefix is then 2 + 12
        // digits + 5 separators + 1 = 20 bytes, well within prefix.
        int codes[6];
        int count = 0;
        for (int bit = 0; bit < 5; bit++)
            if (style & (1 << bit))
                codes[count++] = kStyleCodes[bit];
        if (colour != 0)
            codes[count++] = kColourCodes[colour - 1];
        for (int i = 0; i < count; i++) {
            if (written++)
                prefix[length++] = ';';
            // Every code is below 100, so two digits always suffice.
            if (codes[i] >= 10)
                prefix[length++] = static_cast<char>('0' + codes[i] / 10);
            prefix[length++] = static_cast<char>('0' + codes[i] % 10);
        }
        prefix[length++] = 'm';
    }
    if (buffer && size > 0) {
        size_t kept = length < size ? length : size - 1;
        memcpy(buffer, prefix, kept);
        buffer[kept] = '\0';
    }
    return length;
}

// Returns "" when colour is off, so callers can append the result without a separate test.
const char *QoxCConsole_colorReset(int output)
{
    return QoxCConsole_colorEnabled(output) ? kReset : "";
}

#ifdef _WIN32
// Only standard output and standard error are accepted. Each write is capped at 0x40000000 bytes
// so the count fits a DWORD, and partial writes loop. A write of zero bytes is treated as failure
// so the loop cannot spin.
int QoxCConsole_write(int output, const void *bytes, size_t length)
{
    if (output != 1 && output != 2)
        return -1;
    HANDLE handle = standardHandle(output);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return -1;
    const char *at = static_cast<const char *>(bytes);
    while (length > 0) {
        DWORD piece = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!WriteFile(handle, at, piece, &done, nullptr) || done == 0)
            return -1;
        at += done;
        length -= done;
    }
    return 0;
}
#else
// Writes interrupted by a signal are retried; any other failure, and a write of zero bytes,
// returns -1.
int QoxCConsole_write(int output, const void *bytes, size_t length)
{
    if (output != 1 && output != 2)
        return -1;
    const char *at = static_cast<const char *>(bytes);
    while (length > 0) {
        size_t piece = length > 0x40000000u ? 0x40000000u : length;
        ssize_t done = write(output, at, piece);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return -1;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return 0;
}
#endif

// ---- 3. Colour mode words ------------------------------------------------------

void QoxCConsole_setColorMode(int mode)
{
    // A mode outside 0 to 2 is ignored and the current mode is kept.
    if (mode < 0 || mode > 2)
        return;
    g_colour_mode.store(mode);
}

int QoxCConsole_getColorMode(void)
{
    return g_colour_mode.load();
}

namespace {

// Only a is folded to lower case, so b must already be lower case, as every literal passed here
// is. "AUTO" matches "auto", but "autox" fails when 'x' meets the terminator.
bool sameWord(const char *a, const char *b)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

} // namespace

// Any unknown word, including "", leaves *out_mode untouched and returns QOXC_STATUS_INVALID_DATA.
QoxCStatus QoxCConsole_parseColorMode(const char *word, int *out_mode)
{
    QOXC_CHECK_ARG(word != NULL);
    QOXC_CHECK_ARG(out_mode != NULL);
    static const char *const kAlways[] = {"always", "yes", "true", "on", "1"};
    static const char *const kNever[] = {"never", "no", "false", "off", "0"};
    if (sameWord(word, "auto")) {
        *out_mode = 0;
        return QOXC_STATUS_OK;
    }
    for (const char *candidate : kAlways) {
        if (sameWord(word, candidate)) {
            *out_mode = 1;
            return QOXC_STATUS_OK;
        }
    }
    for (const char *candidate : kNever) {
        if (sameWord(word, candidate)) {
            *out_mode = 2;
            return QOXC_STATUS_OK;
        }
    }
    return QOXC_STATUS_INVALID_DATA;
}

// Any unknown mode is named "auto".
const char *QoxCConsole_colorModeName(int mode)
{
    return mode == 1 ? "always" : mode == 2 ? "never" : "auto";
}

// ---- 4. The diagnostic channel -------------------------------------------------

void QoxCMessage_setHook(QoxCMessageHook hook, void *user)
{
    g_hook = hook;
    g_hook_user = user;
}

// A level or colour outside its range makes the call do nothing. Style is stored without a check,
// and its unused bits are ignored later by the prefix builder.
void QoxCMessage_setLevelColor(int level, int colour, int style)
{
    if (level < 0 || level >= kLevels || colour < 0 || colour > kMaxColour)
        return;
    g_level_colour[level] = colour;
    g_level_style[level] = style;
}

namespace {

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The text is formatted into a 512-byte buffer, and trailing line breaks are stripped because
// hooks receive text without them. The hook gets no colour, and a message that fails to format is
// dropped.
void sendToHook(int level, const char *format, va_list args)
{
    char text[kMessageBuffer];
    if (QoxCString_formatV(text, sizeof text, format, args) < 0)
        return;
    size_t length = strlen(text);
    while (length > 0 && isLineBreak(text[length - 1]))
        text[--length] = '\0';
    g_hook(g_hook_user, level, text);
}

// Writes text to standard output in colour and style: the reset goes before
// up to four trailing line breaks, so the colour ends with the text.
void writeColoured(int colour, int style, const char *text, size_t length)
{
    // Example: for "done\n\n" two breaks are found, so the output is the prefix, then "done", then
    // the reset, then "\n\n". When the whole line would exceed kMessageBuffer, it is written as
    // three separate pieces and the reset comes after the breaks.
    if (colour < 0 || colour > kMaxColour)
        colour = 0;
    if ((colour == 0 && style == 0) || !QoxCConsole_colorEnabled(1)) {
        QoxCConsole_write(1, text, length);
        return;
    }
    char prefix[48];
    size_t prefix_length = QoxCConsole_colorPrefix(prefix, sizeof prefix, 1, colour, style);
    const size_t reset_length = sizeof kReset - 1;
    if (prefix_length + length + reset_length <= kMessageBuffer) {
        size_t breaks = 0;
        while (breaks < 4 && breaks < length && isLineBreak(text[length - 1 - breaks]))
            breaks++;
        char line[kMessageBuffer];
        size_t at = 0;
        memcpy(line + at, prefix, prefix_length);
        at += prefix_length;
        memcpy(line + at, text, length - breaks);
        at += length - breaks;
        memcpy(line + at, kReset, reset_length);
        at += reset_length;
        memcpy(line + at, text + length - breaks, breaks);
        at += breaks;
        QoxCConsole_write(1, line, at);
    } else {
        QoxCConsole_write(1, prefix, prefix_length);
        QoxCConsole_write(1, text, length);
        QoxCConsole_write(1, kReset, reset_length);
    }
}

// Formats without a hook: a stack buffer for the usual short message, the
// heap for a longer one. A message that cannot be formatted is dropped.
void printFormatted(int colour, int style, const char *format, va_list args)
{
    // args is spent by the first formatting pass, so again keeps a fresh copy for the heap pass. A
    // length of 512 or more did not fit in text; 511 still fits.
    char text[kMessageBuffer];
    va_list again;
    va_copy(again, args);
    int length = QoxCString_formatV(text, sizeof text, format, args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
        writeColoured(colour, style, text, static_cast<size_t>(length));
    } else if (length >= 0) {
        char *long_text = QoxCString_formatAllocV(format, again);
        if (long_text)
            writeColoured(colour, style, long_text, strlen(long_text));
        QoxCMem_free(long_text);
    }
    va_end(again);
}

} // namespace

void QoxCMessage_print(int level, const char *format, ...)
{
    if (format == nullptr)
        return;
    // Normalizing first means the hook also receives the mapped level, so a level of 9 reaches it
    // as 2.
    level = normalLevel(level);
    va_list args;
    va_start(args, format);
    if (g_hook)
        sendToHook(level, format, args);
    else
        printFormatted(g_level_colour[level], g_level_style[level], format, args);
    va_end(args);
}

void QoxCMessage_printColored(int colour, int style, const char *format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    // A hook receives the plain level here; the colour and style are dropped.
    if (g_hook)
        sendToHook(QOXC_MSG_PLAIN, format, args);
    else
        printFormatted(colour, style, format, args);
    va_end(args);
}
