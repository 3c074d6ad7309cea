/* sheet_label.h - the code-point labels under the cells of the glyph tools'
 * sheets: hexadecimal digits in a 3x5 pixel font. */
#ifndef TOOLS_SHEET_LABEL_H
#define TOOLS_SHEET_LABEL_H

#include <cstddef>
#include <cstdio>

/* 3x5 hexadecimal digits, one row of bits per byte. */
inline constexpr unsigned char k_sheet_digits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}};

/* Writes cp as at least four hexadecimal digits with its top left corner at
 * (x, y) of a w × h grey sheet, in grey level ink; clipped to the sheet. */
inline void sheet_label(unsigned char *px, int w, int h, int x, int y, unsigned cp, unsigned char ink)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", cp);
    for (int i = 0; text[i]; i++) {
        int d = (text[i] <= '9') ? text[i] - '0' : text[i] - 'A' + 10;
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 3; col++) {
                int at_x = x + i * 4 + col, at_y = y + row;
                if ((k_sheet_digits[d][row] & (4 >> col)) && at_x >= 0 && at_x < w && at_y >= 0 && at_y < h)
                    px[(size_t)at_y * w + at_x] = ink;
            }
    }
}

#endif
