// Command-line parsing through the application object: styles, abbreviations,
// values after '=' or ':', the end check, the messages and the help text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "application/qoxc_application_private.h"
#include "foundation/qoxc_mem.h"

namespace {

// Gives the application a fixed executable path; every expected message starts with
// "rivuvo-derezo: ", which is the base name with its folder and ".exe" dropped, so changing this
// path changes every message check below.
int fakeExePath(char *buffer, size_t size)
{
    snprintf(buffer, size, "%s", "/opt/lumenwick/rivuvo-derezo.exe");
    return 0;
}

std::string configText(QoxCApplication *app, const char *key)
{
    char *text = nullptr;
    // A failed lookup returns "<absent>" rather than "", so a test can tell an option that was
    // never written from one written with an empty value, as --as-is is.
    if (QoxCConfig_getString(QoxCApplication_getConfig(app), key, &text) != 0) return "<absent>";
    std::string s = text;
    // The text comes from the library's allocator, so it goes back through QoxCMem_free once it
    // has been copied into the std::string.
    QoxCMem_free(text);
    return s;
}

// The imager's two options, written under their keys, plus extras a test may ask for.
struct Extras {
    bool imager = false;     // a second long name beginning with "image"
    bool grouped = false;    // two options in one exclusion group
    bool required = false;   // a required option
    bool validated = false;  // an option whose validator refuses "bad"
    bool repeatable = false; // an option that may come more than once
    bool optional = false;   // an option whose argument may be left out
    QoxCConfig *store = nullptr; // a store of its own for an option's value
    // Raised by the verbose option's callback through the user pointer; parse never resets it, so
    // it keeps counting across parses that share one Extras.
    int verboseCount = 0;
};

QoxCStatus refuseBad(QoxCOptionValidator *, const QoxCOption *, const char *value)
{
    // Each refusal picks a different status: the tests expect INVALID_ARGUMENT to come out as
    // status 8 with "malformed option", and NOT_SUPPORTED as status 22 with "option was rejected";
    // any other value, such as "3", passes.
    if (strcmp(value, "malformed") == 0) return QOXC_STATUS_INVALID_ARGUMENT;
    return strcmp(value, "bad") == 0 ? QOXC_STATUS_NOT_SUPPORTED : QOXC_STATUS_OK;
}

// A single validator at namespace scope, shared by every table addOptions builds; refuseBad is its
// check.
QoxCOptionValidator g_validator = {{1, nullptr}, refuseBad, nullptr};

void addOptions(QoxCApplication *, QoxCOptionTable *table, void *user)
{
    // x is null when a test passes no Extras, so every optional block checks it before reading a
    // flag.
    Extras *x = static_cast<Extras *>(user);
    // One QoxCOption is initialised again for each option and released only once, after the last
    // add.
    QoxCOption o;
    QoxCOption_init(&o, "image", "i");
    // The setters return the option, so the calls nest. The 1 given to setArgument makes the value
    // required, while the color option below passes 0 for an optional one. A null store writes to
    // the application's own configuration, which is where parse reads "imager.image".
    QoxCOption_setConfigKey(QoxCOption_setArgument(QoxCOption_setHelp(&o, "The image the window starts with"),
                                                   "file", 1),
                            "imager.image", nullptr);
    QoxCOptionTable_add(table, &o);
    QoxCOption_init(&o, "as-is", "a");
    // With no setArgument this is a bare flag, so any attached value such as "--as-is=1" is an
    // error.
    QoxCOption_setConfigKey(QoxCOption_setHelp(&o, "Do not ask to be started again as an administrator"),
                            "imager.asIs", nullptr);
    QoxCOptionTable_add(table, &o);
    if (x && x->imager) {
        // An empty short name and a long name that also begins with "image" make "--ima" match two
        // options, which AbbreviationsMustBeUnique relies on.
        QoxCOption_init(&o, "imager", "");
        QoxCOption_setConfigKey(QoxCOption_setArgument(&o, "x", 1), "imager.other", nullptr);
        QoxCOptionTable_add(table, &o);
    }
    if (x && x->grouped) {
        QoxCOption_init(&o, "quiet", "q");
        // Both options share the group "noise", so giving both in one parse fails with status 7.
        QoxCOptionTable_add(table, QoxCOption_setGroup(&o, "noise"));
        QoxCOption_init(&o, "loud", "l");
        QoxCOptionTable_add(table, QoxCOption_setGroup(&o, "noise"));
    }
    if (x && x->required) {
        QoxCOption_init(&o, "target", "t");
        // One required option takes a value and one does not; the missing-option report shows each
        // with its help text when it has one, as "--target  The disk" and a bare "--mode".
        QoxCOption_setRequired(QoxCOption_setArgument(QoxCOption_setHelp(&o, "The disk"), "disk", 1), 1);
        QoxCOptionTable_add(table, &o);
        QoxCOption_init(&o, "mode", "");
        QoxCOptionTable_add(table, QoxCOption_setRequired(&o, 1));
    }
    if (x && x->validated) {
        QoxCOption_init(&o, "level", "L");
        QoxCOption_setValidator(QoxCOption_setArgument(&o, "n", 1), &g_validator);
        QoxCOptionTable_add(table, &o);
    }
    if (x && x->repeatable) {
        QoxCOption_init(&o, "verbose", "v");
        // The lambda captures nothing, so it converts to a plain function pointer; x comes back as
        // its user argument on each occurrence, so three uses raise verboseCount by three.
        QoxCOption_setCallback(QoxCOption_setRepeatable(&o, 1),
                               [](const char *, const char *, void *u) { ++static_cast<Extras *>(u)->verboseCount; },
                               x);
        QoxCOptionTable_add(table, &o);
    }
    if (x && x->optional) {
        QoxCOption_init(&o, "color", "c");
        QoxCOption_setConfigKey(QoxCOption_setArgument(&o, "when", 0), "imager.color", nullptr);
        QoxCOptionTable_add(table, &o);
    }
    if (x && x->store) {
        QoxCOption_init(&o, "disk", "d");
        // The value goes to x->store rather than to the application configuration;
        // ValuesGoToTheOptionsOwnStore checks both a store that takes the value and one that
        // refuses it.
        QoxCOption_setConfigKey(QoxCOption_setArgument(&o, "name", 1), "chosen.disk", x->store);
        QoxCOptionTable_add(table, &o);
    }
    QoxCOption_release(&o);
}

// Copies everything a test checks out of the application, because parse frees the application
// before it returns.
struct Parsed {
    QoxCStatus status;
    std::string image, asIs, color;
    std::vector<std::string> positional;
    std::string err, out;
    bool help;
};

Parsed parse(std::vector<const char *> args, Extras *extras = nullptr, int style = QOXC_OPTION_STYLE_DASH)
{
    // A fresh application for each call, so options, values and repeat tracking never carry over
    // from one parse to the next.
    QoxCApplication *app = QoxCApplication_new();
    EXPECT_NE(nullptr, app);
    // The exe path source is set without an application, so it applies to the whole process; it is
    // cleared again after the free below.
    QoxCApplication_setExePathSource(fakeExePath);
    QoxCApplication_setOptionStyle(app, style);
    QoxCApplication_setOptionsCallback(app, addOptions, extras);
    // argv[0] must be present; the count passed to the parser includes it, and "prog" never shows
    // up among the positionals.
    args.insert(args.begin(), "prog");
    // Both streams are captured around the parse alone, so p.err and p.out hold only the parser's
    // messages and help text.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Parsed p;
    p.status = QoxCApplication_parseCommandLine(app, static_cast<int>(args.size()), const_cast<char **>(args.data()));
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    p.image = configText(app, "imager.image");
    p.asIs = configText(app, "imager.asIs");
    p.color = configText(app, "imager.color");
    // The private header exposes the positional arguments left after the options, in command-line
    // order.
    for (size_t i = 0; i < app->argumentCount; ++i) p.positional.push_back(app->arguments[i]);
    p.help = app->helpRequested;
    QoxCApplication_free(app);
    QoxCApplication_setExePathSource(nullptr);
    return p;
}

TEST(Options, ImageValueInEveryForm)
{
    // Every form must give the same value: '=' or ':' after a long name, a separate argument, a
    // short name with the value attached or separate, an upper-case long name, and the
    // abbreviations "ima" and "Im". In "--Im:C:\a.img" only the first ':' ends the name, so the
    // drive letter's colon stays in the value.
    const std::vector<std::vector<const char *>> forms = {
        {"--image=C:\\a.img"}, {"--image", "C:\\a.img"}, {"--image:C:\\a.img"}, {"-iC:\\a.img"},
        {"-i", "C:\\a.img"},   {"--IMAGE=C:\\a.img"},    {"--ima", "C:\\a.img"}, {"--Im:C:\\a.img"},
    };
    for (const auto &f : forms) {
        Parsed p = parse(f);
        // Streaming f[0] names the failing form in the failure message.
        EXPECT_EQ(0, p.status) << f[0];
        EXPECT_EQ("C:\\a.img", p.image) << f[0];
        EXPECT_TRUE(p.positional.empty()) << f[0];
        EXPECT_EQ("", p.err) << f[0];
    }
}

TEST(Options, StatusesOfMalformedCommandLines)
{
    // A message starts with the whole argument as given, then ": " and the tail, so "--as-is:"
    // shows as "--as-is::". The missing-value cases have no argument text in front. "-ax" fails
    // with 9, so the "x" is taken as a value for -a and is not read as a second short option.
    const struct {
        std::vector<const char *> args;
        QoxCStatus status;
        const char *message; // the first error line's tail
    } cases[] = {
        {{"--as-is=1"}, 9, "--as-is=1: option is missing its required argument"},
        {{"--as-is:"}, 9, "--as-is:: option is missing its required argument"},
        {{"-ax"}, 9, "-ax: option is missing its required argument"},
        {{"--image"}, 9, "option is missing its required argument"},
        {{"-i"}, 9, "option is missing its required argument"},
        {{"--as-is", "--as-is"}, 7, "--as-is: option is empty, given twice, or conflicts with another"},
        {{"--image=a", "-ib"}, 7, "-ib: option is empty, given twice, or conflicts with another"},
        {{"--image", "a", "--image", "b"}, 7, "--image: option is empty, given twice, or conflicts with another"},
        {{"--bogus"}, 10, "--bogus: unknown option"},
        {{"-z"}, 10, "-z: unknown option"},
        {{"--im"}, 9, "option is missing its required argument"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(c.status, p.status) << c.args[0];
        // Every failure writes exactly two lines to standard error: the program name with the
        // reason, then the pointer to --help.
        EXPECT_EQ(std::string("rivuvo-derezo: ") + c.message +
                      "\nrivuvo-derezo: run with --help to see the available options\n",
                  p.err)
            << c.args[0];
    }
}

TEST(Options, PositionalsAndTheEndOfOptions)
{
    // "one" before any option is kept as a positional, and so is a lone "-"; "--" ends option
    // parsing and is itself dropped, so "--image" and "-i" after it are kept as text.
    Parsed p = parse({"one", "-a", "-", "--", "--image", "-i"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("", p.asIs); // a bare flag's value is empty (the imager's own callback writes "1")
    EXPECT_EQ("<absent>", p.image);
    EXPECT_EQ((std::vector<std::string>{"one", "-", "--image", "-i"}), p.positional);

    // An option waiting for its value takes the next argument, whatever it is.
    p = parse({"--image", "--as-is"});
    EXPECT_EQ(0, p.status);
    // --image takes "--as-is" as its value, so the flag is never set.
    EXPECT_EQ("--as-is", p.image);
    EXPECT_EQ("<absent>", p.asIs);
}

TEST(Options, AbbreviationsMustBeUnique)
{
    Extras x;
    x.imager = true;
    // "ima" begins both "image" and "imager", so the parse stops with status 7 and the conflict
    // message.
    Parsed p = parse({"--ima=x"}, &x);
    EXPECT_EQ(7, p.status);
    EXPECT_EQ("rivuvo-derezo: --ima=x: option is empty, given twice, or conflicts with another\n"
              "rivuvo-derezo: run with --help to see the available options\n",
              p.err);
    // The exact long name wins even though it also begins "imager", and the separate "y" becomes
    // imager's value.
    p = parse({"--image=x", "--imager", "y"}, &x);
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("x", p.image);
    // "--as" abbreviates "as-is", and "--IMAGER:z" matches imager exactly despite its case.
    p = parse({"--as", "--IMAGER:z"}, &x);
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("", p.asIs);
}

// An optional argument is taken only when attached ("--color=x", "-cx"): the
// next argument never becomes its value.
TEST(Options, OptionalArgumentsTakeOnlyAnAttachedValue)
{
    Extras x;
    x.optional = true;
    // "--color" with nothing attached writes an empty value rather than leaving the key absent.
    const struct {
        std::vector<const char *> args;
        const char *color;
        std::vector<std::string> positional;
    } cases[] = {
        {{"--color"}, "", {}},        {{"--color=always"}, "always", {}}, {{"--color:never"}, "never", {}},
        {{"--col=auto"}, "auto", {}}, {{"-c"}, "", {}},                   {{"-cauto"}, "auto", {}},
        {{"--color", "always"}, "", {"always"}},                         {{"-c", "always"}, "", {"always"}},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.args, &x);
        EXPECT_EQ(0, p.status) << c.args[0];
        EXPECT_EQ(c.color, p.color) << c.args[0];
        EXPECT_EQ(c.positional, p.positional) << c.args[0];
    }
}

// An option's value goes to the option's own store; a store that refuses the
// write fails the parse instead of dropping the value.
TEST(Options, ValuesGoToTheOptionsOwnStore)
{
    QoxCConfig *own = QoxCConfig_newMemory();
    Extras x;
    x.store = own;
    // The value must appear in own under "chosen.disk".
    Parsed p = parse({"--disk=sdb"}, &x);
    EXPECT_EQ(0, p.status);
    char *text = nullptr;
    ASSERT_EQ(0, QoxCConfig_getString(own, "chosen.disk", &text));
    EXPECT_STREQ("sdb", text);
    QoxCMem_free(text);
    QoxCConfig_release(own);

    QoxCConfig *refusing = QoxCConfig_newLayered(); // no writable layer
    x.store = refusing;
    p = parse({"--disk=sdb"}, &x);
    // The refused write comes out with the same status 22 and "option was rejected" message as a
    // validator's refusal.
    EXPECT_EQ(22, p.status);
    EXPECT_EQ("rivuvo-derezo: --disk=sdb: option was rejected\n"
              "rivuvo-derezo: run with --help to see the available options\n",
              p.err);
    QoxCConfig_release(refusing);
}

TEST(Options, TableLookups)
{
    QoxCOptionTable *t = QoxCOptionTable_new();
    Extras x;
    x.imager = true;
    // The callback ignores its application argument, so a bare table can be filled with null
    // there; with imager set the table holds image, as-is and imager.
    addOptions(nullptr, t, &x);
    QoxCStatus st = 0;
    EXPECT_STREQ("image", QoxCOptionTable_find(t, "image", 0, &st)->longName);
    // Lookup ignores case and ends the name at '=', so "IMAGER=1" finds imager.
    EXPECT_STREQ("imager", QoxCOptionTable_find(t, "IMAGER=1", 0, &st)->longName);
    // "imag" begins both image and imager, so the lookup returns null and leaves status 7 in st;
    // an unknown name gives 10 instead.
    EXPECT_EQ(nullptr, QoxCOptionTable_find(t, "imag", 0, &st));
    EXPECT_EQ(7, st);
    EXPECT_EQ(nullptr, QoxCOptionTable_find(t, "zzz", 0, &st));
    EXPECT_EQ(10, st);
    // In short mode a short name matches when it begins the text, so "ax" finds the "a" of as-is,
    // and the rest counts as an attached value.
    EXPECT_STREQ("as-is", QoxCOptionTable_find(t, "ax", 1, &st)->longName);
    // exists agrees with find here: it ignores case and is false for the ambiguous "imag"; "h" is
    // absent because only the application adds help.
    EXPECT_TRUE(QoxCOptionTable_exists(t, "Image", 0));
    EXPECT_FALSE(QoxCOptionTable_exists(t, "imag", 0));
    EXPECT_TRUE(QoxCOptionTable_exists(t, "i", 1));
    EXPECT_FALSE(QoxCOptionTable_exists(t, "h", 1));
    QoxCOption o;
    QoxCOption_init(&o, "image", "x");
    // Rejected adds leave the table unchanged: a repeated long name gives 7, an empty one gives 8,
    // and the count stays at the three options added above.
    EXPECT_EQ(7, QoxCOptionTable_add(t, &o)); // same long name
    QoxCOption_release(&o);
    QoxCOption_init(&o, "", "x");
    EXPECT_EQ(8, QoxCOptionTable_add(t, &o));
    QoxCOption_release(&o);
    EXPECT_EQ(3u, QoxCOptionTable_count(t));
    QoxCOptionTable_free(t);

    // An exact long name wins even after an earlier abbreviation matched; two
    // short names that both begin the text are ambiguous.
    t = QoxCOptionTable_new();
    const char *const names[][2] = {{"imager", "v"}, {"image", "vv"}};
    for (const auto &n : names) {
        QoxCOption_init(&o, n[0], n[1]);
        QoxCOptionTable_add(t, &o);
    }
    QoxCOption_release(&o);
    // "image" begins "imager", which was added first, yet the exact match is returned.
    const QoxCOption *exact = QoxCOptionTable_find(t, "image", 0, &st);
    ASSERT_NE(nullptr, exact);
    EXPECT_STREQ("image", exact->longName);
    // Both "v" and "vv" begin the text "vv", so even the exact short name is ambiguous: null, with
    // status 7.
    EXPECT_EQ(nullptr, QoxCOptionTable_find(t, "vv", 1, &st));
    EXPECT_EQ(7, st);
    EXPECT_FALSE(QoxCOptionTable_exists(t, "vv", 1));
    QoxCOptionTable_free(t);
}

TEST(Options, GroupsRepeatsValidatorsAndRequiredOptions)
{
    Extras x;
    x.grouped = x.repeatable = x.validated = true;
    Parsed p = parse({"-q", "--loud"}, &x);
    EXPECT_EQ(7, p.status);
    // The repeatable option may appear three times, and its callback runs once for each
    // occurrence.
    p = parse({"-v", "--verbose", "-v"}, &x);
    EXPECT_EQ(0, p.status);
    EXPECT_EQ(3, x.verboseCount);
    p = parse({"--level=bad"}, &x);
    EXPECT_EQ(22, p.status);
    EXPECT_EQ("rivuvo-derezo: --level=bad: option was rejected\n"
              "rivuvo-derezo: run with --help to see the available options\n",
              p.err);
    p = parse({"--level=malformed"}, &x);
    // refuseBad's INVALID_ARGUMENT becomes status 8 with "malformed option".
    EXPECT_EQ(8, p.status);
    EXPECT_EQ("rivuvo-derezo: --level=malformed: malformed option\n"
              "rivuvo-derezo: run with --help to see the available options\n",
              p.err);
    p = parse({"-L3"}, &x);
    EXPECT_EQ(0, p.status);

    Extras r;
    r.required = true;
    // Only -a is given, so the result is status 10 with one line per missing required option, in
    // table order.
    p = parse({"-a"}, &r);
    EXPECT_EQ(10, p.status);
    EXPECT_EQ("rivuvo-derezo: a required option was not given\n"
              "rivuvo-derezo:   required: --target  The disk\n"
              "rivuvo-derezo:   required: --mode\n"
              "rivuvo-derezo: run with --help to see the available options\n",
              p.err);
    // "/dev/sdb" after -t is taken as its value, and "--mode" needs none.
    p = parse({"-t", "/dev/sdb", "--mode"}, &r);
    EXPECT_EQ(0, p.status);
    p = parse({"-t"}, &r); // a missing required option outweighs one still waiting for its value
    EXPECT_EQ(10, p.status);
}

TEST(Options, SlashStyle)
{
    // In slash style "/" marks an option and ':' attaches its value, and long names ignore case;
    // "-i" is not an option here, so "-i" and "x" become positionals.
    Parsed p = parse({"/image:C:\\a.img", "/AS-IS", "-i", "x"}, nullptr, QOXC_OPTION_STYLE_SLASH);
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("C:\\a.img", p.image);
    EXPECT_EQ("", p.asIs);
    EXPECT_EQ((std::vector<std::string>{"-i", "x"}), p.positional);
    // A bare "/" names no option and gives 7.
    EXPECT_EQ(7, parse({"/"}, nullptr, QOXC_OPTION_STYLE_SLASH).status);
    EXPECT_EQ(9, parse({"/image"}, nullptr, QOXC_OPTION_STYLE_SLASH).status); // waits, nothing follows
    p = parse({"/i:x"}, nullptr, QOXC_OPTION_STYLE_SLASH); // slash style reads long names only
    // Read as a long name, "i" is the unique abbreviation of "image".
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("x", p.image);
}

TEST(Options, HelpStopsParsingAndPrintsTheTable)
{
    // --help ends parsing at once, so the unknown --bogus after it is never reported and the
    // status stays 0.
    Parsed p = parse({"--help", "--bogus"});
    EXPECT_EQ(0, p.status);
    EXPECT_TRUE(p.help);
    EXPECT_EQ("", p.err);
    // The application adds help last, with the short name "h". Labels are padded to one column,
    // and a required value is shown attached to the short name and after '=' on the long one.
    EXPECT_EQ("usage: rivuvo-derezo\n"
              "-ifile, --image=file  The image the window starts with\n"
              "-a, --as-is           Do not ask to be started again as an administrator\n"
              "-h, --help            Display this help text and exit\n",
              p.out);
    p = parse({"-h"});
    EXPECT_TRUE(p.help);
    // "--he" is a unique abbreviation, so it asks for help too.
    p = parse({"--he"});
    EXPECT_TRUE(p.help);
    Extras r; // help is given even while required options are missing
    r.required = true;
    p = parse({"--help"}, &r);
    EXPECT_EQ(0, p.status);
    EXPECT_TRUE(p.help);
    EXPECT_EQ("", p.err);
}

TEST(Options, HelpIsNotAddedTwice)
{
    // A program's own "help" keeps its place; an own short "h" leaves --help without one.
    QoxCApplication *app = QoxCApplication_new();
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    QoxCOption o;
    // The program's own short "h" takes a value, so "-hbox" sets hostname to "box" instead of
    // asking for help.
    QoxCOption_init(&o, "hostname", "h");
    QoxCOptionTable_add(QoxCApplication_getOptionTable(app), QoxCOption_setArgument(&o, "name", 1));
    QoxCOption_release(&o);
    const char *argv[] = {"prog", "-hbox"};
    EXPECT_EQ(0, QoxCApplication_parseCommandLine(app, 2, const_cast<char **>(argv)));
    // A second parse on the same application must not add help again.
    EXPECT_EQ(0, QoxCApplication_parseCommandLine(app, 2, const_cast<char **>(argv))); // parse again
    QoxCOptionTable *t = QoxCApplication_getOptionTable(app);
    ASSERT_EQ(2u, QoxCOptionTable_count(t));
    // Help comes after the program's own option, with an empty short name because "h" is already
    // taken.
    EXPECT_STREQ("help", QoxCOptionTable_at(t, 1)->longName);
    EXPECT_STREQ("", QoxCOptionTable_at(t, 1)->shortName);
    QoxCApplication_free(app);
}

TEST(Help, LabelsArgumentsAndWrapping)
{
    QoxCOptionTable *t = QoxCOptionTable_new();
    QoxCOption o;
    QoxCOption_init(&o, "color", "c");
    QoxCOption_setHelp(QoxCOption_setArgument(&o, "when", 0),
                       "Colour the output: always, never or auto. This help text is long enough that it has to "
                       "be wrapped onto a second line.");
    QoxCOptionTable_add(t, &o);
    QoxCOption_init(&o, "x", "");
    // A tab in help text moves to the next multiple of 4: "Tab" ends at column 29, so three spaces
    // reach 32. An embedded newline continues at the text column.
    QoxCOptionTable_add(t, QoxCOption_setHelp(&o, "Tab\tstop and\nbreak"));
    QoxCOption_release(&o);
    QoxCHelpFormatter f = {};
    f.table = t;
    f.width = QOXC_HELP_WIDTH;
    f.programName = "prog";
    f.usage = "[options] FILE...";
    f.description = "Does things.";
    f.epilogue = "See also: nothing.";
    f.style = QOXC_OPTION_STYLE_DASH;
    char *text = QoxCHelpFormatter_format(&f);
    ASSERT_NE(nullptr, text);
    // format records the text column: the label "-c[when], --color[=when]" is 24 characters, and
    // two spaces bring it to 26, where every help line and continuation starts.
    EXPECT_EQ(26, f.column);
    EXPECT_STREQ("usage: prog [options] FILE...\n"
                 "Does things.\n\n"
                 // A space is still written at column 77, and "a" just fits at 78.
                 "-c[when], --color[=when]  Colour the output: always, never or auto. This help \n"
                 "                          text is long enough that it has to be wrapped onto a\n"
                 "                          second line.\n"
                 "--x                       Tab   stop and\n"
                 "                          break\n"
                 "\nSee also: nothing.\n",
                 text);
    QoxCMem_free(text);
    f.style = QOXC_OPTION_STYLE_SLASH;
    text = QoxCHelpFormatter_format(&f);
    // Slash style shows only "/color[=when]" as the label, with no short name.
    EXPECT_NE(nullptr, strstr(text, "\n/color[=when]  Colour"));
    QoxCMem_free(text);
    QoxCOptionTable_free(t);
}

TEST(Help, WrapCutsLongWordsAndStopsAtTheWidth)
{
    std::string word(100, 'w');
    // Starting at column 10 with width 78 leaves room for 68 characters; a word longer than that
    // is cut there, and the remaining 32 continue after a 10-space indent.
    char *text = QoxCHelp_wrap(word.c_str(), 10, 10, 78);
    EXPECT_EQ(std::string(68, 'w') + "\n" + std::string(10, ' ') + std::string(32, 'w'), text);
    QoxCMem_free(text);
    // Tab stops fall on multiples of 4 counted from column 0: "ab" ends at 2, so two spaces reach
    // 4.
    text = QoxCHelp_wrap("ab\tc", 0, 0, 78);
    EXPECT_STREQ("ab  c", text);
    QoxCMem_free(text);
    text = QoxCHelp_wrap("a\tb", 76, 0, 78); // a tab never passes the width
    EXPECT_STREQ("a \nb", text);
    QoxCMem_free(text);
    text = QoxCHelp_wrap("x y", 77, 4, 78); // no space written at the width
    EXPECT_STREQ("x\n    y", text);
    QoxCMem_free(text);
    text = QoxCHelp_wrap("abc", 78, 78, 78); // indent at the width: pieces of one
    EXPECT_EQ("\n" + std::string(78, ' ') + "a\n" + std::string(78, ' ') + "b\n" + std::string(78, ' ') + "c",
              std::string(text));
    QoxCMem_free(text);
}

} // namespace
