#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ code, builds
# everything with warnings as errors, runs clang-tidy (.clang-tidy) over
# it and runs every test: the normal
# build; the engine's tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; the window and the background pass under
# ThreadSanitizer; the Windows build, cross-compiled with
# MinGW-w64, its tests run in Wine; the README's run command, in a
# private X session; and the packages, built, installed in a throwaway
# root, used and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
jobs=$(nproc)

bash scripts/check_format.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNULLVOR_WERROR=ON
cmake --build build -j "$jobs"
bash scripts/tidy.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNULLVOR_WERROR=ON \
  -DNULLVOR_SANITIZE=ON -DNULLVOR_BUILD_APP=OFF -DNULLVOR_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The window and the pass on its thread under ThreadSanitizer, with Qt as
# the distribution builds it (tests/tsan_qt.supp says what that hides).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNULLVOR_WERROR=ON \
  -DNULLVOR_SANITIZE_THREAD=ON -DNULLVOR_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target window_test window_common_tests
TSAN_OPTIONS="suppressions=$PWD/tests/tsan_qt.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(window_test|BackgroundPass[.])'

# Wine keeps its own Windows in this prefix; one server for all the tests
# spares each test the start of a new one.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNULLVOR_WERROR=ON -DNULLVOR_BUILD_BENCH=OFF
cmake --build build-windows -j "$jobs"
# A server this prefix has already (a run before that was cut short) serves as well.
/usr/lib/wine/wineserver -p || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 build-windows/cli/nullvor-cli.exe --version  # sets the prefix up, once
# Now and then Wine loses a process right at its start when many start at
# once (nothing written, gone within a tenth of a second, passing on every
# run after): a test that fails is run once more, and fails only where it
# fails twice.
ctest --test-dir build-windows --output-on-failure -j "$jobs" --repeat until-pass:2

# The README's run command, as a newcomer runs it.
bash tests/run_script_test.sh

# The packages a user installs: the Debian package and the Windows zip.
bash tests/package_test.sh build build-windows /usr/lib/wine/wine64
