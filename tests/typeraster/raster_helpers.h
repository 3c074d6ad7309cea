/* raster_helpers.h - small helpers shared by the rasterizer tests. */
#ifndef TESTS_TYPERASTER_RASTER_HELPERS_H
#define TESTS_TYPERASTER_RASTER_HELPERS_H

#include <cstring>
#include <string>
#include <vector>

#include "foundation/qoxc_check.h"
#include "typeraster/qoxc_typeraster.h"

using Pt = QoxCTypeRasterPoint;

// Records every argument check that fails while it lives.
struct CheckCapture {
    struct Report {
        std::string condition, component, function;
    };
    std::vector<Report> reports;
    CheckCapture() { QoxCCheck_setHook(&CheckCapture::onCheck, this); }
    ~CheckCapture() { QoxCCheck_setHook(nullptr, nullptr); }
    CheckCapture(const CheckCapture &) = delete;
    CheckCapture &operator=(const CheckCapture &) = delete;
    static void onCheck(const char *condition, const char *component, int, const char *function, void *user)
    {
        static_cast<CheckCapture *>(user)->reports.push_back({condition, component, function});
    }
};

// Parses path text; the points of every subpath, in order.
inline QoxCStatus parsePath(const char *d, float tolerance, QoxCTypeRasterPath *out)
{
    return QoxCTypeRasterPath_parse(d, std::strlen(d), tolerance, out);
}

inline std::vector<Pt> subpathPoints(const QoxCTypeRasterPath &path, uint32_t i)
{
    return std::vector<Pt>(path.subpaths[i].points, path.subpaths[i].points + path.subpaths[i].count);
}

#endif
