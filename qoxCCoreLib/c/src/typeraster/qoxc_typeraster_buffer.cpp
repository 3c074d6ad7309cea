/* qoxc_typeraster_buffer.cpp - raster buffers and the source-over pixel blend. */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_build.h"

// Invariant: pixels holds width × height × 4 bytes, or is null with both sizes 0 after detaching.
struct QoxCTypeRasterBuffer {
    uint8_t *pixels; /* width × height × 4 bytes; null once detached */
    uint32_t width;  /* columns, 0 once detached */
    uint32_t height; /* rows, 0 once detached */
};

// Whether a buffer or plane of this size may be made.
static bool sizeAllowed(uint32_t width, uint32_t height)
{
    // Both limits apply. For example, 10000 × 10001 is refused because it gives 100 010 000
    // pixels, although each side is under 65535. The product is taken in 64 bits.
    return width != 0 && height != 0 && width <= QOXC_TYPERASTER_MAX_SIDE && height <= QOXC_TYPERASTER_MAX_SIDE &&
           static_cast<uint64_t>(width) * height <= QOXC_TYPERASTER_MAX_PIXELS;
}

QoxCTypeRasterBuffer *QoxCTypeRasterBuffer_new(uint32_t width, uint32_t height)
{
    if (!sizeAllowed(width, height))
        return nullptr;
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    auto *buf = static_cast<QoxCTypeRasterBuffer *>(QoxCMem_alloc(sizeof(QoxCTypeRasterBuffer)));
    if (!buf)
        return nullptr;
    // Zeroed memory makes a new buffer fully transparent. The pixel count is at most 100 000 000,
    // so it fits in size_t.
    buf->pixels = static_cast<uint8_t *>(QoxCMem_calloc(static_cast<size_t>(pixels), 4));
    if (!buf->pixels) {
        // Without this the header block would leak when only the pixel allocation fails.
        QoxCMem_free(buf);
        return nullptr;
    }
    buf->width = width;
    buf->height = height;
    return buf;
}

void QoxCTypeRasterBuffer_free(QoxCTypeRasterBuffer **buf)
{
    if (!buf || !*buf)
        return;
    QoxCMem_free((*buf)->pixels);
    QoxCMem_free(*buf);
    *buf = nullptr;
}

uint32_t QoxCTypeRasterBuffer_getWidth(const QoxCTypeRasterBuffer *buf)
{
    QOXC_CHECK_ARG_RET(buf != NULL, 0);
    return buf->width;
}

uint32_t QoxCTypeRasterBuffer_getHeight(const QoxCTypeRasterBuffer *buf)
{
    QOXC_CHECK_ARG_RET(buf != NULL, 0);
    return buf->height;
}

uint8_t *QoxCTypeRasterBuffer_getData(QoxCTypeRasterBuffer *buf)
{
    QOXC_CHECK_ARG_RET(buf != NULL, nullptr);
    return buf->pixels;
}

const uint8_t *QoxCTypeRasterBuffer_getDataConst(const QoxCTypeRasterBuffer *buf)
{
    QOXC_CHECK_ARG_RET(buf != NULL, nullptr);
    return buf->pixels;
}

uint8_t *QoxCTypeRasterBuffer_detachData(QoxCTypeRasterBuffer *buf, uint32_t *out_width, uint32_t *out_height)
{
    QOXC_CHECK_ARG_RET(buf != NULL, nullptr);
    if (out_width)
        *out_width = buf->width;
    if (out_height)
        *out_height = buf->height;
    uint8_t *pixels = buf->pixels;
    // With width and height 0, blendPixel's bounds check turns every later call into a no-op, so
    // the null pixels are never touched.
    buf->pixels = nullptr;
    buf->width = 0;
    buf->height = 0;
    return pixels;
}

static uint8_t roundHalfUp(float v)
{
    // Halves round up, so 127.5 gives 128. The negated comparison also maps NaN to 0.
    float r = std::floor(v + 0.5f);
    if (!(r > 0.0f))
        return 0;
    return r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}

QoxCStatus QoxCTypeRasterBuffer_blendPixel(QoxCTypeRasterBuffer *buf, int32_t x, int32_t y, uint8_t c0,
                                           uint8_t c1, uint8_t c2, uint8_t alpha)
{
    QOXC_CHECK_ARG(buf != NULL);
    // Negative coordinates are rejected before the unsigned casts, so they cannot wrap into range.
    if (alpha == 0 || x < 0 || y < 0 || static_cast<uint32_t>(x) >= buf->width ||
        static_cast<uint32_t>(y) >= buf->height)
        return QOXC_STATUS_OK;
    uint8_t *px = buf->pixels + (static_cast<size_t>(y) * buf->width + static_cast<uint32_t>(x)) * 4;
    // An opaque source replaces the pixel outright, which matches what the general formula gives
    // with m = 1 and o = 0.
    if (alpha == 255) {
        px[0] = c0;
        px[1] = c1;
        px[2] = c2;
        px[3] = 255;
        return QOXC_STATUS_OK;
    }
    // Source over a possibly transparent destination: the destination counts
    // with its own alpha, and the colour is divided by the resulting alpha so
    // that it stays unpremultiplied.
    float m = alpha / 255.0f;
    // o is the destination's share of the result. Over a transparent pixel, o = 0 and r = m, so
    // the colour becomes the source exactly. Over an opaque pixel, r = 1.
    float o = (px[3] / 255.0f) * (1.0f - m);
    float r = o + m;
    const uint8_t src[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i)
        px[i] = roundHalfUp((px[i] * o + src[i] * m) / r);
    px[3] = QoxCTypeRaster_blendAlpha(px[3], alpha); /* r × 255 again, the same way */
    return QOXC_STATUS_OK;
}

bool QoxCTypeRasterPlane_make(QoxCTypeRasterPlane *plane, uint32_t width, uint32_t height)
{
    *plane = QoxCTypeRasterPlane{nullptr, 0, 0};
    if (!sizeAllowed(width, height))
        return false;
    // The plane was emptied first, so every false return leaves nothing to free.
    plane->alpha = static_cast<uint8_t *>(QoxCMem_calloc(static_cast<size_t>(width) * height, 1));
    if (!plane->alpha)
        return false;
    plane->width = width;
    plane->height = height;
    return true;
}

uint8_t QoxCTypeRaster_blendAlpha(uint8_t dst, uint8_t alpha)
{
    float m = alpha / 255.0f;
    float o = (dst / 255.0f) * (1.0f - m);
    // For dst 0 and alpha 100, o = 0 and the result is 100. For dst 255 and alpha 128, o + m = 1
    // and the result is 255.
    return roundHalfUp((o + m) * 255.0f);
}
