// Configuration store: typed reads, layers, scopes, enumeration, removal,
// reference expansion and the vault rule.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "config/qoxc_config_kind.h"
#include "foundation/qoxc_mem.h"

namespace {

// Owns one reference to a store and releases it at scope end. The conversion operator lets a Store
// be passed straight to the C functions.
struct Store {
    QoxCConfig *p;
    explicit Store(QoxCConfig *s) : p(s) {}
    ~Store() { QoxCConfig_release(p); }
    operator QoxCConfig *() const { return p; }
};

// Reads a key as a caller-owned string, frees it and returns a copy. A null result turns into
// "<null>" so absence can be compared as text, and the status is reported only if asked for.
std::string getText(QoxCConfig *s, const char *key, QoxCStatus *status = nullptr)
{
    char *text = nullptr;
    QoxCStatus st = QoxCConfig_getString(s, key, &text);
    if (status) *status = st;
    std::string out = text ? text : "<null>";
    QoxCMem_free(text);
    return out;
}

// Collects the names children() reports under a prefix into a set. The callback fails the test if
// the same name arrives twice, so the result also shows that names are deduplicated.
std::set<std::string> children(QoxCConfig *s, const char *prefix)
{
    std::set<std::string> names;
    EXPECT_EQ(0, QoxCConfig_children(
                     s, prefix, [](const char *name, void *user) {
                         auto *set = static_cast<std::set<std::string> *>(user);
                         // insert returns false in .second when the name is already in the set,
                         // which marks a second report of the same name.
                         EXPECT_TRUE(set->insert(name).second) << "reported twice: " << name;
                     },
                     &names));
    return names;
}

// Integer parsing accepts an optional sign and decimal digits filling the whole text, within int32
// range. Spaces on either side, hex, fractions and out-of-range values all give status 9.
TEST(Config, IntegerReads)
{
    Store s(QoxCConfig_newMemory());
    const struct {
        const char *text;
        QoxCStatus status;
        int32_t value;
    } cases[] = {
        {"5", 0, 5},           {"+5", 0, 5},           {"-17", 0, -17},
        {"2147483647", 0, INT32_MAX}, {"-2147483648", 0, INT32_MIN},
        {" 5", 9, 0},          {"5 ", 9, 0},           {"", 9, 0},
        {"2147483648", 9, 0},  {"-2147483649", 9, 0},  {"0x10", 9, 0},
        {"1.5", 9, 0},         {"abc", 9, 0},          {"99999999999999999999", 9, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, QoxCConfig_setString(s, "k", c.text));
        // 1234 is a sentinel: whenever a read fails, the output must keep this value.
        int32_t v = 1234;
        EXPECT_EQ(c.status, QoxCConfig_getInt(s, "k", &v)) << "'" << c.text << "'";
        EXPECT_EQ(c.status == 0 ? c.value : 1234, v) << "'" << c.text << "'";
    }
}

// Doubles accept leading spaces but not trailing ones, and reject an overflow such as 1e999.
// Booleans accept 1/0, on/off, yes/no and true/false in any letter case.
TEST(Config, DoubleAndBoolReads)
{
    Store s(QoxCConfig_newMemory());
    const struct {
        const char *text;
        QoxCStatus status;
        double value;
    } doubles[] = {{" 2.5", 0, 2.5}, {"-1e3", 0, -1000}, {"2.5 ", 9, 0}, {"", 9, 0}, {"1e999", 9, 0}, {"x", 9, 0}};
    for (const auto &c : doubles) {
        QoxCConfig_setString(s, "d", c.text);
        // -7 is a sentinel that a failed double read must leave in place.
        double v = -7;
        EXPECT_EQ(c.status, QoxCConfig_getDouble(s, "d", &v)) << "'" << c.text << "'";
        EXPECT_DOUBLE_EQ(c.status == 0 ? c.value : -7, v);
    }
    const struct {
        const char *text;
        QoxCStatus status;
        uint8_t value;
    } bools[] = {{"1", 0, 1},  {"ON", 0, 1},  {"Yes", 0, 1},  {"TRUE", 0, 1}, {"off", 0, 0},
                 {"No", 0, 0}, {"0", 0, 0},   {"false", 0, 0}, {"2", 9, 7},   {"", 9, 7}, {"yes ", 9, 7}};
    for (const auto &c : bools) {
        QoxCConfig_setString(s, "b", c.text);
        // 7 is a sentinel, and the failing rows expect it unchanged, as with the other typed
        // reads.
        uint8_t v = 7;
        EXPECT_EQ(c.status, QoxCConfig_getBool(s, "b", &v)) << "'" << c.text << "'";
        EXPECT_EQ(c.value, v) << "'" << c.text << "'";
    }
}

// The Or variants substitute the default only when the key is absent. A present but unparsable
// value still fails with 9 and leaves the output as it was.
TEST(Config, DefaultsReplaceOnlyAbsence)
{
    Store s(QoxCConfig_newMemory());
    int32_t i = 0;
    EXPECT_EQ(0, QoxCConfig_getIntOr(s, "absent", 42, &i));
    EXPECT_EQ(42, i);
    QoxCConfig_setString(s, "bad", "abc");
    i = 3;
    EXPECT_EQ(9, QoxCConfig_getIntOr(s, "bad", 42, &i));
    EXPECT_EQ(3, i);
    double d = 0;
    EXPECT_EQ(0, QoxCConfig_getDoubleOr(s, "absent", 0.5, &d));
    EXPECT_EQ(0.5, d);
    uint8_t b = 0;
    EXPECT_EQ(0, QoxCConfig_getBoolOr(s, "absent", 1, &b));
    EXPECT_EQ(1, b);
    EXPECT_EQ(9, QoxCConfig_getBoolOr(s, "bad", 0, &b));
    // Starts text at a non-null pointer value so the check below proves a null default is actually
    // written out.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(0, QoxCConfig_getStringOr(s, "absent", nullptr, &text));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(0, QoxCConfig_getStringOr(s, "absent", "dflt", &text));
    EXPECT_STREQ("dflt", text);
    QoxCMem_free(text);
    // Without the Or form, a missing key is a failure with status 10.
    EXPECT_EQ(10, QoxCConfig_getString(s, "absent", &text));
}

// The typed setters store text. The expected forms show six significant digits, exponent notation
// for 1e20, and the words true/false.
TEST(Config, TypedWritesFormat)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setInt(s, "i", -12);
    QoxCConfig_setDouble(s, "d", 1.0 / 3.0);
    QoxCConfig_setDouble(s, "big", 1e20);
    QoxCConfig_setBool(s, "b", 1);
    QoxCConfig_setBool(s, "n", 0);
    EXPECT_EQ("-12", getText(s, "i"));
    // 1/3 is stored rounded to 0.333333, so reading it back does not give the exact double.
    EXPECT_EQ("0.333333", getText(s, "d"));
    EXPECT_EQ("1e+20", getText(s, "big"));
    EXPECT_EQ("true", getText(s, "b"));
    EXPECT_EQ("false", getText(s, "n"));
    QoxCConfig_setString(s, "i", "replaced");
    EXPECT_EQ("replaced", getText(s, "i"));
}

// Null store, key, value or output pointers give status 8. has() answers false, and newScoped
// answers null.
TEST(Config, NullArgumentsAreRefused)
{
    Store s(QoxCConfig_newMemory());
    char *text = nullptr;
    int32_t i = 0;
    EXPECT_EQ(8, QoxCConfig_getString(nullptr, "k", &text));
    EXPECT_EQ(8, QoxCConfig_getString(s, nullptr, &text));
    EXPECT_EQ(8, QoxCConfig_getInt(s, "k", nullptr));
    EXPECT_EQ(8, QoxCConfig_setString(s, "k", nullptr));
    EXPECT_EQ(8, QoxCConfig_setInt(nullptr, "k", i));
    EXPECT_EQ(8, QoxCConfig_children(s, nullptr, [](const char *, void *) {}, nullptr));
    EXPECT_FALSE(QoxCConfig_has(nullptr, "k"));
    EXPECT_FALSE(QoxCConfig_has(s, nullptr));
    EXPECT_EQ(nullptr, QoxCConfig_newScoped(nullptr, "p"));
}

// Layers are searched in ascending priority number, so -100 answers before 0. Writes go to a layer
// added with the writable flag (the fourth argument).
TEST(Config, LayersAnswerInPriorityOrder)
{
    Store top(QoxCConfig_newLayered());
    QoxCConfig *writable = QoxCConfig_newMemory();
    QoxCConfig *readOnly = QoxCConfig_newMemory();
    QoxCConfig_setString(readOnly, "both", "from 0");
    QoxCConfig_setString(readOnly, "only0", "zero");
    QoxCConfig_setString(writable, "both", "from -100");
    // Added in the "wrong" order: the list sorts by priority.
    ASSERT_EQ(0, QoxCConfig_addLayer(top, readOnly, 0, 0, 0));
    ASSERT_EQ(0, QoxCConfig_addLayer(top, writable, -100, 1, 1));
    // With a last argument of 0 the store adopts the caller's reference. With 1, as for writable,
    // it takes another reference, which gives the count of 2 checked further down.
    EXPECT_EQ(1, QoxCRefCounted_count(readOnly)); // adopted, not shared
    EXPECT_EQ("from -100", getText(top, "both"));
    EXPECT_EQ("zero", getText(top, "only0"));
    // only0 exists only in the read-only layer, so the write creates it in the writable layer.
    // That entry then shadows the read-only one.
    EXPECT_EQ(0, QoxCConfig_setString(top, "only0", "written"));
    EXPECT_EQ("written", getText(writable, "only0"));
    EXPECT_EQ("zero", getText(readOnly, "only0"));
    EXPECT_EQ("written", getText(top, "only0"));
    // remove skips the read-only layer.
    EXPECT_EQ(0, QoxCConfig_remove(top, "only0"));
    EXPECT_EQ("zero", getText(top, "only0"));
    // The only remaining copy is in the read-only layer, which remove skips, so the key counts as
    // not found.
    EXPECT_EQ(10, QoxCConfig_remove(top, "only0"));
    // The caller's own reference to the writable layer still works.
    EXPECT_EQ(2, QoxCRefCounted_count(writable));
    QoxCConfig_release(writable);

    Store none(QoxCConfig_newLayered());
    QoxCConfig *ro = QoxCConfig_newMemory();
    QoxCConfig_addLayer(none, ro, 5, 0, 0);
    // A layered store with no writable layer refuses writes with 22, and so does one with no
    // layers at all.
    EXPECT_EQ(22, QoxCConfig_setString(none, "k", "v"));
    EXPECT_EQ(22, QoxCConfig_setString(Store(QoxCConfig_newLayered()), "k", "v"));
}

// Three layers share priority 7, all writable and adopted. Lookups, writes and removes all pick
// the earliest added among them.
TEST(Config, EqualPrioritiesKeepInsertionOrder)
{
    Store top(QoxCConfig_newLayered());
    const char *names[] = {"first", "second", "third"};
    QoxCConfig *layers[3];
    for (int i = 0; i < 3; ++i) {
        layers[i] = QoxCConfig_newMemory();
        QoxCConfig_setString(layers[i], "k", names[i]);
        QoxCConfig_addLayer(top, layers[i], 7, 1, 0);
    }
    EXPECT_EQ("first", getText(top, "k"));
    EXPECT_EQ(0, QoxCConfig_setString(top, "new", "x")); // goes to the first writable one
    EXPECT_TRUE(QoxCConfig_has(layers[0], "new"));
    EXPECT_FALSE(QoxCConfig_has(layers[1], "new"));
    EXPECT_FALSE(QoxCConfig_has(layers[2], "new"));
    // remove affects only the first layer holding the key, so the second layer's value surfaces.
    EXPECT_EQ(0, QoxCConfig_remove(top, "k"));
    EXPECT_EQ("second", getText(top, "k"));
}

// replaceLayer puts the new store in the old one's slot, keeping its priority and read-only
// status, and the old store is released.
TEST(Config, ReplaceLayerKeepsPlace)
{
    Store top(QoxCConfig_newLayered());
    QoxCConfig *a = QoxCConfig_newMemory();
    QoxCConfig *b = QoxCConfig_newMemory();
    QoxCConfig *c = QoxCConfig_newMemory();
    QoxCConfig_setString(a, "k", "a");
    QoxCConfig_setString(b, "k", "b");
    QoxCConfig_setString(c, "k", "c");
    QoxCConfig_addLayer(top, a, 1, 0, 0);
    QoxCConfig_addLayer(top, b, 2, 1, 0);
    EXPECT_EQ("a", getText(top, "k"));
    EXPECT_EQ(0, QoxCConfig_replaceLayer(top, a, c, 0)); // a released, c adopted
    EXPECT_EQ("c", getText(top, "k"));
    EXPECT_EQ(0, QoxCConfig_setString(top, "w", "v")); // c took a's read-only place
    EXPECT_FALSE(QoxCConfig_has(c, "w"));
    EXPECT_EQ("v", getText(b, "w"));
    QoxCConfig *stranger = QoxCConfig_newMemory();
    // A store that is not a layer gives 10 and nothing changes, so the caller still owns its
    // reference and releases it.
    EXPECT_EQ(10, QoxCConfig_replaceLayer(top, stranger, stranger, 1));
    QoxCConfig_release(stranger);
    // Adding a store as a layer of itself is rejected as a bad argument.
    EXPECT_EQ(8, QoxCConfig_addLayer(top, top, 0, 1, 1)); // a store cannot contain itself
}

// Each scoped view prefixes keys with its prefix and a dot before passing them to its parent, so
// nested views build "a.b.c".
TEST(Config, ScopedViewsJoinPrefixes)
{
    Store base(QoxCConfig_newMemory());
    Store a(QoxCConfig_newScoped(base, "a"));
    Store ab(QoxCConfig_newScoped(a, "b"));
    ASSERT_EQ(0, QoxCConfig_setString(ab, "c", "deep"));
    EXPECT_EQ("deep", getText(base, "a.b.c"));
    EXPECT_EQ("deep", getText(a, "b.c"));
    EXPECT_EQ("deep", getText(ab, "c"));
    QoxCConfig_setString(base, "a.b", "self");
    EXPECT_EQ("self", getText(ab, "")); // the empty key means the prefix itself
    // An empty prefix adds nothing, so keys pass through unchanged.
    Store empty(QoxCConfig_newScoped(base, ""));
    EXPECT_EQ("deep", getText(empty, "a.b.c"));
    EXPECT_EQ(0, QoxCConfig_remove(ab, "c"));
    EXPECT_FALSE(QoxCConfig_has(base, "a.b.c"));
    EXPECT_EQ(10, QoxCConfig_remove(ab, "c"));
    // The view holds its parent: releasing the caller's reference keeps it alive.
    QoxCConfig *parent = QoxCConfig_newMemory();
    // The view keeps its own reference to the parent, so the parent survives the caller's release
    // until the view is released.
    QoxCConfig *view = QoxCConfig_newScoped(parent, "p");
    QoxCConfig_release(parent);
    EXPECT_EQ(0, QoxCConfig_setString(view, "k", "v"));
    EXPECT_EQ("v", getText(view, "k"));
    QoxCConfig_release(view);
}

// A kind without removal: get/set over one fixed slot.
struct OneSlot {
    // The header comes first so that the QoxCConfig pointer handed to the ops can be cast back to
    // the whole OneSlot.
    QoxCConfig header;
    char value[32];
};

// get reports 1 and points out at the slot's own buffer when the key is "slot", and 0 otherwise.
// With null enumerate and remove, those operations are unsupported for this kind.
const QoxCConfigOps kOneSlotOps = {
    .get = [](QoxCConfig *s, const char *key, const char **out) {
        if (strcmp(key, "slot") != 0) return 0;
        *out = reinterpret_cast<OneSlot *>(s)->value;
        return 1;
    },
    .set = [](QoxCConfig *, const char *, const char *) -> QoxCStatus { return QOXC_STATUS_NOT_SUPPORTED; },
    .enumerate = nullptr,
    .remove = nullptr,
};

QoxCConfig *newOneSlot(const char *value)
{
    // calloc zeroes the block, and strncpy copies at most 31 bytes, so the value always ends in a
    // NUL.
    OneSlot *s = static_cast<OneSlot *>(QoxCMem_calloc(1, sizeof(OneSlot)));
    QoxCConfig_initHeader(&s->header, &kOneSlotOps,
                          [](void *o) { QoxCConfig_freeHeader(static_cast<QoxCConfig *>(o)); });
    strncpy(s->value, value, sizeof s->value - 1);
    return &s->header;
}

// A kind with no remove op refuses removal with 22, directly or through a view. A layered store
// instead skips such a layer and reports not found.
TEST(Config, KindsWithoutRemoval)
{
    Store slot(newOneSlot("v"));
    EXPECT_EQ("v", getText(slot, "slot"));
    EXPECT_EQ(22, QoxCConfig_remove(slot, "slot"));
    Store view(QoxCConfig_newScoped(slot, ""));
    EXPECT_EQ(22, QoxCConfig_remove(view, "slot"));
    Store top(QoxCConfig_newLayered());
    // slot is added as a writable layer with its own extra reference, since the Store above also
    // releases it.
    QoxCConfig_addLayer(top, slot, 0, 1, 1);
    EXPECT_EQ(10, QoxCConfig_remove(top, "slot")); // skipped: no removal
    // The write reaches the only writable layer, whose set refuses it, and that refusal is
    // returned.
    EXPECT_EQ(22, QoxCConfig_setString(top, "slot", "x"));
    EXPECT_EQ(22, QoxCConfig_children(slot, "", [](const char *, void *) {}, nullptr));
}

// children() merges all layers and reports each distinct non-empty component directly below the
// prefix once. Keys equal to the prefix and empty components such as in "application." or "a..b"
// are not reported.
TEST(Config, ChildrenAreDistinctNamesOneLevelDown)
{
    Store top(QoxCConfig_newLayered());
    QoxCConfig *l1 = QoxCConfig_newMemory();
    QoxCConfig *l2 = QoxCConfig_newMemory();
    for (const char *k : {"application.path", "application.name", "application", "imager.image", "x"})
        QoxCConfig_setString(l1, k, "1");
    // a component of 128 bytes and more is handed out whole too
    const std::string longName(128, 'n'), longerName(300, 'm');
    // These keys test overlap with l1 ("application.name" below "application.name.deep"), a
    // trailing dot, an empty middle component and components of 128 and 300 bytes.
    for (const std::string &k : {std::string("application.name.deep"), std::string("application."),
                                 std::string("imager.asIs"), std::string("a..b"), "long." + longName,
                                 "long." + longerName + ".x"})
        QoxCConfig_setString(l2, k.c_str(), "1");
    QoxCConfig_addLayer(top, l1, 0, 1, 0);
    QoxCConfig_addLayer(top, l2, 1, 0, 0);
    EXPECT_EQ((std::set<std::string>{"application", "imager", "x", "a", "long"}), children(top, ""));
    EXPECT_EQ((std::set<std::string>{longName, longerName}), children(top, "long"));
    EXPECT_EQ((std::set<std::string>{"path", "name"}), children(top, "application"));
    EXPECT_EQ((std::set<std::string>{"image", "asIs"}), children(top, "imager"));
    // The only key under "a" is "a..b", whose next component is empty, so "a" has no children even
    // though it appears at the top level.
    EXPECT_EQ((std::set<std::string>{}), children(top, "a"));
    EXPECT_EQ((std::set<std::string>{}), children(top, "nothing"));
    Store view(QoxCConfig_newScoped(top, "application"));
    EXPECT_EQ((std::set<std::string>{"path", "name"}), children(view, ""));
    EXPECT_EQ((std::set<std::string>{"deep"}), children(view, "name"));
}

// A ${name} reference is replaced by that key's value, expanded again in turn, as in file pointing
// to dir. Unknown, unterminated or empty references stay as written, while a self-reference fails
// with 9 and no output.
TEST(Config, ExpansionOfReferences)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setString(s, "dir", "/tmp");
    QoxCConfig_setString(s, "file", "${dir}/a.img");
    QoxCConfig_setString(s, "self", "${self}");
    QoxCConfig_setString(s, "secret", "vault://token");
    const struct {
        const char *text;
        QoxCStatus status;
        const char *result;
    } cases[] = {
        {"${file}", 0, "/tmp/a.img"},
        {"[${dir}][${dir}]", 0, "[/tmp][/tmp]"},
        {"${missing}/y", 0, "${missing}/y"},
        {"${", 0, "${"},
        {"a${dir", 0, "a${dir"},
        {"${}", 0, "${}"},
        {"", 0, ""},
        {"no refs", 0, "no refs"},
        {"${secret}", 0, "${secret}"}, // 58 on read: copied unchanged
        {"${self}", 9, nullptr},
        {"ok ${dir} then ${self}", 9, nullptr},
    };
    // On failure out must stay null, and on success it is freed with QoxCMem_free.
    for (const auto &c : cases) {
        char *out = nullptr;
        EXPECT_EQ(c.status, QoxCConfig_expand(s, c.text, &out)) << c.text;
        if (c.result) EXPECT_STREQ(c.result, out) << c.text;
        else EXPECT_EQ(nullptr, out) << c.text;
        QoxCMem_free(out);
    }
}

// The chain k1 through k9 is nine references deep and ends at "end". Redirecting k9 to k10 makes
// ten, one more than expansion allows.
TEST(Config, AtMostNineNestedReferencesResolve)
{
    Store s(QoxCConfig_newMemory());
    for (int i = 1; i <= 10; ++i) {
        std::string key = "k" + std::to_string(i);
        // For i of 9 and 10 the value is "end", so k10 already exists when k9 is later pointed at
        // it.
        std::string value = i < 9 ? "${k" + std::to_string(i + 1) + "}" : "end";
        QoxCConfig_setString(s, key.c_str(), value.c_str());
    }
    char *out = nullptr;
    ASSERT_EQ(0, QoxCConfig_expand(s, "${k1}", &out)); // k1 .. k9: nine references
    EXPECT_STREQ("end", out);
    QoxCMem_free(out);
    out = nullptr;
    QoxCConfig_setString(s, "k9", "${k10}"); // one more
    EXPECT_EQ(9, QoxCConfig_expand(s, "${k1}", &out));
    EXPECT_EQ(nullptr, out);
}

TEST(Config, VaultReferenceWithoutVault)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setString(s, "pw", "vault://db-password");
    QoxCConfig_setString(s, "n", "vault://42");
    ASSERT_EQ(nullptr, QoxCConfig_getVault());
    char *text = nullptr;
    EXPECT_EQ(58, QoxCConfig_getString(s, "pw", &text));
    EXPECT_EQ(nullptr, text);
    int32_t i = 5;
    // The key is present, so the default 1 is not used, and the failed resolution leaves i at 5.
    EXPECT_EQ(58, QoxCConfig_getIntOr(s, "n", 1, &i));
    EXPECT_EQ(5, i);
    EXPECT_TRUE(QoxCConfig_has(s, "pw")); // has() does not resolve
    // "vault:/" is an ordinary value.
    QoxCConfig_setString(s, "plain", "vault:/x");
    EXPECT_EQ("vault:/x", getText(s, "plain"));
}

// Test reader: "missing" reports no entry, "huge" claims one byte more than the buffer holds, and
// any other name yields "secret-of-" plus the name.
QoxCStatus fakeVaultRead(QoxCVault *, const char *name, unsigned char *out, size_t capacity, size_t *len)
{
    if (strcmp(name, "missing") == 0) return QOXC_STATUS_VAULT_NO_ENTRY;
    if (strcmp(name, "huge") == 0) {
        *len = capacity + 1;
        return 0;
    }
    std::string secret = std::string("secret-of-") + name;
    memcpy(out, secret.data(), secret.size());
    *len = secret.size();
    return 0;
}

// Resolving needs both a vault handle and a reader. Each reader outcome maps to its own status,
// and on failure the output text stays null.
TEST(Config, VaultReferenceThroughARegisteredVault)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setString(s, "a", "vault://db");
    QoxCConfig_setString(s, "b", "vault://missing");
    QoxCConfig_setString(s, "c", "vault://huge");
    int token = 0;
    // The vault pointer is only an opaque non-null handle here, and no shown reader dereferences
    // it.
    QoxCConfig_setVault(reinterpret_cast<QoxCVault *>(&token));
    char *text = nullptr;
    EXPECT_EQ(58, QoxCConfig_getString(s, "a", &text)); // a vault without its reader
    QoxCConfig_setVaultReader(fakeVaultRead);
    EXPECT_EQ("secret-of-db", getText(s, "a"));
    EXPECT_EQ(44, QoxCConfig_getString(s, "b", &text));
    // The reader's length exceeds the capacity it was given, so the read fails with 3 instead of
    // using the bytes.
    EXPECT_EQ(3, QoxCConfig_getString(s, "c", &text));
    EXPECT_EQ(nullptr, text);
    QoxCConfig_setVault(nullptr);
    QoxCConfig_setVaultReader(nullptr);
}

// Every block the library releases while it reads, parses and expands
// vault values is looked at just before it goes back: none may still hold
// the secret.
std::string g_watched;
// Counts released blocks that still contained g_watched. It is reset before each case.
int g_unwiped = 0;

// Returns the allocator's usable size, which can exceed the requested size. Checking the slack as
// well catches secret bytes left anywhere in the block.
size_t usableSize(const void *block)
{
#ifdef _WIN32
    return _msize(const_cast<void *>(block));
#else
    return malloc_usable_size(const_cast<void *>(block));
#endif
}

// Installed as the free observer, it counts a block as unwiped if the watched secret appears
// anywhere in its bytes just before release.
void watchRelease(const void *block)
{
    const char *bytes = static_cast<const char *>(block);
    std::string_view seen(bytes, usableSize(block));
    if (seen.find(g_watched) != std::string_view::npos) ++g_unwiped;
}

// Returns one fixed secret for "pin" and another for any other name, and ignores the capacity
// argument.
QoxCStatus numberVaultRead(QoxCVault *, const char *name, unsigned char *out, size_t, size_t *len)
{
    const char *secret = strcmp(name, "pin") == 0 ? "73194628" : "correct-horse-battery";
    *len = strlen(secret);
    memcpy(out, secret, *len);
    return 0;
}

// Each case reads vault values with the free observer on and expects no released block to still
// hold the secret. The string is only the watched text and is not decoded.
TEST(Config, ResolvedSecretsAreWipedBeforeTheirMemoryGoesBack)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setString(s, "pin", "vault://pin");
    QoxCConfig_setString(s, "pw", "vault://pw");
    QoxCConfig_setString(s, "nested", "${pw}");
    int token = 0;
    QoxCConfig_setVault(reinterpret_cast<QoxCVault *>(&token));
    QoxCConfig_setVaultReader(numberVaultRead);
    const struct {
        const char *secret;
        std::function<void()> read;
    } cases[] = {
        {"73194628", [&] { int32_t v = 0; EXPECT_EQ(0, QoxCConfig_getInt(s, "pin", &v)); EXPECT_EQ(73194628, v); }},
        {"73194628", [&] { uint8_t b = 0; EXPECT_EQ(9, QoxCConfig_getBool(s, "pin", &b)); }},
        // the output grows past its first block after the first secret
        {"correct-horse-battery", [&] {
             char *out = nullptr;
             ASSERT_EQ(0, QoxCConfig_expand(s, "${pw}${nested}", &out));
             // The observer is detached before the caller releases out, so only the library's own
             // releases are checked, not this legitimately secret-holding result.
             QoxCMem_setFreeObserver(nullptr);
             EXPECT_STREQ("correct-horse-batterycorrect-horse-battery", out);
             QoxCMem_freeSecret(out, strlen(out));
         }},
        // a failure part-way releases a partial output holding the secret
        {"correct-horse-battery", [&] {
             char *out = nullptr;
             QoxCConfig_setString(s, "loop", "${loop}");
             // ${pw} is expanded into the partial output before ${loop} fails with 9. That partial
             // output holding the secret is released and must be wiped first.
             EXPECT_EQ(9, QoxCConfig_expand(s, "${pw} ${loop}", &out));
             EXPECT_EQ(nullptr, out);
         }},
    };
    // The observer is active only while each case runs, and SCOPED_TRACE labels any failure with
    // its secret.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.secret);
        g_watched = c.secret;
        g_unwiped = 0;
        QoxCMem_setFreeObserver(watchRelease);
        c.read();
        QoxCMem_setFreeObserver(nullptr);
        EXPECT_EQ(0, g_unwiped);
    }
    QoxCConfig_setVault(nullptr);
    QoxCConfig_setVaultReader(nullptr);
}

// For each failure point in the first k allocations, setString either succeeds fully or returns 2
// with the old value still readable.
TEST(Config, OutOfMemoryKeepsTheOldValue)
{
    Store s(QoxCConfig_newMemory());
    QoxCConfig_setString(s, "k", "old");
    // After a success the value is set back to "old", so every k starts from the same state.
    for (unsigned long k = 1; k <= 4; ++k) {
        QoxCMem_failAfter(k);
        QoxCStatus st = QoxCConfig_setString(s, "k", "new");
        QoxCMem_failAfter(0);
        std::string now = getText(s, "k");
        if (st == 0) {
            EXPECT_EQ("new", now);
            QoxCConfig_setString(s, "k", "old");
        } else {
            EXPECT_EQ(2, st);
            EXPECT_EQ("old", now);
        }
    }
    // Fails allocation k during construction of a layered store and a view over it. A failed
    // constructor yields null, and release is called either way.
    for (unsigned long k = 1; k <= 8; ++k) { // constructors report failure only as null
        QoxCMem_failAfter(k);
        QoxCConfig *m = QoxCConfig_newLayered();
        QoxCConfig *v = m ? QoxCConfig_newScoped(m, "p") : nullptr;
        QoxCMem_failAfter(0);
        QoxCConfig_release(v);
        QoxCConfig_release(m);
    }
}

} // namespace
