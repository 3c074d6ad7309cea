// Command-line parser: the input, split at NUL bytes, is one argument vector,
// parsed against a table with every kind of option in dash and slash style.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/qoxc_option.h"
#include "foundation/qoxc_mem.h"

// Builds one option for each row, adding an argument only where the row names one; the setters
// return the option, so the repeatable flag and the group are chained straight into the add.
static void fill(QoxCOptionTable *t)
{
    // The rows mix a long-only name, mandatory and optional arguments, one repeatable option, and
    // two options sharing group "n", so every branch of the parser meets some argument.
    const struct { const char *l, *s, *arg; int mandatory, repeat; const char *group; } rows[] = {
        {"image", "i", "file", 1, 0, ""}, {"imager", "", "x", 0, 0, ""}, {"as-is", "a", nullptr, 0, 0, ""},
        {"verbose", "v", nullptr, 0, 1, ""}, {"quiet", "q", nullptr, 0, 0, "n"}, {"loud", "l", "lvl", 0, 0, "n"},
        {"help", "h", nullptr, 0, 0, ""}};
    for (const auto &r : rows) {
        QoxCOption o;
        QoxCOption_init(&o, r.l, r.s);
        if (r.arg) QoxCOption_setArgument(&o, r.arg, r.mandatory);
        QoxCOptionTable_add(t, QoxCOption_setGroup(QoxCOption_setRepeatable(&o, r.repeat), r.group));
        QoxCOption_release(&o);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    // Starting with one empty string makes input without NUL bytes a single argument, empty input
    // one empty argument, and a trailing NUL a trailing empty argument.
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i]) args.back().push_back(static_cast<char>(data[i]));
        else args.emplace_back();
    }
    QoxCOptionTable *table = QoxCOptionTable_new();
    if (!table) return 0;
    fill(table);
    // Each style parses the whole vector with a fresh parser over the same table.
    for (int style : {QOXC_OPTION_STYLE_DASH, QOXC_OPTION_STYLE_SLASH}) {
        QoxCOptionParser *p = QoxCOptionParser_new(table, style);
        for (const auto &a : args) {
            int isOption = 0;
            char *name = nullptr, *value = nullptr;
            // Name and value are freed after every call, whatever it returned.
            QoxCOptionParser_next(p, a.c_str(), &isOption, &name, &value);
            QoxCMem_free(name);
            QoxCMem_free(value);
        }
        QoxCOptionParser_free(p);
    }
    QoxCHelpFormatter f = {table, QOXC_HELP_WIDTH, 0, args[0].c_str(), args.back().c_str(), nullptr, nullptr, 0};
    QoxCMem_free(QoxCHelpFormatter_format(&f));
    QoxCOptionTable_free(table);
    return 0;
}
