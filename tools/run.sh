#!/usr/bin/env bash
# Builds the imager (Release) and runs it, passing the arguments through.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${QOX_JOBS:-2}" --target rivuvo-derezo
exec build/release/app/rivuvo-derezo "$@"
