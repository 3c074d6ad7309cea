// The imager's start: the built program's exit statuses and messages, the
// elevation decision behind its seams, and the platform forms of the
// elevated restart and the file dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/qoxc_config_kind.h"
#include "foundation/qoxc_mem.h"
#include "imager_backend.h"
#include "imager_start.h"

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace fs = std::filesystem;

namespace {

// A per-purpose folder named with gtest's random seed. Anything left there from an earlier run is
// removed first, so every caller starts empty.
fs::path scratchDir(const char *what)
{
    fs::path p = fs::temp_directory_path() / (std::string("qoxc-imager-start-") + what + "-" +
                                              std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Reads the whole file as bytes. A file that does not exist gives an empty string.
std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- The built program, run as a child process ----------------------------

struct ChildResult {
    // Stays at -1 when the child could not be started or did not exit normally.
    int exit;
    std::string out, err;
};

// Runs the built program with `args`, sends its standard output and error to files in a scratch
// folder, waits for it to end, then reads both files back and removes the folder.
ChildResult runProgram(const std::vector<std::string> &args)
{
    fs::path dir = scratchDir("child");
    fs::path outPath = dir / "out.txt", errPath = dir / "err.txt";
    ChildResult r = {-1, "", ""};
#ifdef _WIN32
    std::string exe = RIVUVO_DEREZO_EXE;
    if (!exe.empty() && exe[0] == '/') exe = "Z:" + exe; // a Unix path seen from Wine
    // The path's forward slashes become backslashes.
    for (char &c : exe)
        if (c == '/') c = '\\';
    // Each argument is simply wrapped in quotes, which holds only for arguments without quotes or
    // backslashes, as in every test here.
    std::string line = "\"" + exe + "\"";
    for (const auto &a : args) line += " \"" + a + "\"";
    // The handles are inheritable, and CreateProcessA is passed TRUE for inheritance, so the child
    // can write to the two files.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into its command line, so it gets a writable copy.
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back('\0');
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exit = static_cast<int>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // The parent closes its copies only after the child has ended.
    CloseHandle(out);
    CloseHandle(err);
#else
    // argv[0] is the program's own path. posix_spawn is used rather than posix_spawnp, so PATH is
    // not searched.
    std::vector<const char *> argv = {RIVUVO_DEREZO_EXE};
    for (const auto &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 are opened on the two files in the child only, before the program
    // starts.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv.data()), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal leaves exit at -1.
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
#endif
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    fs::remove_all(dir);
    return r;
}

// The last line of standard error for every command line that is not understood.
const char kHint[] = "rivuvo-derezo: run with --help to see the available options\n";
// The line written to standard output in the same cases.
const char kNotUnderstood[] = "rivuvo-derezo: the command line was not understood: [--image FILE] [--as-is]\n";

TEST(Program, HelpPrintsTheOptionsAndExitsZero)
{
    ChildResult r = runProgram({"--help"});
    EXPECT_EQ(0, r.exit);
    EXPECT_EQ("usage: rivuvo-derezo\n"
              "-ifile, --image=file  The image the window starts with\n"
              "-a, --as-is           Do not ask to be started again as an administrator\n"
              "-h, --help            Display this help text and exit\n",
              r.out);
    EXPECT_EQ("", r.err);
}

// Each bad command line must exit with 78, put its own first line followed by kHint on standard
// error, and put kNotUnderstood on standard output.
TEST(Program, CommandLinesThatAreNotUnderstoodExit78)
{
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{"--bogus"}, "rivuvo-derezo: --bogus: unknown option\n"},
        {{"--as-is=1"}, "rivuvo-derezo: --as-is=1: option is missing its required argument\n"},
        {{"-i"}, "rivuvo-derezo: option is missing its required argument\n"},
        {{"--image=a", "--image", "b"},
         "rivuvo-derezo: --image: option is empty, given twice, or conflicts with another\n"},
    };
    for (const auto &c : cases) {
        ChildResult r = runProgram(c.args);
        EXPECT_EQ(78, r.exit) << c.args[0];
        EXPECT_EQ(c.firstLine + kHint, r.err) << c.args[0];
        EXPECT_EQ(kNotUnderstood, r.out) << c.args[0];
    }
}

// Each of these command lines gets past the parser, since none exits 78, and reaches the window
// step. In the test run that step fails, so the program exits 69 with only that message.
TEST(Program, WithoutAWindowTheRunEndsWith69)
{
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--as-is"}, {"-a", "-i", "/no/such/image.img"}, {"--AS", "positional", "--image:x.img"}}) {
        ChildResult r = runProgram(args);
        EXPECT_EQ(69, r.exit) << args[0];
        EXPECT_EQ("rivuvo-derezo: the window could not be opened\n", r.err) << args[0];
        EXPECT_EQ("", r.out) << args[0];
    }
}

// ---- The run callback behind its seams ---------------------------------------

struct Watch {
    bool elevated = false;
    bool restartAnswer = true;
    int requests = 0;
    std::vector<std::string> arguments;
    std::string parameters;
    int windows = 0;
    std::string windowImage = "<none>";
} g_watch;

// Replaces the real checks. is_elevated reports g_watch.elevated. restart_elevated copies the
// request's arguments and parameter line and returns restartAnswer. window_start records the image
// and returns 0, which becomes the run's exit code.
const imager_start_seams kWatchSeams = {
    .is_elevated = [] { return g_watch.elevated; },
    .restart_elevated =
        [](const imager_restart_request *r) {
            ++g_watch.requests;
            g_watch.arguments.assign(r->arguments, r->arguments + r->argument_count);
            g_watch.parameters = r->parameters;
            return g_watch.restartAnswer;
        },
    .window_start =
        [](QoxCApplication *, const char *image) {
            ++g_watch.windows;
            g_watch.windowImage = image ? image : "<none>";
            return 0;
        },
};

// A layer asked before the application's own, counting reads of imager.asIs.
struct CountingLayer {
    // The header comes first, so the QoxCConfig pointer handed to get can be cast back to the
    // whole CountingLayer.
    QoxCConfig header;
    int asIsReads;
};

// get counts lookups of imager.asIs and never writes a value. set refuses, so the layer never
// stores anything.
const QoxCConfigOps kCountingOps = {
    .get = [](QoxCConfig *s, const char *key, const char **) {
        if (strcmp(key, "imager.asIs") == 0) ++reinterpret_cast<CountingLayer *>(s)->asIsReads;
        return 0;
    },
    .set = [](QoxCConfig *, const char *, const char *) -> QoxCStatus { return QOXC_STATUS_NOT_SUPPORTED; },
    .enumerate = nullptr,
    .remove = nullptr,
};

// Runs the program's start in this process, as imager_main does.
int runInProcess(std::vector<const char *> args, int *asIsReads = nullptr)
{
    // Zeroes the counts and records from any earlier run but keeps the two answers the test set,
    // so one test can run several times under the same scenario.
    Watch fresh;
    fresh.elevated = g_watch.elevated;
    fresh.restartAnswer = g_watch.restartAnswer;
    g_watch = fresh;
    QoxCApplication *app = QoxCApplication_new();
    EXPECT_NE(nullptr, app);
    QoxCApplication_addSubsystem(app, QoxCLoggingSubsystem_new());
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    QoxCApplication_setOptionsCallback(app, imager_add_options, nullptr);
    QoxCApplication_setRunCallback(app, imager_run, nullptr);
    // Zeroed allocation, so asIsReads starts at 0.
    CountingLayer *counter = static_cast<CountingLayer *>(QoxCMem_calloc(1, sizeof(CountingLayer)));
    // The header is given a free callback that releases it, so the config's release can dispose of
    // the layer.
    QoxCConfig_initHeader(&counter->header, &kCountingOps, [](void *o) { QoxCConfig_freeHeader(static_cast<QoxCConfig *>(o)); });
    QoxCConfig_addLayer(QoxCApplication_getConfig(app), &counter->header, -200, 0, 1);
    // The program name goes first, as argv[0] would in a real start.
    args.insert(args.begin(), "rivuvo-derezo");
    int code = -1;
    // The run happens only if parsing succeeded. Otherwise the result stays -1.
    if (QoxCApplication_parseCommandLine(app, static_cast<int>(args.size()), const_cast<char **>(args.data())) == 0)
        code = QoxCApplication_run(app);
    // The count is read before the layer is released, since the release may free it.
    if (asIsReads) *asIsReads = counter->asIsReads;
    QoxCConfig_release(&counter->header);
    QoxCApplication_free(app);
    return code;
}

struct SeamScope {
    // Installs the watching seams. The destructor puts the real ones back by passing nullptr and
    // clears g_watch, so the next test starts from defaults.
    SeamScope() { imager_start_set_seams(&kWatchSeams); }
    ~SeamScope()
    {
        imager_start_set_seams(nullptr);
        g_watch = Watch{};
    }
};

// A path that is absolute on this platform.
#ifdef _WIN32
const char kAbsoluteImage[] = "C:\\My Images\\lumen wick.img";
#else
// Contains spaces, so the quoting in the parameter line is exercised.
const char kAbsoluteImage[] = "/media/u/My Images/lumen wick.img";
#endif

// Unelevated, with the restart accepted by default. There is exactly one request, which carries
// --as-is, then --image and the path as separate arguments, and this process opens no window.
TEST(Elevation, UnelevatedAsksOnceWithTheImageAsItsOwnArgument)
{
    SeamScope scope;
    const char *image = kAbsoluteImage;
    EXPECT_EQ(0, runInProcess({"--image", image}));
    EXPECT_EQ(1, g_watch.requests);
    EXPECT_EQ((std::vector<std::string>{"--as-is", "--image", image}), g_watch.arguments);
    EXPECT_EQ("--as-is --image \"" + std::string(image) + "\"", g_watch.parameters);
    EXPECT_EQ(0, g_watch.windows); // this process ends; the elevated copy opens the window

    // Without an image, the request carries only --as-is.
    EXPECT_EQ(0, runInProcess({}));
    EXPECT_EQ(1, g_watch.requests);
    EXPECT_EQ((std::vector<std::string>{"--as-is"}), g_watch.arguments);
    EXPECT_EQ("--as-is", g_watch.parameters);
}

TEST(Elevation, ARelativeImageReachesTheElevatedCopyAsAnAbsolutePath)
{
    // The elevated copy does not start in this directory (pkexec moves to
    // root's home), so a relative path would name another file there.
    SeamScope scope;
    // Declining the restart makes this process open the window too, so the image it was given can
    // be checked.
    g_watch.restartAnswer = false;
    // A relative name starting with '-' is also made absolute.
    for (const char *relative : {"lumen wick.img", "images/a.img", "-dash.img"}) {
        EXPECT_EQ(0, runInProcess({"--image", relative}));
        ASSERT_EQ(3u, g_watch.arguments.size()) << relative;
        // fs::absolute resolves against the current directory, which is what the elevated copy's
        // argument must name.
        std::string absolute = fs::absolute(relative).string();
        EXPECT_EQ(absolute, g_watch.arguments[2]) << relative;
        EXPECT_EQ("--as-is --image \"" + absolute + "\"", g_watch.parameters) << relative;
        EXPECT_EQ(relative, g_watch.windowImage) << relative; // this window keeps the name as typed
    }
    char small[8];
    EXPECT_FALSE(imager_full_path("lumen.img", small, sizeof small)); // does not fit: refused, not cut
}

TEST(Elevation, TheParameterLineKeepsEveryPathWhole)
{
    // Quotes and backslashes before a quote follow the Windows argument
    // rules, so the elevated copy gets the path back exactly as one argument.
    const struct {
        const char *path, *quoted;
    } cases[] = {
        {"C:\\Images\\a b.img", "\"C:\\Images\\a b.img\""},
        {"a\" --help \"b", "\"a\\\" --help \\\"b\""},
        {"C:\\dir\\", "\"C:\\dir\\\\\""},
        {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
        {"-x; del *.img", "\"-x; del *.img\""},
        {"a\nb", "\"a\nb\""},
    };
    for (const auto &c : cases) {
        imager_restart_request request;
        ASSERT_TRUE(imager_build_restart(c.path, &request)) << c.path;
        EXPECT_EQ(std::string("--as-is --image ") + c.quoted, request.parameters) << c.path;
        // The separate argument list always keeps the path unescaped.
        EXPECT_EQ(c.path, std::string(request.arguments[2])) << c.path;
    }
    // A line that would not fit once escaped is refused, never cut.
    std::string quotes(300, '"');
    imager_restart_request request;
    EXPECT_FALSE(imager_build_restart(quotes.c_str(), &request));
}

TEST(Elevation, ADeclinedRequestOpensTheWindowUnelevated)
{
    SeamScope scope;
    g_watch.restartAnswer = false;
    // The short option with its value attached. After the request is declined, the window here
    // opens with the path as given.
    EXPECT_EQ(0, runInProcess({"-i/images/a.img"}));
    EXPECT_EQ(1, g_watch.requests);
    EXPECT_EQ(1, g_watch.windows);
    EXPECT_EQ("/images/a.img", g_watch.windowImage);
}

TEST(Elevation, AsIsMeansNoRequest)
{
    SeamScope scope;
    int reads = 0;
    // --as-is means no request is made, but the option still had to be looked up, which the
    // counting layer shows.
    EXPECT_EQ(0, runInProcess({"-a", "--image=/images/a.img"}, &reads));
    EXPECT_EQ(0, g_watch.requests);
    EXPECT_EQ(1, g_watch.windows);
    EXPECT_EQ("/images/a.img", g_watch.windowImage);
    EXPECT_GE(reads, 1); // the counting layer sees the read
}

TEST(Elevation, StartedElevatedDoesNotReadAsIs)
{
    SeamScope scope;
    // A process that is already elevated neither looks up imager.asIs nor asks to restart, and it
    // opens the window with no image.
    g_watch.elevated = true;
    int reads = -1;
    EXPECT_EQ(0, runInProcess({}, &reads));
    EXPECT_EQ(0, reads);
    EXPECT_EQ(0, g_watch.requests);
    EXPECT_EQ(1, g_watch.windows);
    EXPECT_EQ("<none>", g_watch.windowImage);
}

TEST(Elevation, AnImagePathThatDoesNotFitIsNotCut)
{
    SeamScope scope;
    g_watch.restartAnswer = false;
    // This path is longer than IMAGER_START_PATH_SIZE. It is dropped, not cut: the request carries
    // only --as-is, the window gets no image, and the stderr message is captured and ignored.
    std::string longPath = "/images/" + std::string(IMAGER_START_PATH_SIZE, 'x') + ".img";
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, runInProcess({"--image", longPath.c_str()}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<std::string>{"--as-is"}), g_watch.arguments);
    EXPECT_EQ("<none>", g_watch.windowImage);
    // The longest path that fits still goes through whole.
#ifdef _WIN32
    const std::string root = "C:\\";
#else
    const std::string root = "/";
#endif
    // The root plus the 'y' run makes IMAGER_START_PATH_SIZE - 1 bytes, which leaves room for the
    // terminator. The path is already absolute, so the restart argument is unchanged as well.
    std::string fits = root + std::string(IMAGER_START_PATH_SIZE - 1 - root.size(), 'y');
    EXPECT_EQ(0, runInProcess({"--image", fits.c_str()}));
    EXPECT_EQ(fits, g_watch.windowImage);
    EXPECT_EQ(fits, g_watch.arguments.at(2));
    imager_restart_request request;
    EXPECT_TRUE(imager_build_restart(fits.c_str(), &request));
}

// Parses without running. --as-is is stored as the string "1", which also reads as true, and the
// -i value is stored as given.
TEST(Elevation, OptionsWriteTheirKeys)
{
    SeamScope scope;
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    QoxCApplication_setOptionsCallback(app, imager_add_options, nullptr);
    const char *argv[] = {"x", "--as-is", "-i", "C:\\a.img"};
    ASSERT_EQ(0, QoxCApplication_parseCommandLine(app, 4, const_cast<char **>(argv)));
    char *text = nullptr;
    ASSERT_EQ(0, QoxCConfig_getString(QoxCApplication_getConfig(app), "imager.asIs", &text));
    EXPECT_STREQ("1", text);
    // getString returns an allocated copy, which is freed here.
    QoxCMem_free(text);
    uint8_t on = 0;
    EXPECT_EQ(0, QoxCConfig_getBool(QoxCApplication_getConfig(app), "imager.asIs", &on));
    EXPECT_EQ(1, on);
    ASSERT_EQ(0, QoxCConfig_getString(QoxCApplication_getConfig(app), "imager.image", &text));
    EXPECT_STREQ("C:\\a.img", text);
    QoxCMem_free(text);
    QoxCApplication_free(app);
}

TEST(Elevation, TheBackendCarriesSlotsFourAndFive)
{
    // The platform backend table must point at these two functions.
    const imager_backend *b = imager_backend_platform();
    EXPECT_EQ(&imager_is_elevated, b->is_elevated);
    EXPECT_EQ(&imager_choose_image, b->choose_image);
}

#ifndef _WIN32
// ---- Linux: pkexec and the dialogs, with stand-ins found along PATH ---------

struct FakePrograms {
    // A scratch folder of scripts. The constructor saves PATH and the destructor restores it, then
    // removes the folder.
    fs::path dir;
    std::string oldPath;
    explicit FakePrograms(const char *what) : dir(scratchDir(what)), oldPath(getenv("PATH") ? getenv("PATH") : "")
    {
        // Only the stand-ins (and env) are on PATH, whatever the machine has installed.
        std::error_code ec;
        // env is linked in so that a lookup of env along the new PATH still succeeds. The scripts
        // themselves start /bin/sh by its full path.
        fs::create_symlink(fs::exists("/usr/bin/env") ? "/usr/bin/env" : "/bin/env", dir / "env", ec);
        setenv("PATH", dir.c_str(), 1);
    }
    ~FakePrograms()
    {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(dir);
    }
    // A stand-in that writes each argument on its own line, prints `output` and exits with `code`.
    void add(const char *name, const std::string &output, int code)
    {
        // Writes a shell script that records its arguments, one per line, in "<name>.args", prints
        // `output` unchanged and exits with `code`. `output` must hold no single quote, and an
        // argument that holds a newline would read back as two lines.
        fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / name).string()
                         << ".args'\nprintf '%s' '" << output << "'\nexit " << code << "\n";
        // The script is made executable. Calling add again rewrites it, so later runs see the new
        // output and code.
        fs::permissions(p, fs::perms::owner_all);
    }
    // Reads back the arguments of the script's last run. If it never ran, the file is missing and
    // the list is empty.
    std::vector<std::string> args(const char *name)
    {
        std::vector<std::string> lines;
        std::ifstream in(dir / (std::string(name) + ".args"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

std::string selfPath()
{
    char buf[4096];
    // readlink does not add a terminator, so only the n bytes it returned are used. Failure gives
    // an empty string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(LinuxElevation, ElevatedMeansUidZero)
{
    EXPECT_EQ(geteuid() == 0, imager_is_elevated());
    // The tests run as root, where "elevated" alone proves nothing: a child
    // that gives up its effective root must not count as elevated.
    if (geteuid() != 0) return;
    // The child drops only its effective user id, so its real id stays 0. It then reports through
    // its exit status. _exit skips gtest's cleanup in the child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (seteuid(65534) != 0) _exit(2);
        _exit(imager_is_elevated() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "2: seteuid failed, 1: still counted as elevated";
}

TEST(LinuxElevation, PkexecGetsSeparateArgumentsAndTheDisplay)
{
    FakePrograms fake("pkexec");
    setenv("DISPLAY", ":7", 1);
    setenv("XAUTHORITY", "/home/u/.Xauthority", 1);
    const char *image = "/media/u/My \"odd\" $(name)'s image.img";
    imager_restart_request request;
    ASSERT_TRUE(imager_build_restart(image, &request));
    // PATH holds no pkexec yet, so the restart cannot happen.
    EXPECT_FALSE(imager_restart_elevated(&request)) << "no pkexec installed";

    fake.add("pkexec", "", 0);
    EXPECT_TRUE(imager_restart_elevated(&request));
    std::vector<std::string> args = fake.args("pkexec");
    // Seven separate arguments: env, two variable assignments, the program's own path, and the
    // three restart arguments. The path full of quotes, $( ) and an apostrophe arrives as one
    // untouched argument, so no shell reparses it.
    ASSERT_EQ(7u, args.size());
    EXPECT_EQ("env", fs::path(args[0]).filename());
    EXPECT_EQ("DISPLAY=:7", args[1]);
    EXPECT_EQ("XAUTHORITY=/home/u/.Xauthority", args[2]);
    EXPECT_EQ(selfPath(), args[3]);
    EXPECT_EQ("--as-is", args[4]);
    EXPECT_EQ("--image", args[5]);
    EXPECT_EQ(image, args[6]);

    for (int declined : {126, 127}) { // dismissed, not authorised: carry on unelevated
        fake.add("pkexec", "", declined);
        EXPECT_FALSE(imager_restart_elevated(&request)) << declined;
    }
    fake.add("pkexec", "", 69); // the elevated copy ran and ended on its own
    EXPECT_TRUE(imager_restart_elevated(&request));

    // With DISPLAY and XAUTHORITY unset and no image, env and the assignments are left out
    // entirely, and only the program path and --as-is remain.
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
    ASSERT_TRUE(imager_build_restart(nullptr, &request));
    fake.add("pkexec", "", 0);
    EXPECT_TRUE(imager_restart_elevated(&request));
    EXPECT_EQ((std::vector<std::string>{selfPath(), "--as-is"}), fake.args("pkexec"));
}

TEST(LinuxDialog, ZenityThenKdialogThenNothing)
{
    FakePrograms fake("dialog");
    char out[IMAGER_START_PATH_SIZE] = "untouched";
    // Neither dialog program is on PATH, so no file can be chosen.
    EXPECT_FALSE(imager_choose_image("/images/old.img", out, sizeof out));

    // Only kdialog is present. The trailing newline of its output is stripped from the chosen
    // path.
    fake.add("kdialog", "/images/from kdialog.img\n", 0);
    ASSERT_TRUE(imager_choose_image("", out, sizeof out));
    EXPECT_STREQ("/images/from kdialog.img", out);
    std::vector<std::string> k = fake.args("kdialog");
    // With no current path, kdialog is started in ".".
    ASSERT_EQ(6u, k.size());
    EXPECT_EQ((std::vector<std::string>{"--title", "Choose the Lumenwick image", "--getopenfilename", "."}),
              std::vector<std::string>(k.begin(), k.begin() + 4));

    // When both programs are present, zenity is used. It starts in the previous image's folder,
    // passed with a trailing slash.
    fake.add("zenity", "/images/lumen wick.img\n", 0);
    ASSERT_TRUE(imager_choose_image("/images/old/prev.img", out, sizeof out));
    EXPECT_STREQ("/images/lumen wick.img", out);
    EXPECT_EQ((std::vector<std::string>{"--file-selection", "--title", "Choose the Lumenwick image",
                                        "--file-filter=Lumenwick images (*.img) | *.img",
                                        "--file-filter=All files | *", "--filename=/images/old/"}),
              fake.args("zenity"));
    // A name with no folder part gives zenity no --filename argument.
    ASSERT_TRUE(imager_choose_image("no-folder.img", out, sizeof out));
    EXPECT_EQ(5u, fake.args("zenity").size()); // no initial folder

    // A folder that starts with a dash reaches the dialog as a folder, not as an option.
    fs::remove(fake.dir / "zenity");
    ASSERT_TRUE(imager_choose_image("-x/prev.img", out, sizeof out));
    std::vector<std::string> dashed = fake.args("kdialog");
    ASSERT_EQ(6u, dashed.size());
    EXPECT_EQ("./-x/", dashed[3]);
    fake.add("zenity", "/images/a.img\n", 0);

    // A failed choice must not count, whatever `out` holds.
    strcpy(out, "kept");
    // A nonzero exit counts as cancelled, even though the program printed a path.
    fake.add("zenity", "/images/a.img\n", 1); // cancelled
    EXPECT_FALSE(imager_choose_image("", out, sizeof out));
    fake.add("zenity", "", 0); // nothing chosen
    EXPECT_FALSE(imager_choose_image("", out, sizeof out));
    fake.add("zenity", "/images/a.img\n", 0);
    EXPECT_FALSE(imager_choose_image("", out, 13)); // does not fit: "/images/a.img" is 13 bytes
    // Fourteen bytes hold the 13-byte path and its terminator.
    EXPECT_TRUE(imager_choose_image("", out, 14));
    EXPECT_STREQ("/images/a.img", out);
}
#else
// ---- Windows: what reaches ShellExecuteExA and GetOpenFileNameA -------------

struct ShellSeen {
    // Filled by fakeShell from the record it receives. answer is what that call returns.
    int calls = 0;
    std::string verb, file, parameters;
    bool directoryNull = false;
    int show = -1;
    int answer = 1;
} g_shell;

// Filled by fakeDialog. pick is written into the dialog's file buffer and answer is returned.
struct DialogSeen {
    int calls = 0;
    std::string title, initialDir = "<null>", filter;
    DWORD flags = 0, maxFile = 0;
    bool startsEmpty = false;
    const char *pick = "C:\\Images\\a.img";
    int answer = 1;
} g_dialog;

int fakeShell(void *record)
{
    SHELLEXECUTEINFOA *info = static_cast<SHELLEXECUTEINFOA *>(record);
    ++g_shell.calls;
    // Each field that imager_restart_elevated sets is copied out for the test to compare.
    g_shell.verb = info->lpVerb;
    g_shell.file = info->lpFile;
    g_shell.parameters = info->lpParameters;
    g_shell.directoryNull = info->lpDirectory == nullptr;
    g_shell.show = info->nShow;
    return g_shell.answer;
}

int fakeDialog(void *record)
{
    OPENFILENAMEA *ofn = static_cast<OPENFILENAMEA *>(record);
    ++g_dialog.calls;
    g_dialog.title = ofn->lpstrTitle;
    g_dialog.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "<null>";
    // The filter is a list of terminated strings that ends with an empty one. They are joined with
    // '|' so the whole list compares as one string.
    const char *f = ofn->lpstrFilter;
    g_dialog.filter.clear();
    while (*f) {
        g_dialog.filter += f;
        g_dialog.filter += '|';
        f += strlen(f) + 1;
    }
    g_dialog.flags = ofn->Flags;
    g_dialog.maxFile = ofn->nMaxFile;
    // The file buffer must start empty, so no file is preselected.
    g_dialog.startsEmpty = ofn->lpstrFile[0] == '\0';
    // Copies at most nMaxFile - 1 bytes of the pick into the caller's buffer.
    strncpy(ofn->lpstrFile, g_dialog.pick, ofn->nMaxFile - 1);
    return g_dialog.answer;
}

TEST(WindowsElevation, RunasWithOneParameterLine)
{
    // Both system calls are replaced for this test and restored at its end.
    imager_elevation_set_win_calls(fakeShell, fakeDialog);
    imager_restart_request request;
    ASSERT_TRUE(imager_build_restart("C:\\My Images\\a.img", &request));
    EXPECT_TRUE(imager_restart_elevated(&request));
    EXPECT_EQ(1, g_shell.calls);
    EXPECT_EQ("runas", g_shell.verb);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    EXPECT_EQ(self, g_shell.file);
    EXPECT_EQ("--as-is --image \"C:\\My Images\\a.img\"", g_shell.parameters);
    // No working directory is passed, and the window opens in the normal way.
    EXPECT_TRUE(g_shell.directoryNull);
    EXPECT_EQ(SW_NORMAL, g_shell.show);
    // A zero answer means the request was declined, so the restart reports false.
    g_shell.answer = 0; // declined
    EXPECT_FALSE(imager_restart_elevated(&request));
    imager_elevation_set_win_calls(nullptr, nullptr);
}

// Splits "self.exe" plus the parameter line with the system's own rules. Each path must come back
// as exactly the third argument.
TEST(WindowsElevation, TheSystemSplitsTheParameterLineBackIntoThePath)
{
    for (const char *path : {"C:\\My Images\\a.img", "a\" --help \"b", "C:\\dir\\", "x\\\\\"y\\", "-x; del *"}) {
        imager_restart_request request;
        ASSERT_TRUE(imager_build_restart(path, &request)) << path;
        std::string line = std::string("self.exe ") + request.parameters;
        // Widening byte by byte is enough because every path here is ASCII.
        std::wstring wide(line.begin(), line.end());
        int count = 0;
        LPWSTR *argv = CommandLineToArgvW(wide.c_str(), &count);
        ASSERT_NE(nullptr, argv);
        std::vector<std::string> got;
        for (int i = 1; i < count; ++i) {
            std::wstring w = argv[i];
            got.emplace_back(w.begin(), w.end());
        }
        LocalFree(argv);
        EXPECT_EQ((std::vector<std::string>{"--as-is", "--image", path}), got) << path;
    }
}

TEST(WindowsElevation, OnlyPathsThatNameOneFileFromAnywhereStayAsTheyAre)
{
    char out[IMAGER_START_FULL_PATH_SIZE];
    // Paths with a drive letter, using either slash, and UNC paths are kept exactly as given.
    for (const char *kept : {"C:\\Images\\a.img", "d:/a.img", "\\\\server\\share\\a.img"}) {
        ASSERT_TRUE(imager_full_path(kept, out, sizeof out)) << kept;
        EXPECT_STREQ(kept, out);
    }
    // A rooted path without a drive, and a relative path, are completed from the current
    // directory, so they now start with a drive letter.
    for (const char *completed : {"\\images\\a.img", "a.img"}) {
        ASSERT_TRUE(imager_full_path(completed, out, sizeof out)) << completed;
        EXPECT_EQ(fs::absolute(completed).string(), out) << completed;
        EXPECT_EQ(':', out[1]) << completed; // it now names its drive
    }
}

TEST(WindowsDialog, OpenFileNameAsDescribed)
{
    imager_elevation_set_win_calls(fakeShell, fakeDialog);
    char out[IMAGER_START_PATH_SIZE] = "";
    ASSERT_TRUE(imager_choose_image("C:\\Images\\old\\prev.img", out, sizeof out));
    EXPECT_STREQ("C:\\Images\\a.img", out);
    EXPECT_EQ("Choose the Lumenwick image", g_dialog.title);
    // The starting folder is the previous path's folder, without the trailing backslash that
    // zenity gets.
    EXPECT_EQ("C:\\Images\\old", g_dialog.initialDir);
    EXPECT_EQ("Lumenwick images (*.img)|*.img|All files|*.*|", g_dialog.filter);
    EXPECT_EQ(static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR),
              g_dialog.flags);
    EXPECT_EQ(260u, g_dialog.maxFile);
    EXPECT_TRUE(g_dialog.startsEmpty);
    ASSERT_TRUE(imager_choose_image("prev.img", out, sizeof out));
    // A name with no folder part leaves the starting folder null.
    EXPECT_EQ("<null>", g_dialog.initialDir);
    EXPECT_FALSE(imager_choose_image("", out, 15)); // "C:\Images\a.img" needs 16 bytes
    g_dialog.pick = "";
    // An empty pick counts as nothing chosen, even though the dialog reported success.
    EXPECT_FALSE(imager_choose_image("", out, sizeof out));
    g_dialog.pick = "C:\\x.img";
    // A zero answer from the dialog means cancelled.
    g_dialog.answer = 0;
    EXPECT_FALSE(imager_choose_image("", out, sizeof out));
    imager_elevation_set_win_calls(nullptr, nullptr);
}
#endif

} // namespace
