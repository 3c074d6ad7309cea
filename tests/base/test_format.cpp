// Tests of the library's printf-style formatter.
//
// On the GNU C library the formatter is compared with snprintf over a
// generated table of formats and values (glibc is the oracle: it prints
// exact, correctly rounded digits). Elsewhere (Windows under Wine, whose C
// library differs in corner cases) a table of known answers taken from glibc
// is checked instead; that table runs on Linux too.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

namespace {

// Formats with our formatter into a large buffer, returning the text; the
// return value must match the text's length.
template <typename... Args>
std::string ours(const char *format, Args... args)
{
    // The buffer is 70000 bytes so it can hold the longest texts these tests ask for, such as
    // "%.1100f" of DBL_MAX (309 integer digits plus 1100 decimals). The 'Z' filler is never a NUL,
    // so the only NUL strlen can find is one the formatter wrote.
    std::vector<char> buffer(70000, 'Z');
    int length = QoxCString_format(buffer.data(), buffer.size(), format, args...);
    EXPECT_GE(length, 0) << format;
    EXPECT_LT(static_cast<size_t>(length), buffer.size()) << format;
    // strlen equal to the returned length shows that the terminator sits right after the text and
    // that no NUL was written inside it.
    EXPECT_EQ(strlen(buffer.data()), static_cast<size_t>(length)) << format;
    return std::string(buffer.data());
}

// ---- Known answers (from glibc), valid on every platform -------------------

enum class Arg { DOUBLE, LDOUBLE, INT, UINT, LLONG, ULLONG, TEXT, POINTER };

// One argument of any of the kinds above.
struct Value {
    // Each constructor fills only the member that matches its argument's type and leaves the rest
    // zero. formatKnown reads back only the member named by Known::kind, so a table row's literal
    // must agree with its kind: 'x' goes through Value(char) into i and is read back as INT.
    double d = 0;
    long double ld = 0;
    long long i = 0;
    unsigned long long u = 0;
    const char *text = nullptr;
    void *pointer = nullptr;
    Value(double v) : d(v) {}
    Value(long double v) : ld(v) {}
    Value(int v) : i(v) {}
    Value(char v) : i(v) {}
    Value(unsigned v) : u(v) {}
    Value(long long v) : i(v) {}
    Value(unsigned long long v) : u(v) {}
    Value(const char *v) : text(v) {}
    Value(void *v) : pointer(v) {}
};

// A format, its one argument and the text glibc writes for it.
struct Known {
    // Chooses both the Value member that is read and the C type that is pushed through the
    // variadic call, so the conversion reads exactly what was passed.
    Arg kind;
    const char *format;
    const char *expected;
    Value value;
};

// INT and UINT rows are narrowed back to int and unsigned. Passing the 64-bit members directly
// would hand %d or %x a long long, which is not the type those conversions read.
std::string formatKnown(const Known &k)
{
    switch (k.kind) {
    case Arg::DOUBLE: return ours(k.format, k.value.d);
    case Arg::LDOUBLE: return ours(k.format, k.value.ld);
    case Arg::INT: return ours(k.format, static_cast<int>(k.value.i));
    case Arg::UINT: return ours(k.format, static_cast<unsigned>(k.value.u));
    case Arg::LLONG: return ours(k.format, k.value.i);
    case Arg::ULLONG: return ours(k.format, k.value.u);
    case Arg::TEXT: return ours(k.format, k.value.text);
    case Arg::POINTER: return ours(k.format, k.value.pointer);
    }
    // Not reached for any listed Arg value; it only gives the function a return on every path.
    return {};
}

// Worked cases in this table: 0.125 is exact in binary, so "%.2f" is a true tie and rounds to the
// even "0.12", while 0.375 goes up to "0.38". 1e23 prints as 99999999999999991611392 because that
// is the double nearest to it. "%hhd" of 300 gives 44 (300 - 256), and "%hu" of 70000 gives 4464
// (70000 - 65536).
const Known kKnown[] = {
    {Arg::DOUBLE, "%f", "1.500000", 1.5},
    {Arg::DOUBLE, "%.0f", "0", 0.5},
    {Arg::DOUBLE, "%.0f", "2", 1.5},
    {Arg::DOUBLE, "%.0f", "2", 2.5},
    {Arg::DOUBLE, "%.2f", "0.12", 0.125},
    {Arg::DOUBLE, "%.2f", "0.38", 0.375},
    {Arg::DOUBLE, "%.1f", "0.2", 0.25},
    {Arg::DOUBLE, "%.3f", "2.001", 2.0005},
    {Arg::DOUBLE, "%e", "0.000000e+00", 0.0},
    {Arg::DOUBLE, "%e", "1.234568e+05", 123456.789},
    {Arg::DOUBLE, "%.0e", "2e+00", 2.5},
    {Arg::DOUBLE, "%.3e", "1.000e-09", 9.9995e-10},
    {Arg::DOUBLE, "%E", "1.000000E-300", 1e-300},
    {Arg::DOUBLE, "%g", "100000", 100000.0},
    {Arg::DOUBLE, "%g", "1e+06", 1000000.0},
    {Arg::DOUBLE, "%g", "0.0001", 0.0001},
    {Arg::DOUBLE, "%g", "1e-05", 0.00001},
    {Arg::DOUBLE, "%#g", "1.00000", 1.0},
    {Arg::DOUBLE, "%.3g", "1.23e+03", 1234.5},
    {Arg::DOUBLE, "%G", "1E-10", 1e-10},
    {Arg::DOUBLE, "%.17g", "0.10000000000000001", 0.1},
    {Arg::DOUBLE, "%.20f", "0.10000000000000000555", 0.1},
    {Arg::DOUBLE, "%.0f", "10000000000000000000000", 1e22},
    {Arg::DOUBLE, "%.0f", "99999999999999991611392", 1e23},
    {Arg::DOUBLE, "%f", "100000000000000001097906362944045541740492309677311846336810682903157585404911491537163328978494688899061249669721172515611590283743140088328307009198146046031271664502933027185697489699588559043338384466165001178426897626212945177628091195786707458122783970171784415105291802893207873272974885715430223118336.000000", 1e308},
    {Arg::DOUBLE, "%.3e", "4.941e-324", 4.9406564584124654e-324},
    {Arg::DOUBLE, "%.30e", "2.225073858507201383090232717332e-308", 2.2250738585072014e-308},
    {Arg::DOUBLE, "%a", "0x1p+0", 1.0},
    {Arg::DOUBLE, "%a", "0x1.999999999999ap-4", 0.1},
    {Arg::DOUBLE, "%.0a", "0x2p+0", 1.5},
    {Arg::DOUBLE, "%.1a", "0x2.0p+0", 1.96875},
    {Arg::DOUBLE, "%A", "-0X1.FFP+7", -255.5},
    {Arg::DOUBLE, "%a", "0x0.0000000000001p-1022", 4.9406564584124654e-324},
    {Arg::DOUBLE, "%+.2f", "+3.14", 3.14159},
    {Arg::DOUBLE, "% .2f", " 3.14", 3.14159},
    {Arg::DOUBLE, "%010.2f", "-000003.14", -3.14159},
    {Arg::DOUBLE, "%-10.1e|", "3.1e+01   |", 31.4159},
    {Arg::DOUBLE, "%#.0f", "3.", 3.0},
    {Arg::DOUBLE, "%#.0e", "3.e+00", 3.0},
    {Arg::UINT, "%#x", "0", 0u},
    {Arg::UINT, "%#x", "0xff", 255u},
    {Arg::UINT, "%#o", "010", 8u},
    {Arg::UINT, "%#.0o", "0", 0u},
    {Arg::INT, "%.0d", "", 0},
    {Arg::INT, "%+05d", "+0042", 42},
    {Arg::INT, "%-6d|", "-42   |", -42},
    {Arg::INT, "% d", " 7", 7},
    {Arg::INT, "%08.3d", "    -007", -7},
    {Arg::UINT, "%X", "BEEF", 0xBEEFu},
    {Arg::INT, "%hhd", "44", 300},
    {Arg::UINT, "%hu", "4464", 70000u},
    {Arg::LLONG, "%lld", "-9223372036854775808", -9223372036854775807LL - 1},
    {Arg::ULLONG, "%llu", "18446744073709551615", 18446744073709551615ULL},
    {Arg::TEXT, "%s", "text", "text"},
    {Arg::TEXT, "%.2s", "te", "text"},
    {Arg::TEXT, "%8s", "    text", "text"},
    {Arg::TEXT, "%-8s|", "text    |", "text"},
    {Arg::INT, "%c", "x", 'x'},
    {Arg::INT, "%3c", "  y", 'y'},
    {Arg::POINTER, "%p", "(nil)", (void*)0},
    {Arg::POINTER, "%p", "0x1234", (void*)0x1234},
    {Arg::POINTER, "%12p", "        0xff", (void*)0xff},
    {Arg::DOUBLE, "%f", "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000", DBL_MAX},
    {Arg::DOUBLE, "%.10g", "2.225073859e-308", DBL_MIN},
    {Arg::LDOUBLE, "%La", "0x8p-3", 1.0L},
    {Arg::LDOUBLE, "%.3La", "0xc.910p-2", 3.14159L},
    {Arg::LDOUBLE, "%.25Lf", "0.1000000000000000000013553", 0.1L},
    {Arg::LDOUBLE, "%Le", "1.000000e+4000", 1e4000L},
    {Arg::LDOUBLE, "%Lg", "1e-4940", 1e-4940L},
};

TEST(FormatKnownAnswers, MatchTheGnuCLibrary)
{
    // Each row is formatted on its own, and the format is streamed into the failure message so
    // that a mismatch names its row.
    for (const Known &k : kKnown)
        EXPECT_EQ(formatKnown(k), k.expected) << "format " << k.format;
}

// 999999.5 rounded to 6 significant digits carries to 1000000. Its exponent 6 is not below the
// precision 6, so the e-form is used, and '#' keeps the 5 zeros after the point.
TEST(FormatKnownAnswers, HashGKeepsItsZerosAfterACarry)
{
    // C keeps the trailing zeros under '#'; glibc loses them in this case.
    EXPECT_EQ(ours("%#g|%#.3G|%#g", 999999.5, 999.5, 9999995.0), "1.00000e+06|1.00E+03|1.00000e+07");
}

TEST(FormatKnownAnswers, NonFiniteNumbersAndNullTexts)
{
    const double inf = INFINITY, nan_value = NAN;
    EXPECT_EQ(ours("%f|%F|%e|%E|%g|%G|%a|%A", inf, inf, inf, inf, inf, inf, inf, inf),
              "inf|INF|inf|INF|inf|INF|inf|INF");
    EXPECT_EQ(ours("%f|%F|%g|%A", nan_value, nan_value, nan_value, nan_value), "nan|NAN|nan|NAN");
    // Sign and space flags still apply to infinities, but the 0 flag pads with spaces: "%08f" of
    // inf gives five spaces then "inf".
    EXPECT_EQ(ours("%f|%+f|% f|%8f|%-8f|%08f", -inf, inf, inf, -inf, inf, inf),
              "-inf|+inf| inf|    -inf|inf     |     inf");
    // The sign of a NaN is printed from its sign bit, so -NAN gives "-nan" and '+' adds "+" to a
    // positive NaN.
    EXPECT_EQ(ours("%f|%+F", -nan_value, copysign(nan_value, 1.0)), "-nan|+NAN");
    EXPECT_EQ(ours("%Lf|%LE", -static_cast<long double>(inf), static_cast<long double>(nan_value)), "-inf|NAN");
    const char *volatile none = nullptr; // hidden from the compiler's null-%s warning
    // A null %s prints "(null)" only when the precision leaves room for all six characters; with
    // "%.5s" and "%.0s" nothing is printed, not a cut "(null".
    EXPECT_EQ(ours("[%s][%8s][%-8s][%.6s][%.5s][%.0s]", none, none, none, none, none, none),
              "[(null)][  (null)][(null)  ][(null)][][]");
}

TEST(FormatKnownAnswers, StarsCountsAndMalformedFormats)
{
    // A negative width from '*' means left-justify, so -5 gives "42   ". A negative precision
    // counts as absent, so -1 gives the default 6 decimals, "3.141590".
    EXPECT_EQ(ours("[%*d][%-*d][%*d][%.*f][%.*f][%*.*s]", 5, 42, 5, 42, -5, 42, 2, 3.14159, -1, 3.14159, 6, 2, "abc"),
              "[   42][42   ][42   ][3.14][3.141590][    ab]");
    int count = -1;
    signed char small = -1;
    long long wide = -1;
    // %n stores the count written so far: "abc" makes 3, "%5d" adds 5 for 8 at %hhn, and "|" makes
    // 9 at %lln. Each store goes through the pointer type its length modifier names.
    EXPECT_EQ(ours("abc%n%5d%hhn|%lln", &count, 7, &small, &wide), "abc    7|");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(small, 8);
    EXPECT_EQ(wide, 9);
    EXPECT_EQ(ours("100%% %c%c", 'o', 'k'), "100% ok");
}

// Deliberately broken formats, kept away from the compiler's format checks.
int formatRuntime(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The format reaches the formatter as a runtime value, so the compiler's format checks cannot
    // reject the deliberately broken formats the tests hand in.
    int length = QoxCString_formatV(buffer, size, format, args);
    va_end(args);
    return length;
}

TEST(FormatKnownAnswers, MalformedFormatsGiveMinusOne)
{
    char buffer[16] = "unchanged";
    const char *truncated = "ab%";
    const char *unknown = "x%yz";
    const char *too_wide = "%99999999999d";
    // A lone '%' at the end, an unknown conversion letter, a width too large for an int and a null
    // format all return -1.
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, truncated), -1);
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, unknown), -1);
    // After the failure on "%y", the text before the fault is left in the buffer and terminated.
    EXPECT_STREQ(buffer, "x"); // what came before the fault, terminated
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, too_wide, 1), -1);
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, nullptr), -1);
    // Even with a null format the buffer is terminated, so the earlier "x" is gone.
    EXPECT_EQ(buffer[0], '\0');
}

TEST(FormatKnownAnswers, WideCharactersAreWrittenAsUtf8)
{
    const wchar_t text[] = {L'a', 0xE9, 0x20AC, 0};
    // Precision and width count output bytes, and a character that does not fit whole is dropped.
    // 'a' takes one byte and U+00E9 two, so "%.3ls" stops before the three bytes of U+20AC. "%6ls"
    // gets no padding because the whole text is already 6 bytes.
    EXPECT_EQ(ours("%ls|%.3ls|%6ls|%lc", text, text, text, static_cast<wint_t>(0xE9)),
              "a\xC3\xA9\xE2\x82\xAC|a\xC3\xA9|a\xC3\xA9\xE2\x82\xAC|\xC3\xA9");
    // A lone surrogate is no character: it becomes the replacement character.
    EXPECT_EQ(ours("[%lc][%lc]", static_cast<wint_t>(0xD800), static_cast<wint_t>(0xDFFF)),
              "[\xEF\xBF\xBD][\xEF\xBF\xBD]");
}

// ---- Cutting and termination -----------------------------------------------

TEST(FormatCut, EverySizeKeepsAPrefixAndTerminates)
{
    // The cases are, in order: text before a number, padding on both conversions, and an empty
    // text followed by "%.0f" of 0.25, which prints "0".
    const char *const formats[] = {"hello, %s: %.3f!", "%-12s|%20.10e|", "%s%.0f"};
    const char *const texts[] = {"world", "left", ""};
    const double numbers[] = {2.0 / 3.0, -1.25e-7, 0.25};
    for (int c = 0; c < 3; c++) {
        char whole[256];
        int full = formatRuntime(whole, sizeof whole, formats[c], texts[c], numbers[c]);
        ASSERT_GT(full, 0);
        // Sizes run from 0 to two past the full length, so every cut point is tried and also sizes
        // with room to spare.
        for (size_t size = 0; size <= static_cast<size_t>(full) + 2; size++) {
            char buffer[300];
            memset(buffer, 'Z', sizeof buffer);
            int length = formatRuntime(buffer, size, formats[c], texts[c], numbers[c]);
            // However small the buffer, the return value stays the length the whole text would
            // have.
            EXPECT_EQ(length, full) << formats[c] << " size " << size;
            if (size == 0) {
                // With size 0 nothing may be written, not even a terminator.
                EXPECT_EQ(buffer[0], 'Z');
                continue;
            }
            // kept is min(size - 1, full). For "hello, world: 0.667!" (20 characters), size 5
            // keeps "hell" plus the NUL, and size 22 keeps all 20.
            size_t kept = size - 1 < static_cast<size_t>(full) ? size - 1 : static_cast<size_t>(full);
            EXPECT_EQ(std::string(buffer, kept), std::string(whole, kept)) << formats[c] << " size " << size;
            EXPECT_EQ(buffer[kept], '\0') << formats[c] << " size " << size;
            // Every byte after the terminator must still hold the 'Z' filler.
            for (size_t i = kept + 1; i < sizeof buffer; i++)
                ASSERT_EQ(buffer[i], 'Z') << "wrote past the terminator, size " << size;
        }
    }
    // A null buffer with size 0 only measures the text: "12345-abc" is 9 characters.
    EXPECT_EQ(QoxCString_format(nullptr, 0, "%d-%s", 12345, "abc"), 9);
}

TEST(FormatAlloc, LongTextsAndOutOfMemory)
{
    std::string long_text(5000, 'q');
    char *text = QoxCString_formatAlloc("<%s|%08.2f>", long_text.c_str(), -2.5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "<" + long_text + "|-0002.50>");
    QoxCMem_free(text);

    QoxCMem_failAfter(1);
    // When allocation fails under QoxCMem_failAfter(1), the expected result is a null pointer, not
    // a partial text.
    EXPECT_EQ(QoxCString_formatAlloc("%d", 5), nullptr);
    QoxCMem_failAfter(0);

    // Only the digits of extreme x87 long doubles need the heap; without it
    // the format fails rather than printing wrong digits.
    if (LDBL_MANT_DIG == 64) {
        char buffer[64];
        QoxCMem_failAfter(1);
        EXPECT_EQ(QoxCString_format(buffer, sizeof buffer, "%.3Le", LDBL_TRUE_MIN), -1);
        QoxCMem_failAfter(1);
        // A double needs no heap even at DBL_TRUE_MIN, so the same injected failure still gives
        // 10, the length of "4.941e-324".
        EXPECT_EQ(QoxCString_format(buffer, sizeof buffer, "%.3e", DBL_TRUE_MIN), 10); // doubles never
        QoxCMem_failAfter(0);
        EXPECT_STREQ(buffer, "4.941e-324");
        // With allocation back, the same long double format gives 11, the length of "3.645e-4951".
        EXPECT_EQ(QoxCString_format(buffer, sizeof buffer, "%.3Le", LDBL_TRUE_MIN), 11);
        EXPECT_STREQ(buffer, "3.645e-4951");
    }
}

TEST(FormatKnownAnswers, TextsLongerThanAnIntFail)
{
    char buffer[8];
    // "1." plus 2147483647 decimals would exceed INT_MAX, so no length can be returned.
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, "%.2147483647f", 1.0), -1);
    // A first field of width INT_MAX is already the whole int range, so the second field pushes
    // the total past it.
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, "%2147483647d%d", 1, 2), -1);
    // "1." plus 2147483645 decimals is exactly 2147483647 = INT_MAX, which is still allowed. The
    // 8-byte buffer keeps the first 7 characters plus the NUL.
    EXPECT_EQ(formatRuntime(buffer, sizeof buffer, "%.2147483645f", 1.0), 2147483647);
    EXPECT_STREQ(buffer, "1.00000");
}

#ifdef __GLIBC__
// ---- Differential checks against glibc's snprintf --------------------------

// glibc drops the zeros %#g must keep when rounding carries into a new
// power of ten in the exponent form (999999.5 with "%#g" gives "1.e+06"
// where C asks for "1.00000e+06"). Puts the zeros back; other texts pass.
std::string mendHashG(const char *format, std::string theirs)
{
    // ".e" or ".E" shows up only when '#' forces a point that has no digits after it, which is the
    // dropped-zeros case being repaired.
    size_t at = theirs.find(".e");
    if (at == std::string::npos)
        at = theirs.find(".E");
    const char *hash = strchr(format, '#');
    // Only formats that hold both '#' and a g or G are changed; every other text is returned as
    // snprintf wrote it.
    if (at == std::string::npos || !hash || !strpbrk(format, "gG"))
        return theirs;
    // The precision defaults to 6; atoi after the '.' reads the number, for example 3 from
    // "%#.3G".
    int precision = 6;
    if (const char *dot = strchr(format, '.'))
        precision = atoi(dot + 1);
    // One significant digit comes before the point, so precision - 1 zeros are put back: "1.e+06"
    // at precision 6 becomes "1.00000e+06". Precisions 0 and 1 add nothing.
    if (precision > 1)
        theirs.insert(at + 1, static_cast<size_t>(precision - 1), '0');
    return theirs;
}

template <typename... Args>
void compare(const char *format, Args... args)
{
    // Both 70000-byte buffers are static, so they are allocated once and reused by every compare
    // call.
    static std::vector<char> theirs(70000), mine(70000);
    int their_length = snprintf(theirs.data(), theirs.size(), format, args...);
    ASSERT_GE(their_length, 0) << "format " << format;
    // The expected text is glibc's output, with the %#g zeros put back where glibc drops them.
    std::string expected = mendHashG(format, std::string(theirs.data(), their_length));
    int my_length = QoxCString_format(mine.data(), mine.size(), format, args...);
    // The lengths are compared first, so a length mismatch is reported before the texts are
    // compared.
    ASSERT_EQ(my_length, static_cast<int>(expected.size())) << "format " << format;
    ASSERT_EQ(std::string(mine.data(), my_length), expected) << "format " << format;
}

// A deterministic spread of doubles: special and boundary values, powers of
// ten, exact binary halfway cases, and random bit patterns of every exponent.
std::vector<double> sampleDoubles()
{
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, 3.5, -2.5, 0.125, 0.375,
                                  0.1, 0.2, 0.3, 2.0 / 3.0, 1e-5, 1e-4, 9.5, 99.5, 999999.5,
                                  9.9999995, 0.00009999995, 123456789.0, 1e15, 1e16, 1e17, 1e22,
                                  1e23, 1e100, 1e300, 1e308, DBL_MAX, -DBL_MAX, DBL_MIN,
                                  DBL_MIN / 2, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_EPSILON,
                                  1 + DBL_EPSILON, 4503599627370496.5, 9007199254740993.0,
                                  M_PI, -M_E, 5e-324, 2.2250738585072009e-308, 0.015625, 1.0 / 1024};
    // Steps of 7 from 1e-320 to 1e308 give 90 powers of ten. The lowest ones are subnormal.
    for (int e = -320; e <= 308; e += 7)
        values.push_back(pow(10.0, e));
    for (int k = 0; k < 40; k++) { // k + 1/2, k/8 + 1/16, k/4 + 1/8: ties at precisions 0 to 3
        values.push_back(k + 0.5);
        values.push_back(k / 8.0 + 0.0625);
        values.push_back(-(k / 4.0 + 0.125));
    }
    // A fixed seed and xorshift steps of 13, 7 and 17 produce the same 400 bit patterns on every
    // run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 400; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        uint64_t bits = state;
        // Only multiples of 4 reach this line, so i % 60 takes the values 0, 4, ..., 56. The
        // biased exponents therefore run from 1000 to 1056, which is 2^-23 to 2^33. The sign and
        // fraction bits stay random.
        if (i % 4 == 0) // exponents near 1.0, where %f shows every digit
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t{1000 + static_cast<uint64_t>(i % 60)} << 52);
        // i % 16 == 1 never coincides with i % 4 == 0. Clearing the exponent field leaves a
        // subnormal, or zero when the fraction bits are all zero.
        if (i % 16 == 1) // denormals
            bits &= 0x800FFFFFFFFFFFFFull;
        double value;
        memcpy(&value, &bits, sizeof value);
        // Patterns whose exponent field is all ones, which are infinities and NaNs, are skipped.
        if (isfinite(value))
            values.push_back(value);
    }
    return values;
}

TEST(FormatDifferential, DoublesInEveryConversion)
{
    static const char *const formats[] = {
        "%f", "%.0f", "%.1f", "%.2f", "%.3f", "%.10f", "%.17f", "%.40f", "%F", "%#.0f", "%+f",
        "% .3f", "%015.4f", "%-15.2f|", "%e", "%.0e", "%.1e", "%.3e", "%.16e", "%.25E", "%#.0e",
        "%+e", "%015.3e", "%-20e|", "%g", "%.0g", "%.1g", "%.2g", "%.3g", "%.10g", "%.17g", "%.30g",
        "%#g", "%#.3g", "%#.0g", "%G", "%+015g", "%-12.4g|", "%a", "%.0a", "%.1a", "%.3a", "%.12a",
        "%.13a", "%.20a", "%A", "%#.0a", "%+a", "%025a", "%-25.2a|", "%.1100f", "%.800e"};
    std::vector<double> values = sampleDoubles();
    // The fixed list, the powers of ten and the ties come to well over 200 values, and most of the
    // 400 random patterns are added as well.
    EXPECT_GT(values.size(), 600u);
    for (double value : values) {
        // hexfloat shows the exact bits of a failing value in the trace, which decimal output
        // could round away.
        SCOPED_TRACE(testing::Message() << "value " << std::hexfloat << value);
        for (const char *format : formats)
            compare(format, value);
    }
}

TEST(FormatDifferential, LongDoubles)
{
    const long double values[] = {0.0L, -0.0L, 1.0L, 0.1L, -2.5L, 1e4000L, -1e-4000L, 1e-4940L,
                                  LDBL_MAX, LDBL_MIN, LDBL_MIN / 3, LDBL_TRUE_MIN, 3.14159265358979323846L,
                                  12345678901234567890.0L, 0xf.8p0L, 0xf.ff8p0L, 0x1.ffffffffffffffffp0L};
    static const char *const formats[] = {"%Lf", "%.0Lf", "%.30Lf", "%Le", "%.0Le", "%.25Le", "%Lg",
                                          "%.20Lg", "%#Lg", "%La", "%.0La", "%.3La", "%.20La", "%LA"};
    for (long double value : values) {
        SCOPED_TRACE(testing::Message() << "value " << std::hexfloat << value);
        for (const char *format : formats)
            compare(format, value);
    }
}

TEST(FormatDifferential, IntegersAtTheirExtremes)
{
    const long long values[] = {0, 1, -1, 7, 8, 42, -42, 127, 128, -128, 255, 256, 32767, -32768, 65535,
                                65536, INT_MAX, INT_MIN, UINT_MAX, 1LL << 40, LLONG_MAX, LLONG_MIN,
                                -1234567890123LL};
    static const char *const int_formats[] = {
        "%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.0d", "%.3d", "%8.3d", "%-+8.3d|",
        "%08.3d", "%+.0d", "%u", "%o", "%#o", "%#.0o", "%#5o", "%x", "%X", "%#x", "%#X", "%#08x",
        "%-#8x|", "%.0x", "%#.0x", "%.5x", "%hhd", "%hhu", "%hhx", "%hd", "%hu", "%ho", "%c"};
    static const char *const long_formats[] = {"%ld", "%lu", "%lx", "%#lo", "%lld", "%llu", "%llX",
                                               "%+25lld", "%-25lld|", "%025llo", "%jd", "%jx",
                                               "%zu", "%zd", "%zx", "%td", "%.30lld", "%#.30llx"};
    for (long long value : values) {
        for (const char *format : int_formats)
            compare(format, static_cast<int>(value));
        for (const char *format : long_formats)
            compare(format, value);
    }
}

TEST(FormatDifferential, TextsCharactersPointersAndCounts)
{
    // The null text is passed to glibc as well, so each "(null)" result under width and precision
    // is compared directly.
    const char *const texts[] = {"", "a", "hello", "a longer text, with punctuation!", nullptr};
    static const char *const text_formats[] = {"%s", "%10s", "%-10s|", "%.3s", "%10.3s", "%-10.3s|",
                                               "%.0s", "%.5s", "%.6s", "%.40s", "[%s]"};
    for (const char *text : texts)
        for (const char *format : text_formats)
            compare(format, text);
    int value = 0;
    void *const pointers[] = {nullptr, &value, reinterpret_cast<void *>(uintptr_t{1}),
                              reinterpret_cast<void *>(~uintptr_t{0})};
    static const char *const pointer_formats[] = {"%p", "%20p", "%-20p|", "%.20p", "%020p", "%+p"};
    for (void *pointer : pointers)
        for (const char *format : pointer_formats)
            compare(format, pointer);
    // 0x80 + 0x41 lies above 127, which checks that %c writes a value past ASCII as a single byte.
    for (int c : {int{'a'}, int{' '}, int{'~'}, 0x80 + 0x41})
        for (const char *format : {"%c", "%5c", "%-5c|", "[%c]"})
            compare(format, c);
    compare("%%|%%%%");
    int n_ours = 0, n_theirs = 0;
    char buffer[64];
    QoxCString_format(buffer, sizeof buffer, "%10.3f%n", 2.5, &n_ours);
    snprintf(buffer, sizeof buffer, "%10.3f%n", 2.5, &n_theirs);
    EXPECT_EQ(n_ours, n_theirs);
    // The width of 10 alone makes the count 10, because "2.500" takes only 5 characters.
    EXPECT_EQ(n_ours, 10);
}

TEST(FormatDifferential, CutMatchesSnprintfAtEverySize)
{
    for (size_t size = 0; size < 48; size++) {
        char mine[64], theirs[64];
        memset(mine, 'Z', sizeof mine);
        memset(theirs, 'Z', sizeof theirs);
        int a = QoxCString_format(mine, size, "[%-8s|%+.4e|%#x]", "cut", 12345.678, 255u);
        int b = snprintf(theirs, size, "[%-8s|%+.4e|%#x]", "cut", 12345.678, 255u);
        ASSERT_EQ(a, b);
        // All 64 bytes are compared, including the 'Z' filler, so both formatters must leave the
        // same untouched bytes past the terminator and must write nothing at size 0.
        ASSERT_EQ(memcmp(mine, theirs, sizeof mine), 0) << "size " << size;
    }
}
#endif

} // namespace
