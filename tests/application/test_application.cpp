// The application object: one per process, the application keys, subsystem
// order, the run, the logging subsystem and the log file sink.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/qoxc_application_private.h"
#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"
#include "foundation/qoxc_mem.h"

namespace fs = std::filesystem;

namespace {

// The executable path that fakeExePath reports. It is shared by every test in this file, so each
// test that changes it sets it back to this default before it ends.
std::string g_exe = "/opt/lumenwick/rivuvo-derezo.exe";

// Stands in for the system's executable-path query. It copies g_exe into buffer, with snprintf
// truncating to size, and returns 0 to report success.
int fakeExePath(char *buffer, size_t size)
{
    snprintf(buffer, size, "%s", g_exe.c_str());
    return 0;
}

// Reports failure with -1, so the application has to take its keys from argv[0] instead.
int failingExePath(char *, size_t) { return -1; }

// Returns "<absent>" when the key is missing, so a missing key is told apart from a key holding an
// empty string (the "/x/" case has an empty name). The text the config hands back is the caller's
// to free with QoxCMem_free.
std::string configText(QoxCApplication *app, const char *key)
{
    char *text = nullptr;
    if (QoxCConfig_getString(QoxCApplication_getConfig(app), key, &text) != 0) return "<absent>";
    std::string s = text;
    QoxCMem_free(text);
    return s;
}

// The vector is taken by value, so prepending argv[0] here leaves the caller's list alone. Test
// arguments therefore start at argv[1], and the fallback case takes base name "as" and dir
// "C:\started" from this backslashed path.
QoxCStatus parse(QoxCApplication *app, std::vector<const char *> args)
{
    args.insert(args.begin(), "C:\\started\\as.exe");
    return QoxCApplication_parseCommandLine(app, static_cast<int>(args.size()), const_cast<char **>(args.data()));
}

TEST(Application, OnePerProcess)
{
    QoxCApplication *app = QoxCApplication_new();
    ASSERT_NE(nullptr, app);
    EXPECT_EQ(app, QoxCApplication_get());
    // While one application exists, a second new returns null. Once it is freed, get returns null
    // and a new one can be made.
    EXPECT_EQ(nullptr, QoxCApplication_new());
    QoxCApplication_free(app);
    EXPECT_EQ(nullptr, QoxCApplication_get());
    app = QoxCApplication_new();
    EXPECT_NE(nullptr, app);
    EXPECT_EQ(QOXC_OPTION_STYLE_SLASH, QoxCApplication_getOptionStyle(app));
    EXPECT_EQ(QOXC_LOG_WARNING, QoxCLogger_getLevel(QoxCApplication_getLogger(app)));
    // An empty argument vector is refused with status 8. That is the same status addSubsystem
    // gives for a null subsystem and bind gives for a table without uninit, and the exit table
    // maps 8 to 70.
    EXPECT_EQ(8, QoxCApplication_parseCommandLine(app, 0, nullptr));
    EXPECT_EQ(70, QoxCApplication_run(nullptr));
    QoxCApplication_free(app);
}

TEST(Application, NewSurvivesEveryFailedAllocation)
{
    // The logger's own out-of-memory assertion is told to carry on.
    QoxCAssert_setHandler([](const char *, const char *, int, const char *, const char *, void *) {
        // Returning continue keeps the logger's out-of-memory assertion from stopping the loop, so
        // every failure point is reached.
        return static_cast<int>(QOXC_ASSERT_CONTINUE);
    }, nullptr);
    // For each k, the k-th allocation inside QoxCApplication_new fails. The result must be either
    // null or a whole application, and free must accept both.
    for (unsigned long k = 1; k <= 30; ++k) {
        QoxCMem_failAfter(k);
        QoxCApplication *app = QoxCApplication_new();
        // Failure injection is switched off before free, so free runs with normal allocation.
        QoxCMem_failAfter(0);
        QoxCApplication_free(app); // null or whole; nothing leaks either way (ASan)
        EXPECT_EQ(nullptr, QoxCApplication_get());
    }
    QoxCAssert_setHandler(nullptr, nullptr);
}

TEST(Application, KeysFromTheExecutablePath)
{
    const struct {
        const char *path;
        const char *name, *base, *dir;
    } cases[] = {
        {"/opt/lumenwick/rivuvo-derezo.exe", "rivuvo-derezo.exe", "rivuvo-derezo", "/opt/lumenwick"},
        {"C:\\Tools\\lw\\rivuvo-derezo.exe", "rivuvo-derezo.exe", "rivuvo-derezo", "C:\\Tools\\lw"},
        {"/usr/bin/rivuvo-derezo", "rivuvo-derezo", "rivuvo-derezo", "/usr/bin"},
        {"/home/u/.hidden", ".hidden", ".hidden", "/home/u"},
        {"a.b.c", "a.b.c", "a.b", ""},
        {"/x/", "", "", "/x"},
    };
    // In these cases, name is what follows the last / or \, and base drops only the last extension
    // ("a.b.c" gives "a.b"). A lone leading dot is not an extension (".hidden" stays), and a
    // trailing separator gives an empty name and base. dir is everything before the last
    // separator, empty when there is none, and configDir always equals dir.
    for (const auto &c : cases) {
        g_exe = c.path;
        QoxCApplication *app = QoxCApplication_new();
        // The source is installed after new but before parse, and the keys come out right, so they
        // are taken at parse time. The setter takes no application, so the source stays in force
        // for the whole process until it is reset to nullptr.
        QoxCApplication_setExePathSource(fakeExePath);
        ASSERT_EQ(0, parse(app, {}));
        EXPECT_EQ(c.path, configText(app, "application.path"));
        EXPECT_EQ(c.name, configText(app, "application.name"));
        EXPECT_EQ(c.base, configText(app, "application.baseName"));
        EXPECT_EQ(c.dir, configText(app, "application.dir"));
        EXPECT_EQ(c.dir, configText(app, "application.configDir"));
        EXPECT_STREQ(c.base, QoxCApplication_getBaseName(app));
        QoxCApplication_free(app);
    }
    // Without the system's answer, the first argument stands in.
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_setExePathSource(failingExePath);
    ASSERT_EQ(0, parse(app, {}));
    EXPECT_EQ("as", configText(app, "application.baseName"));
    EXPECT_EQ("C:\\started", configText(app, "application.dir"));
    QoxCApplication_free(app);
    QoxCApplication_setExePathSource(nullptr);
    g_exe = "/opt/lumenwick/rivuvo-derezo.exe";
}

// A subsystem that records what happens to it.
struct Recorder {
    // base is the first member, so a QoxCSubsystem pointer handed to the ops can be cast back to
    // its Recorder, and the block can be freed through &r->base.
    QoxCSubsystem base;
    const char *name;
    QoxCStatus initStatus;
    std::vector<std::string> *log;
};

// init returns whatever status the recorder was given. add_options registers an option named after
// the recorder, which is how "--second" is taken off the argument list in the ordering test.
const QoxCSubsystemOps kRecorderOps = {
    .name = [](QoxCSubsystem *s) { return reinterpret_cast<Recorder *>(s)->name; },
    .init = [](QoxCSubsystem *s, QoxCApplication *) {
        Recorder *r = reinterpret_cast<Recorder *>(s);
        r->log->push_back(std::string("init ") + r->name);
        return r->initStatus;
    },
    .uninit = [](QoxCSubsystem *s) {
        Recorder *r = reinterpret_cast<Recorder *>(s);
        r->log->push_back(std::string("uninit ") + r->name);
    },
    .add_options = [](QoxCSubsystem *s, QoxCOptionTable *table) {
        Recorder *r = reinterpret_cast<Recorder *>(s);
        r->log->push_back(std::string("options ") + r->name);
        QoxCOption o;
        QoxCOption_init(&o, r->name, "");
        QoxCOptionTable_add(table, &o);
        QoxCOption_release(&o);
    },
};

QoxCSubsystem *newRecorder(const char *name, std::vector<std::string> *log, QoxCStatus initStatus = 0)
{
    // calloc zeroes the block before bind fills in base. The destructor given to bind frees the
    // whole Recorder, which works because base sits at offset 0, and the tests never free
    // recorders themselves.
    Recorder *r = static_cast<Recorder *>(QoxCMem_calloc(1, sizeof(Recorder)));
    EXPECT_EQ(0, QoxCSubsystem_bind(&r->base, &kRecorderOps, [](void *o) { QoxCMem_free(o); }));
    r->name = name;
    r->initStatus = initStatus;
    r->log = log;
    return &r->base;
}

struct RunSeen {
    std::vector<std::string> *log;
    std::vector<std::string> args;
    int result;
};

int recordRun(QoxCApplication *, int argc, char **argv, void *user)
{
    RunSeen *seen = static_cast<RunSeen *>(user);
    seen->log->push_back("run");
    for (int i = 0; i < argc; ++i) seen->args.push_back(argv[i]);
    // Checks that the run callback gets an argv with a null pointer after its last argument. The
    // callback's return value becomes run's exit code.
    EXPECT_EQ(nullptr, argv[argc]);
    return seen->result;
}

TEST(Application, SubsystemsRunInOrderAndStopInReverse)
{
    std::vector<std::string> log;
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    for (const char *n : {"first", "second", "third"}) ASSERT_EQ(0, QoxCApplication_addSubsystem(app, newRecorder(n, &log)));
    EXPECT_EQ(8, QoxCApplication_addSubsystem(app, nullptr));
    RunSeen seen = {&log, {}, 5};
    QoxCApplication_setRunCallback(app, recordRun, &seen);
    QoxCApplication_setOptionsCallback(app, [](QoxCApplication *, QoxCOptionTable *, void *u) {
        static_cast<std::vector<std::string> *>(u)->push_back("program options");
    }, &log);
    // With the dash style, "--second" is taken as the option added by the subsystem named second.
    // Only "x" and "y" reach the run callback, and the fixed argv[0] is not passed on.
    ASSERT_EQ(0, parse(app, {"x", "--second", "y"}));
    EXPECT_EQ(5, QoxCApplication_run(app));
    // Options are gathered from each subsystem in the order they were added, then from the
    // program. Initialisation follows the same order, then the run, and uninitialisation goes in
    // reverse.
    EXPECT_EQ((std::vector<std::string>{"options first", "options second", "options third", "program options",
                                        "init first", "init second", "init third", "run", "uninit third",
                                        "uninit second", "uninit first"}),
              log);
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), seen.args);
    QoxCSubsystem *found = QoxCApplication_findSubsystem(app, "second");
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ("second", found->ops->name(found));
    EXPECT_EQ(nullptr, QoxCApplication_findSubsystem(app, "fourth"));
    // No memory for the arguments: 70, and the subsystems are stopped again.
    log.clear();
    QoxCMem_failAfter(1);
    // The log below has no "run" entry, so the run callback is never called when this allocation
    // fails.
    EXPECT_EQ(70, QoxCApplication_run(app));
    QoxCMem_failAfter(0);
    EXPECT_EQ((std::vector<std::string>{"init first", "init second", "init third", "uninit third", "uninit second",
                                        "uninit first"}),
              log);
    QoxCApplication_free(app);
}

TEST(Application, AFailingSubsystemEndsTheRunWith78)
{
    std::vector<std::string> log;
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_addSubsystem(app, newRecorder("a", &log));
    // QOXC_STATUS_INVALID_DATA is the status reported as "status 9" below.
    QoxCApplication_addSubsystem(app, newRecorder("b", &log, QOXC_STATUS_INVALID_DATA));
    QoxCApplication_addSubsystem(app, newRecorder("c", &log));
    RunSeen seen = {&log, {}, 0};
    QoxCApplication_setRunCallback(app, recordRun, &seen);
    ASSERT_EQ(0, parse(app, {}));
    // Clearing here drops the "options" entries recorded during parsing, so only what run did is
    // compared.
    log.clear();
    testing::internal::CaptureStderr();
    // The exit code is 78 even though the table below maps status 9 to 64. A failed initialisation
    // ends the run with 78 whatever status it returned. Subsystem a, already initialised, is not
    // uninitialised.
    EXPECT_EQ(78, QoxCApplication_run(app));
    EXPECT_EQ("subsystem initialization failed: status 9\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ((std::vector<std::string>{"init a", "init b"}), log); // no run, no uninit
    QoxCApplication_free(app);
}

TEST(Application, BindRefusesIncompleteTables)
{
    QoxCSubsystem s = {};
    QoxCSubsystemOps ops = kRecorderOps;
    ops.uninit = nullptr;
    // A table without uninit is refused with 8. One without add_options is accepted, so
    // add_options is optional, and a null destructor is accepted too.
    EXPECT_EQ(8, QoxCSubsystem_bind(&s, &ops, nullptr));
    ops = kRecorderOps;
    ops.add_options = nullptr;
    EXPECT_EQ(0, QoxCSubsystem_bind(&s, &ops, nullptr));
}

TEST(Application, HelpRunsNothing)
{
    std::vector<std::string> log;
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    QoxCApplication_addSubsystem(app, newRecorder("a", &log));
    RunSeen seen = {&log, {}, 3};
    QoxCApplication_setRunCallback(app, recordRun, &seen);
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, parse(app, {"--help"}));
    std::string out = testing::internal::GetCapturedStdout();
    // Usage text must begin at the very start of standard output.
    EXPECT_EQ(0u, out.find("usage: "));
    log.clear();
    // After --help, run returns 0 and no subsystem is initialised and nothing runs. The next parse
    // without --help clears this, as the second half shows.
    EXPECT_EQ(0, QoxCApplication_run(app));
    EXPECT_TRUE(log.empty());
    // A later parse without --help runs the program again.
    ASSERT_EQ(0, parse(app, {}));
    log.clear();
    EXPECT_EQ(3, QoxCApplication_run(app));
    EXPECT_EQ((std::vector<std::string>{"init a", "run", "uninit a"}), log);
    QoxCApplication_free(app);
}

TEST(Application, LoggingSubsystemTakesTheLevel)
{
    const struct {
        const char *value; // null: not set
        int exit, level;
    } cases[] = {{nullptr, 0, 4}, {"7", 0, 7}, {"0", 0, 0}, {"verbose", 78, 4}, {" 7", 78, 4}};
    for (const auto &c : cases) {
        QoxCApplication *app = QoxCApplication_new();
        QoxCSubsystem *logging = QoxCLoggingSubsystem_new();
        EXPECT_STREQ("Logging Subsystem", logging->ops->name(logging));
        EXPECT_EQ(nullptr, logging->ops->add_options);
        QoxCApplication_addSubsystem(app, logging);
        ASSERT_EQ(0, parse(app, {}));
        // The key is set after parsing and before the run, and the subsystem still picks it up, so
        // the level is read during initialisation.
        if (c.value) QoxCConfig_setString(QoxCApplication_getConfig(app), "logging.level", c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.exit, QoxCApplication_run(app)) << (c.value ? c.value : "unset");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.level, QoxCLogger_getLevel(QoxCApplication_getLogger(app)));
        if (c.exit) {
            EXPECT_EQ("subsystem initialization failed: status 9\n", err);
        }
        // At level 7 the debug lines about each subsystem appear.
        if (c.level == 7) {
            // Only the uninitialize line is checked at level 7. At other levels, no "Initializing
            // subsystem" text may appear; the uninitialize line does not contain it, because its
            // "i" is lower case.
            EXPECT_NE(std::string::npos, err.find("Uninitializing subsystem: Logging Subsystem"));
        } else {
            EXPECT_EQ(std::string::npos, err.find("Initializing subsystem"));
        }
        QoxCApplication_free(app);
    }
}

TEST(Application, ExitCodesForStatuses)
{
    // Status 0 gives 0; 2 and 8 give 70; 7, 9 and 10 give 64. 1, 13, 22, 58 and 65535 all give 78,
    // which shows that statuses outside the named groups fall to 78.
    const int table[][2] = {{0, 0},  {2, 70},  {8, 70},  {7, 64},  {9, 64},  {10, 64},
                            {1, 78}, {13, 78}, {22, 78}, {58, 78}, {65535, 78}};
    for (const auto &row : table)
        EXPECT_EQ(row[1], QoxCApplication_exitCodeForStatus(static_cast<QoxCStatus>(row[0]))) << row[0];
}

// ---- The log file sink -------------------------------------------------------

void setEnv(const char *name, const std::string &value)
{
#ifdef _WIN32
    // _putenv_s is used because the Windows C runtime has no setenv.
    _putenv_s(name, value.c_str());
#else
    // The overwrite flag 1 lets each LogDir replace the value an earlier test left behind.
    setenv(name, value.c_str(), 1);
#endif
}

struct LogDir {
    fs::path root;
    LogDir()
    {
        // The random seed and the test name make the folder unique to each test. It is wiped
        // first, in case a crashed earlier run left it behind.
        root = fs::temp_directory_path() / ("qoxc-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
#ifdef _WIN32
        setEnv("LOCALAPPDATA", root.string());
#else
        setEnv("XDG_CACHE_HOME", root.string());
#endif
    }
    // Only the folder is removed on destruction. The environment variable still points at the
    // now-missing root.
    ~LogDir() { fs::remove_all(root); }
    // This is the expected log location: a folder named after the default executable's base name,
    // holding <base>.log.
    fs::path log() const { return root / "rivuvo-derezo" / "rivuvo-derezo.log"; }
};

std::string readFile(const fs::path &p)
{
    // The file is read in binary mode, so line endings arrive untranslated and the length checks
    // below count exact bytes.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QoxCApplication *newLoggingApp()
{
    QoxCApplication *app = QoxCApplication_new();
    // The path source is set before parsing, so the base name, and with it the log path, is known
    // once parse has run. Callers reset the source to nullptr.
    QoxCApplication_setExePathSource(fakeExePath);
    return app;
}

TEST(LogFile, LinesGoToTheFileWithTimeAndLevel)
{
    LogDir dir;
    QoxCApplication *app = newLoggingApp();
    // Turning file logging on before parsing succeeds but opens nothing, and the log path stays
    // null. Parsing then starts the sink.
    EXPECT_EQ(0, QoxCApplication_setFileLogging(app, 1)); // base name unknown: starts after parsing
    EXPECT_EQ(nullptr, QoxCApplication_getLogPath(app));
    // Only 0 and 1 are shown accepted, and 2 is refused with status 8.
    EXPECT_EQ(8, QoxCApplication_setFileLogging(app, 2));
    ASSERT_EQ(0, parse(app, {}));
    ASSERT_NE(nullptr, QoxCApplication_getLogPath(app));
    EXPECT_EQ(dir.log(), fs::path(QoxCApplication_getLogPath(app)));
    QoxCLogger *log = QoxCApplication_getLogger(app);
    QoxCLogger_log(log, QOXC_LOG_ERROR, "disk %d is busy", 3);
    QoxCLogger_log(log, QOXC_LOG_DEBUG, "not at level 4");
    QoxCMessage_print(QOXC_MSG_ERROR, "from the diagnostic channel\n");
    QoxCMessage_print(QOXC_MSG_DETAIL, "detail is below the level\n");
    QoxCMessage_print(QOXC_MSG_ERROR, "\n"); // empty after trimming: dropped
    QoxCLogger_log(log, QOXC_LOG_WARNING, "%s", std::string(3000, 'x').c_str());
    QoxCApplication_free(app); // stops the sink
    QoxCMessage_print(QOXC_MSG_ERROR, "after the end\n");

    std::string text = readFile(dir.log());
    std::vector<std::string> lines;
    // The text is split into lines that keep their '\n'. A last piece without a newline fails the
    // ASSERT, so every written line must be complete.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        ASSERT_NE(std::string::npos, end);
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    ASSERT_EQ(3u, lines.size()) << text;
    // Every line begins with a 20-character stamp, which is why later checks start at offset 20.
    for (const auto &l : lines) { // "YYYY-MM-DD HH:MM:SS "
        const std::string shape = "dddd-dd-dd dd:dd:dd ";
        for (size_t i = 0; i < shape.size(); ++i)
            EXPECT_TRUE(shape[i] == 'd' ? isdigit(static_cast<unsigned char>(l[i])) != 0 : l[i] == shape[i]) << l;
    }
    EXPECT_EQ("ERROR disk 3 is busy\n", lines[0].substr(20));
    EXPECT_EQ("ERROR from the diagnostic channel\n", lines[1].substr(20));
    // The 3000-character message is cut short: 1099 bytes is the 20-byte stamp, "WARNING " (8
    // bytes), 1070 x's and the newline.
    EXPECT_EQ(1099u, lines[2].size());
    EXPECT_EQ("WARNING xxx", lines[2].substr(20, 11));
    QoxCApplication_setExePathSource(nullptr);
}

// Each diagnostic level lands at its logger level, every line is in the file
// as soon as it is logged (a crash loses nothing already said), and a logger
// set later writes to the same file.
TEST(LogFile, LevelsFlushedLinesAndALaterLogger)
{
    LogDir dir;
    QoxCApplication *app = newLoggingApp();
    ASSERT_EQ(0, parse(app, {}));
    ASSERT_EQ(0, QoxCApplication_setFileLogging(app, 1));
    QoxCLogger_setLevel(QoxCApplication_getLogger(app), QOXC_LOG_DEBUG);
    const struct {
        int channel;
        const char *logged;
    } levels[] = {{QOXC_MSG_ERROR, "ERROR"}, {QOXC_MSG_WARNING, "WARNING"}, {QOXC_MSG_PLAIN, "INFO"},
                  {QOXC_MSG_INFO, "DEBUG"},  {QOXC_MSG_DETAIL, "DEBUG"}};
    std::string expected;
    for (const auto &l : levels) {
        // At debug level every channel passes. PLAIN is logged as INFO, and both INFO and DETAIL
        // are logged as DEBUG.
        QoxCMessage_print(l.channel, "channel %d\n", l.channel);
        expected += std::string(l.logged) + " channel " + std::to_string(l.channel) + "\n";
    }
    QoxCLogger *later = QoxCLogger_new();
    QoxCApplication_setLogger(app, later);
    QoxCLogger_log(later, QOXC_LOG_ERROR, "from the later logger");
    expected += "ERROR from the later logger\n";
    // The file is read before free closes it, so each line must already be flushed when its
    // logging call returns.
    const std::string text = readFile(dir.log()); // while the file is still open
    QoxCApplication_free(app);
    std::string withoutTimes;
    // Each line loses its 20-byte stamp. The loop stops at the first piece without a newline.
    for (size_t at = 0, end; at < text.size() && (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        withoutTimes += text.substr(at + 20, end + 1 - at - 20); // after "YYYY-MM-DD HH:MM:SS "
    EXPECT_EQ(expected, withoutTimes);
    QoxCApplication_setExePathSource(nullptr);
}

TEST(LogFile, RotatesOnlyPastOneMebibyte)
{
    // The old log is filled to 0x100000 bytes (1048576), then to one byte more. Only the larger
    // size must rotate.
    for (size_t size : {size_t{0x100000}, size_t{0x100001}}) {
        LogDir dir;
        fs::create_directories(dir.log().parent_path());
        std::ofstream(dir.log(), std::ios::binary) << std::string(size, 'o');
        fs::path old = dir.log().string() + ".1";
        std::ofstream(old, std::ios::binary) << "older generation";
        QoxCApplication *app = newLoggingApp();
        ASSERT_EQ(0, parse(app, {}));
        ASSERT_EQ(0, QoxCApplication_setFileLogging(app, 1)); // base name known: starts at once
        QoxCLogger_log(QoxCApplication_getLogger(app), QOXC_LOG_ERROR, "new line");
        QoxCApplication_free(app);
        std::string now = readFile(dir.log());
        if (size == 0x100000) {
            // The new line's stamp starts exactly where the old content ended, so the line was
            // appended and the older generation was left alone.
            EXPECT_EQ(size, now.find("ERROR new line") - 20) << "appended, not rotated";
            EXPECT_EQ("older generation", readFile(old));
        } else {
            // The whole old log became the .1 file, replacing "older generation", and the new line
            // starts a fresh file at offset 0.
            EXPECT_EQ(size, fs::file_size(old)) << "rotated to .1, the older one replaced";
            EXPECT_EQ(20u, now.find("ERROR new line"));
        }
    }
    QoxCApplication_setExePathSource(nullptr);
}

TEST(LogFile, NoFolderNoFile)
{
    LogDir dir;
#ifdef _WIN32
    setEnv("LOCALAPPDATA", (dir.root / "missing" / "deeper").string());
#else
    // A regular file is put where the cache folder should be, so the log folder cannot be created
    // under it.
    setEnv("XDG_CACHE_HOME", (dir.root / "file").string());
    std::ofstream(dir.root / "file") << "a file where the folder should be";
#endif
    QoxCApplication *app = newLoggingApp();
    ASSERT_EQ(0, parse(app, {}));
    // Failing to create the folder gives 13 and no log path. Logging afterwards still works, and
    // switching the sink off returns 0.
    EXPECT_EQ(13, QoxCApplication_setFileLogging(app, 1));
    EXPECT_EQ(nullptr, QoxCApplication_getLogPath(app));
    QoxCLogger_log(QoxCApplication_getLogger(app), QOXC_LOG_ERROR, "goes nowhere"); // the sink stays set
    EXPECT_EQ(0, QoxCApplication_setFileLogging(app, 0));
    QoxCApplication_free(app);
    QoxCApplication_setExePathSource(nullptr);
}

// A program file named "...exe" or "..exe" has the base name ".." or ".":
// as a folder name that would put the log file (and the rotation's delete)
// beside the cache folder or straight into it, so such names count as none.
TEST(LogFile, DotBaseNamesStayInsideTheCacheFolder)
{
    for (const char *exe : {"/opt/lumenwick/...exe", "/opt/lumenwick/..exe"}) {
        SCOPED_TRACE(exe);
        LogDir dir;
        g_exe = exe;
        QoxCApplication *app = newLoggingApp();
        ASSERT_EQ(0, parse(app, {}));
        ASSERT_EQ(0, QoxCApplication_setFileLogging(app, 1));
        ASSERT_NE(nullptr, QoxCApplication_getLogPath(app));
        // weakly_canonical resolves any "." or ".." parts, so a path escaping the cache folder
        // would not compare equal. "...exe" drops ".exe" to give base "..", and "..exe" gives ".";
        // both end up in the "app" folder instead.
        fs::path log = fs::weakly_canonical(QoxCApplication_getLogPath(app));
        EXPECT_EQ(fs::weakly_canonical(dir.root / "app" / "app.log"), log);
        QoxCApplication_free(app);
    }
    g_exe = "/opt/lumenwick/rivuvo-derezo.exe";
    QoxCApplication_setExePathSource(nullptr);
}

TEST(Time, FormatsUtc)
{
    char buf[32];
    // The argument counts microseconds since the epoch, and the text is 19 characters.
    EXPECT_EQ(0, QoxCTime_formatUtc(0, buf, sizeof buf));
    EXPECT_STREQ("1970-01-01 00:00:00", buf);
    // The .123456 seconds of the second value are dropped, not rounded into the seconds field.
    EXPECT_EQ(0, QoxCTime_formatUtc(INT64_C(1700000000123456), buf, sizeof buf));
    EXPECT_STREQ("2023-11-14 22:13:20", buf);
    // A 10-byte buffer cannot hold the 19 characters plus the terminator, and the call returns
    // status 3.
    EXPECT_EQ(3, QoxCTime_formatUtc(0, buf, 10));
    int64_t now = QoxCTime_nowMicros();
    // Only a lower bound on the clock is checked, in microseconds like QoxCTime_formatUtc's input.
    EXPECT_GT(now, INT64_C(1600000000000000));
}

} // namespace
