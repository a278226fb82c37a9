#!/usr/bin/env bash
# Installs what is missing, builds Nullvor and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DNULLVOR_BUILD_TESTS=OFF \
  -DNULLVOR_BUILD_BENCH=OFF
cmake --build build-run
exec build-run/app/qt/nullvor
