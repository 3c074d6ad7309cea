#!/usr/bin/env python3
"""Writes the TrueType files of the catalogue test into the folder given:
real fonts made with fontTools, with the names, weights, vendors and tables
the test expects (see RasterCatalogue.ScansFontsMadeByFontTools)."""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def build(path, names, weight, italic=False, vendor="QXVN", windows=True, mac=True, os2=True):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef"])
    fb.setupCharacterMap({})
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(names, windows=windows, mac=mac)
    fb.setupOS2(achVendID=vendor, usWeightClass=weight, fsSelection=0x01 if italic else 0x40)
    fb.setupPost()
    fb.updateHead(macStyle=0x02 if italic else 0)
    if not os2:
        del fb.font["OS/2"]
    fb.save(path)


def main(folder):
    def at(name):
        return os.path.join(folder, name)

    build(at("lumen-regular.ttf"), {"familyName": "Lumen Sans", "styleName": "Regular"}, 400)
    build(at("lumen-semibold.ttf"),
          {"familyName": "Lumen Sans SemiBold", "styleName": "Regular",
           "typographicFamily": "Lumen Sans", "typographicSubfamily": "SemiBold"}, 600)
    build(at("lumen-italic.ttf"), {"familyName": "Lumen Sans", "styleName": "Italic"}, 400, italic=True)
    build(at("mac-only.ttf"), {"familyName": "Mac Only \u00c6gir", "styleName": "Book"}, 400, windows=False)
    build(at("wide.ttf"), {"familyName": "Zo\u00eb \U0001F600", "styleName": "Regular"}, 400)
    build(at("zz-duplicate.ttf"), {"familyName": "LUMEN SANS", "styleName": "Again"}, 400)
    build(at("other-vendor.ttf"), {"familyName": "Other", "styleName": "Regular"}, 400, vendor="ABCD")
    build(at("no-os2.ttf"), {"familyName": "No Metrics", "styleName": "Regular"}, 400, os2=False)
    with open(at("Lumen-Regular.qoxf"), "wb") as f:
        f.write(b"QOXF")


if __name__ == "__main__":
    main(sys.argv[1])
