#!/bin/sh
# Runs a cross-built Windows program under Wine, passing its exit code
# through. CTest uses this as the emulator of the mingw-w64 build.
: "${WINEPREFIX:=${QOX_WINEPREFIX:-$HOME/.cache/qox-wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$@"
