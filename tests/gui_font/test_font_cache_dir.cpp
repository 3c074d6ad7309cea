/* The glyph cache folder setting and the program's default folder. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "gui/font/qox_font.h"

namespace {

TEST(FontCacheDir, SetKeepsOrAppendsTheSeparatorAndRefusesBadPaths)
{
    // A path of exactly QOX_FONT_CACHE_DIR_MAX characters is the longest accepted and still gets a
    // separator appended, while the one-longer path below is refused and leaves the setting empty.
    const std::string longest(QOX_FONT_CACHE_DIR_MAX, 'x');
    // A trailing backslash is kept as it is, but a missing separator is added as '/', even after a
    // backslash-style path.
    struct {
        const char *in;
        std::string want;
    } const cases[] = {
        {"/tmp/glyphs", "/tmp/glyphs/"},
        {"/tmp/glyphs/", "/tmp/glyphs/"},
        {"C:\\cache\\", "C:\\cache\\"},
        {"C:\\cache", "C:\\cache/"},
        {"", ""},
        {nullptr, ""},
        {longest.c_str(), longest + "/"},
    };
    for (const auto &c : cases) {
        // Storing "/previous/" first means an empty result shows the new input cleared the setting
        // rather than never being stored.
        qox_font_set_cache_dir("/previous/");
        qox_font_set_cache_dir(c.in);
        // Streaming a null char pointer is undefined, so null is shown as "(null)".
        EXPECT_EQ(std::string(qox_font_get_cache_dir()), c.want) << (c.in ? c.in : "(null)");
    }
    const std::string too_long(QOX_FONT_CACHE_DIR_MAX + 1, 'x');
    qox_font_set_cache_dir("/previous/");
    qox_font_set_cache_dir(too_long.c_str());
    EXPECT_STREQ(qox_font_get_cache_dir(), "");
}

/* Sets or removes an environment variable, restoring it at scope end. */
class EnvVar {
public:
    // The old text is copied into old_ before put() runs, because setting the variable can
    // invalidate the pointer that getenv returned.
    EnvVar(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        put(value);
    }
    // Puts back the old value, or removes the variable if it did not exist before; copying is
    // deleted so one variable is never restored twice.
    ~EnvVar() { put(had_ ? old_.c_str() : nullptr); }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    void put(const char *value)
    {
#ifdef _WIN32
        // _putenv_s with an empty value removes the variable, so here null and "" both unset it.
        _putenv_s(name_, value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
#endif
    }
    // Only the pointer is kept, so the name must outlive the object; every caller passes a
    // literal.
    const char *name_;
    bool had_ = false;
    std::string old_;
};

bool is_dir(const std::string &path)
{
    struct stat st{};
    // A regular file at the path yields false.
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

void make_dir(const std::string &path)
{
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    // Any failure, such as the folder already existing, is ignored.
    mkdir(path.c_str(), 0755);
#endif
}

/* A fresh folder each run: left over from an earlier run, the folders the
 * tests expect to be made would already be there and prove nothing. */
std::string temp_root()
{
    const char *bin = std::getenv("QOX_TEST_BINARY_DIR");
    std::string root = std::string(bin != nullptr ? bin : ".") + "/gui_font_cache_root";
    std::error_code ignored;
    // Errors go into `ignored` instead of throwing, so a missing root is fine.
    std::filesystem::remove_all(root, ignored);
    make_dir(root);
    return root;
}

#ifdef _WIN32
TEST(FontCacheDir, DefaultFolderUnderLocalAppData)
{
    const std::string root = temp_root();
    char dir[1100];
    {
        EnvVar v("LOCALAPPDATA", root.c_str());
        ASSERT_TRUE(qox_font_default_cache_dir(dir, sizeof dir));
        EXPECT_EQ(std::string(dir), root + "\\Lumenwick\\riVuvoDerezo\\");
        ASSERT_TRUE(qox_font_use_default_cache_dir());
        EXPECT_STREQ(qox_font_get_cache_dir(), dir);
        EXPECT_TRUE(is_dir(root + "\\Lumenwick\\riVuvoDerezo"));
        // Ten characters cannot hold the path, so the call reports failure.
        EXPECT_FALSE(qox_font_default_cache_dir(dir, 10)); /* does not fit */
    }
    // With no LOCALAPPDATA there is no default, and the setting is left empty.
    EnvVar none("LOCALAPPDATA", nullptr);
    EXPECT_FALSE(qox_font_use_default_cache_dir());
    EXPECT_STREQ(qox_font_get_cache_dir(), "");
}
#else
TEST(FontCacheDir, DefaultFolderUnderTheXdgCacheOrHome)
{
    const std::string root = temp_root();
    char dir[1100];
    {
        EnvVar xdg("XDG_CACHE_HOME", root.c_str());
        ASSERT_TRUE(qox_font_default_cache_dir(dir, sizeof dir));
        EXPECT_EQ(std::string(dir), root + "/Lumenwick/riVuvoDerezo/");
        ASSERT_TRUE(qox_font_use_default_cache_dir());
        EXPECT_STREQ(qox_font_get_cache_dir(), dir);
        EXPECT_TRUE(is_dir(root + "/Lumenwick/riVuvoDerezo"));
        EXPECT_FALSE(qox_font_default_cache_dir(dir, 10)); /* does not fit */
    }
    {
        // An empty XDG_CACHE_HOME counts as unset, so the folder falls back to HOME/.cache.
        EnvVar xdg("XDG_CACHE_HOME", "");
        // Only home exists, so using the default must create .cache and both folders beneath it.
        make_dir(root + "/home");
        EnvVar home("HOME", (root + "/home").c_str());
        ASSERT_TRUE(qox_font_use_default_cache_dir()); /* makes .cache too */
        EXPECT_EQ(std::string(qox_font_get_cache_dir()), root + "/home/.cache/Lumenwick/riVuvoDerezo/");
        EXPECT_TRUE(is_dir(root + "/home/.cache/Lumenwick/riVuvoDerezo"));
    }
    EnvVar xdg("XDG_CACHE_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    // With neither variable set there is no default, and the setting ends up empty.
    EXPECT_FALSE(qox_font_use_default_cache_dir());
    EXPECT_STREQ(qox_font_get_cache_dir(), "");
}
#endif

} // namespace
