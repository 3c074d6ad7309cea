// Tests of the diagnostic channel, console colour and the logger.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/capture_output.h"
#include "debugger/qoxc_logger.h"
#include "debugger/qoxc_message.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Restores the process-wide channel state every test may change.
class Channel : public testing::Test {
protected:
    void TearDown() override
    {
        QoxCMessage_setHook(nullptr, nullptr);
        QoxCConsole_setColorMode(0);
        QoxCConsole_setTerminalProbe(nullptr);
        // These are the level colours the colour tests expect: level 0, used for errors, gets
        // colour 10 with style 1, which colorPrefix turns into "\x1b[1;91m"; level 2, the plain
        // level, gets colour 0 and so no prefix at all.
        QoxCMessage_setLevelColor(0, 10, 1);
        QoxCMessage_setLevelColor(1, 4, 0);
        QoxCMessage_setLevelColor(2, 0, 0);
        QoxCMessage_setLevelColor(3, 7, 2);
        QoxCMessage_setLevelColor(4, 9, 0);
    }
};

// One call of a hook or sink.
struct Heard {
    int level;
    std::string text;
};

// Fits both the logger sink and the message hook signatures; user must point to a
// std::vector<Heard>, and the text is copied into a std::string.
void remember(void *user, int level, const char *text)
{
    static_cast<std::vector<Heard> *>(user)->push_back({level, text});
}

// ---- Logger ------------------------------------------------------------------

TEST(Logger, DefaultLevelFiltersAndWritesOneLineToStandardError)
{
    QoxCLogger *logger = QoxCLogger_new();
    ASSERT_NE(logger, nullptr);
    // Levels run from EMERG 0 to DEBUG 7, and a message passes when its level is at most the
    // threshold: at WARNING (4), DEBUG is dropped and ERROR (3) is written, with the logger adding
    // the line break.
    EXPECT_EQ(QoxCLogger_getLevel(logger), QOXC_LOG_WARNING);
    std::string quiet = captureOutput(2, [&] { QoxCLogger_log(logger, QOXC_LOG_DEBUG, "Initializing subsystem"); });
    EXPECT_EQ(quiet, "");
    std::string loud = captureOutput(2, [&] { QoxCLogger_log(logger, QOXC_LOG_ERROR, "disk %d failed", 3); });
    EXPECT_EQ(loud, "disk 3 failed\n");
    std::string utf8 = captureOutput(2, [&] { QoxCLogger_log(logger, QOXC_LOG_WARNING, "caf\xC3\xA9 \xE2\x82\xAC"); });
#ifndef _WIN32
    EXPECT_EQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC\n"); // UTF-8 as is
#else
    EXPECT_EQ(utf8.back(), '\n'); // ANSI when exact, else the UTF-8 bytes
    EXPECT_TRUE(utf8.rfind("caf", 0) == 0);
#endif
    QoxCLogger_setLevel(logger, QOXC_LOG_DEBUG);
    EXPECT_EQ(captureOutput(2, [&] { QoxCLogger_log(logger, QOXC_LOG_DEBUG, "now %s", "seen"); }), "now seen\n");
    QoxCLogger_free(logger);
}

TEST(Logger, SinkGetsLevelAndTextWithoutLineBreakAndCutAt4095)
{
    QoxCLogger *logger = QoxCLogger_new();
    std::vector<Heard> heard;
    QoxCLogger_setSink(logger, remember, &heard);
    std::string long_text(5000, 'w');
    std::string on_stderr = captureOutput(2, [&] {
        // CRIT (2) passes the default WARNING threshold, while NOTICE (5) is dropped before the
        // sink, so filtering still applies when a sink is set.
        QoxCLogger_log(logger, QOXC_LOG_CRIT, "value=%d", 7);
        QoxCLogger_log(logger, QOXC_LOG_NOTICE, "filtered");
        QoxCLogger_log(logger, QOXC_LOG_EMERG, "%s", long_text.c_str());
    });
    // While a sink is set nothing reaches standard error.
    EXPECT_EQ(on_stderr, "");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].level, QOXC_LOG_CRIT);
    EXPECT_EQ(heard[0].text, "value=7");
    // The 5000 bytes arrive cut to the first 4095.
    EXPECT_EQ(heard[1].text, long_text.substr(0, 4095));

    QoxCLogger_setSink(logger, nullptr, &heard); // removed: back to standard error
    EXPECT_EQ(captureOutput(2, [&] { QoxCLogger_log(logger, QOXC_LOG_ALERT, "again"); }), "again\n");
    // heard stays at 2, so the user pointer passed along with a null sink is never called.
    EXPECT_EQ(heard.size(), 2u);
    QoxCLogger_free(logger);
}

// The 4095-byte cut never ends a message inside a letter: the letter that
// does not fit whole is left out, so the text stays valid UTF-8.
TEST(Logger, CutKeepsWholeUtf8Letters)
{
    struct Case {
        size_t lead;        // ASCII bytes before the letter
        const char *letter; // UTF-8 bytes of one letter
        size_t kept;        // bytes the sink receives
    };
    const Case cases[] = {
        {4094, "\xC3\xA9", 4094},         // 2 bytes, only the first fits
        {4093, "\xC3\xA9", 4095},         // 2 bytes, fits exactly
        {4093, "\xE2\x82\xAC", 4093},     // 3 bytes, two fit
        {4094, "\xE2\x82\xAC", 4094},     // 3 bytes, one fits
        {4092, "\xE2\x82\xAC", 4095},     // 3 bytes, fits exactly
        {4092, "\xF0\x9F\x98\x80", 4092}, // 4 bytes, three fit
        {4091, "\xF0\x9F\x98\x80", 4095}, // 4 bytes, fits exactly
    };
    QoxCLogger *logger = QoxCLogger_new();
    std::vector<Heard> heard;
    QoxCLogger_setSink(logger, remember, &heard);
    for (const Case &c : cases) {
        heard.clear();
        // The 100 'z' after the letter make every text run past 4095 bytes; kept is 4095 when the
        // letter ends exactly at the limit, and otherwise only the lead.
        std::string text = std::string(c.lead, 'a') + c.letter + std::string(100, 'z');
        QoxCLogger_log(logger, QOXC_LOG_ERROR, "%s", text.c_str());
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].text.size(), c.kept) << "lead " << c.lead << ", letter of " << strlen(c.letter);
        EXPECT_TRUE(heard[0].text == text.substr(0, c.kept)) << "lead " << c.lead;
    }
    // Bytes that are no letter's start are cut where they are.
    heard.clear();
    // 4093 + 10 is 4103 bytes; the cut keeps 2 of the stray bytes, reaching 4095, with nothing
    // dropped on their account.
    std::string stray = std::string(4093, 'a') + std::string(10, '\x80');
    QoxCLogger_log(logger, QOXC_LOG_ERROR, "%s", stray.c_str());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].text == stray.substr(0, 4095));
    QoxCLogger_free(logger);
}

// A sink that logs through its own logger, directly or through the
// diagnostic hook forwarding into the logger (as the application's log file
// does), gets its own line through; the inner line goes to standard error
// instead of waiting for the sink lock its own thread holds.
struct ReentrantSink {
    // logger is the one the sink logs back into, through_hook picks the route, and lines records
    // every text that reaches the sink.
    QoxCLogger *logger;
    bool through_hook;
    std::vector<std::string> lines;
};

void forwardToLogger(void *user, int level, const char *text)
{
    // The "hook: " prefix lets the test recognise the forwarded line on standard error.
    QoxCLogger_log(static_cast<ReentrantSink *>(user)->logger, level, "hook: %s", text);
}

void reentrantSink(void *user, int, const char *text)
{
    ReentrantSink *state = static_cast<ReentrantSink *>(user);
    state->lines.push_back(text);
    // Goes through the diagnostic channel, and the hook set by the test sends it back into the
    // logger.
    if (state->through_hook)
        QoxCMessage_print(QOXC_MSG_ERROR, "sink saw %s\n", text);
    else
        QoxCLogger_log(state->logger, QOXC_LOG_ERROR, "sink saw %s", text);
}

TEST(Logger, ASinkThatLogsThroughItsOwnLoggerDoesNotWaitForItself)
{
    for (bool through_hook : {false, true}) {
        ReentrantSink state = {QoxCLogger_new(), through_hook, {}};
        QoxCLogger_setSink(state.logger, reentrantSink, &state);
        if (through_hook)
            QoxCMessage_setHook(forwardToLogger, &state);
        // Twice: the first call must leave the sink lock free and the sink in place.
        for (const char *text : {"first", "second"}) {
            std::string on_stderr = captureOutput(2, [&] { QoxCLogger_log(state.logger, QOXC_LOG_ERROR, "%s", text); });
            ASSERT_FALSE(state.lines.empty());
            EXPECT_EQ(state.lines.back(), text);
            // The inner line is written to standard error, with "hook: " in front when it came
            // through the hook.
            EXPECT_EQ(on_stderr, std::string(through_hook ? "hook: sink saw " : "sink saw ") + text + "\n");
        }
        QoxCMessage_setHook(nullptr, nullptr);
        // Only the two outer lines reached the sink; the inner ones never entered it.
        EXPECT_EQ(state.lines.size(), 2u);
        QoxCLogger_free(state.logger);
    }
}

// Counts sink calls in progress; a nonzero value before this call's increment means two calls
// overlapped.
std::atomic<int> g_inside_sink{0};
std::atomic<int> g_overlaps{0};
// Counts only lines starting with "thread ", so no other text can change the total.
std::atomic<int> g_sink_calls{0};

void exclusiveSink(void *, int, const char *text)
{
    if (g_inside_sink.fetch_add(1) != 0)
        g_overlaps++;
    if (strncmp(text, "thread ", 7) == 0)
        g_sink_calls++;
    // Yielding inside the sink widens the window in which calls that are not serialised would show
    // up as an overlap.
    std::this_thread::yield();
    g_inside_sink.fetch_sub(1);
}

TEST(Logger, SinkCallsFromManyThreadsNeverOverlap)
{
    QoxCLogger *logger = QoxCLogger_new();
    QoxCLogger_setSink(logger, exclusiveSink, nullptr);
    // Static, so the lambdas can take its elements' addresses without capturing anything.
    static int users[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([logger, t] {
            for (int i = 0; i < 500; i++) {
                // Thread 0 changes the level and thread 1 replaces the sink while all four threads
                // log; the level never drops below WARNING, so every ERROR line passes.
                if (t == 0 && i % 50 == 0)
                    QoxCLogger_setLevel(logger, QOXC_LOG_WARNING + i % 2);
                if (t == 1 && i % 50 == 0) // the sink is set again while others log
                    QoxCLogger_setSink(logger, exclusiveSink, &users[i % 2]);
                QoxCLogger_log(logger, QOXC_LOG_ERROR, "thread %d line %d", t, i);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(g_overlaps.load(), 0);
    // 4 threads times 500 lines gives 2000.
    EXPECT_EQ(g_sink_calls.load(), 2000);
    QoxCLogger_free(logger);
}

TEST(Logger, LevelNames)
{
    const char *const names[] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    for (int level = 0; level < 8; level++)
        EXPECT_STREQ(QoxCLogger_levelName(level), names[level]);
    // Levels out of range on either side are named "LOG".
    EXPECT_STREQ(QoxCLogger_levelName(8), "LOG");
    EXPECT_STREQ(QoxCLogger_levelName(-1), "LOG");
}

// ---- Colour mode words and prefixes ------------------------------------------

TEST_F(Channel, ModeWordsAndNames)
{
    struct Case {
        const char *word;
        QoxCStatus status;
        int mode;
    };
    // Words ignore case, and the modes are 0 auto, 1 always and 2 never, matching colorModeName.
    // "", "always " with its trailing space, "2" and the prefix "nev" are refused, and in those
    // cases mode is left at -1.
    const Case cases[] = {{"auto", QOXC_STATUS_OK, 0},    {"AUTO", QOXC_STATUS_OK, 0},
                          {"always", QOXC_STATUS_OK, 1},  {"Yes", QOXC_STATUS_OK, 1},
                          {"TRUE", QOXC_STATUS_OK, 1},    {"on", QOXC_STATUS_OK, 1},
                          {"1", QOXC_STATUS_OK, 1},       {"never", QOXC_STATUS_OK, 2},
                          {"No", QOXC_STATUS_OK, 2},      {"false", QOXC_STATUS_OK, 2},
                          {"oFF", QOXC_STATUS_OK, 2},     {"0", QOXC_STATUS_OK, 2},
                          {"", QOXC_STATUS_INVALID_DATA, -1}, {"always ", QOXC_STATUS_INVALID_DATA, -1},
                          {"2", QOXC_STATUS_INVALID_DATA, -1}, {"nev", QOXC_STATUS_INVALID_DATA, -1}};
    for (const Case &c : cases) {
        int mode = -1;
        EXPECT_EQ(QoxCConsole_parseColorMode(c.word, &mode), c.status) << c.word;
        EXPECT_EQ(mode, c.mode) << c.word;
    }
    int mode = 0;
    EXPECT_EQ(QoxCConsole_parseColorMode(nullptr, &mode), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(QoxCConsole_colorModeName(0), "auto");
    EXPECT_STREQ(QoxCConsole_colorModeName(1), "always");
    EXPECT_STREQ(QoxCConsole_colorModeName(2), "never");
    // An unknown mode number is named "auto".
    EXPECT_STREQ(QoxCConsole_colorModeName(7), "auto");

    QoxCConsole_setColorMode(2);
    // Out-of-range values keep the previous mode, 2.
    QoxCConsole_setColorMode(3); // ignored
    QoxCConsole_setColorMode(-1); // ignored
    EXPECT_EQ(QoxCConsole_getColorMode(), 2);
}

TEST_F(Channel, PrefixFromStyleBitsAndColours)
{
    QoxCConsole_setColorMode(1);
    struct Case {
        int colour, style;
        const char *prefix;
    };
    // In this table, style bits 1, 2, 4, 8 and 16 add the codes 1, 2, 3, 4 and 7 in that order
    // before the colour. Colours 1 to 8 give 30 to 37, 9 to 16 give 90 to 97, and 0 or 17 give no
    // colour code, so style 31 with colour 2 gives "1;2;3;4;7;31".
    const Case cases[] = {{10, 1, "\x1b[1;91m"}, {4, 0, "\x1b[33m"},  {0, 0, ""},
                          {7, 2, "\x1b[2;36m"},  {9, 0, "\x1b[90m"},  {1, 0, "\x1b[30m"},
                          {16, 0, "\x1b[97m"},   {17, 0, ""},         {17, 4, "\x1b[3m"},
                          {0, 8, "\x1b[4m"},     {0, 16, "\x1b[7m"},  {2, 31, "\x1b[1;2;3;4;7;31m"}};
    for (const Case &c : cases) {
        char buffer[64];
        size_t length = QoxCConsole_colorPrefix(buffer, sizeof buffer, 1, c.colour, c.style);
        EXPECT_STREQ(buffer, c.prefix) << c.colour << "/" << c.style;
        EXPECT_EQ(length, strlen(c.prefix));
    }
    char small[4];
    // With a buffer that is too small, the return value is the full length of 7, while only the
    // first 3 bytes and a terminator are written, as snprintf does.
    EXPECT_EQ(QoxCConsole_colorPrefix(small, sizeof small, 2, 10, 1), 7u);
    EXPECT_STREQ(small, "\x1b[1");
    EXPECT_STREQ(QoxCConsole_colorReset(2), "\x1b[0m");

    QoxCConsole_setColorMode(2);
    char buffer[16] = "x";
    // In never mode the prefix length is 0 and the buffer is emptied; the reset text is empty as
    // well.
    EXPECT_EQ(QoxCConsole_colorPrefix(buffer, sizeof buffer, 1, 10, 1), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(QoxCConsole_colorReset(1), "");
}

int yesTerminal(int)
{
    return 1;
}

int noTerminal(int)
{
    return 0;
}

TEST_F(Channel, AutoModeFollowsTheTerminalProbe)
{
    QoxCConsole_setTerminalProbe(noTerminal);
    // In auto mode with noTerminal neither stream gets colour, while always mode ignores the
    // probe.
    EXPECT_EQ(QoxCConsole_colorEnabled(1), 0);
    EXPECT_EQ(QoxCConsole_colorEnabled(2), 0);
    QoxCConsole_setColorMode(1);
    EXPECT_EQ(QoxCConsole_colorEnabled(1), 1);
    QoxCConsole_setColorMode(0);
    const char *no_color = getenv("NO_COLOR");
    // A non-empty NO_COLOR turns colour off in auto mode, so the terminal case is checked only
    // when it is unset or empty.
    if (no_color == nullptr || no_color[0] == '\0') {
        QoxCConsole_setTerminalProbe(yesTerminal);
        EXPECT_EQ(QoxCConsole_colorEnabled(1), 1);
    }
    EXPECT_EQ(QoxCConsole_colorEnabled(7), 0); // not a standard stream

    // The probe is asked once per stream; its answer is remembered.
    static int asked[3];
    asked[0] = asked[1] = asked[2] = 0;
    QoxCConsole_setTerminalProbe([](int output) {
        asked[output]++;
        return 0;
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QoxCConsole_colorEnabled(1), 0);
        EXPECT_EQ(QoxCConsole_colorEnabled(2), 0);
    }
    const char *no_color_now = getenv("NO_COLOR");
    if (no_color_now == nullptr || no_color_now[0] == '\0') {
        // There is one question per stream across all three rounds; because earlier probes had
        // already answered, setting a probe must drop the remembered answers.
        EXPECT_EQ(asked[1], 1);
        EXPECT_EQ(asked[2], 1);
    }
}

// ---- The diagnostic channel ---------------------------------------------------

TEST_F(Channel, HookGetsTextWithoutTrailingBreaksAndNormalLevels)
{
    std::vector<Heard> heard;
    QoxCMessage_setHook(remember, &heard);
    std::string long_text(700, 'm');
    std::string printed = captureOutput(1, [&] {
        // The hook gets "bad thing": the trailing "\r\n\n" is stripped, while the inner "\n" of
        // the next message is kept.
        QoxCMessage_print(QOXC_MSG_ERROR, "bad %s\r\n\n", "thing");
        QoxCMessage_print(QOXC_MSG_DETAIL, "a\nb\n");
        // Levels 5 and -3 arrive as level 2, as printColored's text does.
        QoxCMessage_print(5, "five");
        QoxCMessage_print(-3, "negative");
        QoxCMessage_printColored(3, 1, "coloured %d", 1);
        QoxCMessage_print(QOXC_MSG_INFO, "%s", long_text.c_str());
    });
    // While a hook is set nothing is printed to standard output.
    EXPECT_EQ(printed, "");
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(heard[0].level, 0);
    EXPECT_EQ(heard[0].text, "bad thing");
    EXPECT_EQ(heard[1].level, 4);
    EXPECT_EQ(heard[1].text, "a\nb");
    EXPECT_EQ(heard[2].level, 2);
    EXPECT_EQ(heard[3].level, 2);
    EXPECT_EQ(heard[4].level, 2);
    EXPECT_EQ(heard[4].text, "coloured 1");
    // The 700 bytes arrive cut to 511.
    EXPECT_EQ(heard[5].text, long_text.substr(0, 511));
}

TEST_F(Channel, ColouredMessagesResetBeforeTrailingBreaks)
{
    QoxCConsole_setColorMode(1);
    std::string long_text(600, 'L');
    std::string edge_text(505, 'E'); // with colour and reset just past one message buffer
    std::string printed = captureOutput(1, [&] {
        // The reset goes before the trailing line breaks, giving "boom 1", then the reset, then
        // "\n\n"; for "x\r\n\r\n\n" it lands after "x\r".
        QoxCMessage_print(QOXC_MSG_ERROR, "boom %d\n\n", 1);
        // The plain level has colour 0 and style 0 by default, so it gets neither prefix nor
        // reset.
        QoxCMessage_print(QOXC_MSG_PLAIN, "plain\n");
        QoxCMessage_print(QOXC_MSG_WARNING, "x\r\n\r\n\n");
        // Here the reset follows the newline, and the 505-byte text is printed whole with its
        // 7-byte prefix and 4-byte reset.
        QoxCMessage_print(QOXC_MSG_INFO, "%s\n", long_text.c_str());
        // Colour 12 with style 8 gives "\x1b[4;93m".
        QoxCMessage_printColored(12, 8, "own");
        QoxCMessage_print(QOXC_MSG_INFO, "%s", edge_text.c_str());
    });
    std::string expected = "\x1b[1;91mboom 1\x1b[0m\n\n"
                           "plain\n"
                           "\x1b[33mx\r\x1b[0m\n\r\n\n"
                           "\x1b[2;36m" + long_text + "\n\x1b[0m"
                           "\x1b[4;93mown\x1b[0m"
                           "\x1b[2;36m" + edge_text + "\x1b[0m";
    EXPECT_EQ(printed, expected);
}

TEST_F(Channel, LevelColoursCanChangeAndNeverModePrintsPlainText)
{
    QoxCConsole_setColorMode(1);
    // Plain becomes "4;31"; the two ignored calls leave the warning level at its default "33".
    QoxCMessage_setLevelColor(2, 2, 8);
    QoxCMessage_setLevelColor(5, 3, 0);  // ignored: no such level
    QoxCMessage_setLevelColor(1, 17, 0); // ignored: no such colour
    QoxCMessage_setLevelColor(3, 16, 0); // the last colour is one
    std::string printed = captureOutput(1, [] {
        QoxCMessage_print(QOXC_MSG_PLAIN, "p\n");
        QoxCMessage_print(QOXC_MSG_WARNING, "w");
        QoxCMessage_print(QOXC_MSG_INFO, "i");
    });
    EXPECT_EQ(printed, "\x1b[4;31mp\x1b[0m\n\x1b[33mw\x1b[0m\x1b[97mi\x1b[0m");
    QoxCConsole_setColorMode(2);
    // In never mode the text is printed exactly as given, line break included.
    printed = captureOutput(1, [] { QoxCMessage_print(QOXC_MSG_ERROR, "e %s\n", "x"); });
    EXPECT_EQ(printed, "e x\n");
}

TEST_F(Channel, WriteRefusesOtherOutputs)
{
    // Only outputs 1 and 2 are accepted; other outputs return -1, and a successful write returns
    // 0.
    EXPECT_EQ(QoxCConsole_write(0, "x", 1), -1);
    EXPECT_EQ(QoxCConsole_write(3, "x", 1), -1);
    EXPECT_EQ(captureOutput(2, [] { EXPECT_EQ(QoxCConsole_write(2, "to err", 6), 0); }), "to err");
}

// ---- NO_COLOR, read once per process: checked in a child run ---------------

// The child half: runs only when the parent asks for it, and answers through
// its exit status (41 colour on, 40 off) in auto mode on a "terminal".
TEST(NoColorChild, Report)
{
    // Skipped in a normal run; childAnswer sets this variable before starting this binary filtered
    // to this one test.
    if (getenv("QOXC_NO_COLOR_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as the child of NoColor.*";
    QoxCConsole_setTerminalProbe(yesTerminal);
    QoxCConsole_setColorMode(0);
    fflush(stdout);
    // _Exit ends the process without gtest's result handling or exit handlers and need not flush
    // stdio, so stdout is flushed first; 41 means colour is on.
    _Exit(QoxCConsole_colorEnabled(1) ? 41 : 40);
}

std::string ownPath()
{
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
#else
    char path[4096];
    // readlink adds no terminator, so its length builds the string, and a failure (-1) gives an
    // empty path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, length > 0 ? static_cast<size_t>(length) : 0);
#endif
}

void setVariable(const char *name, const char *value)
{
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    // A null value removes the variable.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Runs the child with NO_COLOR as given (null: unset); its exit status.
int childAnswer(const char *no_color)
{
    setVariable("QOXC_NO_COLOR_CHILD", "1");
    setVariable("NO_COLOR", no_color);
#ifdef _WIN32
    std::string command = ownPath() + " --gtest_filter=NoColorChild.Report > NUL";
#else
    std::string command = ownPath() + " --gtest_filter=NoColorChild.Report > /dev/null";
#endif
    fflush(stdout);
    // The child inherits both variables through system(), and its output goes to the null device;
    // flushing first makes the parent's pending output come before anything the child writes.
    int status = system(command.c_str());
    setVariable("QOXC_NO_COLOR_CHILD", nullptr);
#ifdef _WIN32
    return status;
#else
    // On POSIX, system() returns a wait status, so the exit code is used only when the child
    // exited normally, and -1 otherwise; on Windows the status is returned as it is.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(NoColor, EmptyKeepsColourAnyTextDisablesIt)
{
    const char *outer = getenv("NO_COLOR");
    // Copied at once, because setting the variable later can invalidate the pointer getenv
    // returned.
    std::string saved = outer ? outer : "";
    bool had = outer != nullptr;
    // Unset and empty both leave colour on (41), while any text turns it off (40).
    EXPECT_EQ(childAnswer(nullptr), 41);
    EXPECT_EQ(childAnswer(""), 41);
    EXPECT_EQ(childAnswer("1"), 40);
    EXPECT_EQ(childAnswer("anything"), 40);
    // Puts back the caller's NO_COLOR, or removes it if it was unset.
    setVariable("NO_COLOR", had ? saved.c_str() : nullptr);
}

} // namespace
