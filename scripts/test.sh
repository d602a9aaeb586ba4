#!/usr/bin/env bash
# Installs everything, builds, and runs every test: core and desktop tests (CTest, the desktop
# ones under Xvfb), the core again under ASan+UBSan, the engine under TSan, and the web UI's
# unit and browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
export JOBS

bash scripts/deps.sh
bash scripts/build.sh

# Loopback test servers must never be reached through a proxy of the machine.
export NO_PROXY="127.0.0.1,localhost,::1" no_proxy="127.0.0.1,localhost,::1"

echo "== native tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== core tests under ASan+UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLANTARA_SANITIZE=address \
  -DLANTARA_BUILD_DESKTOP=OFF -DLANTARA_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== engine tests under TSan"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLANTARA_SANITIZE=thread \
  -DLANTARA_BUILD_DESKTOP=OFF -DLANTARA_BUILD_BENCH=OFF
cmake --build build-tsan -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L 'sync|identity'

if [ -f webui/package.json ]; then
  echo "== web UI tests"
  (cd webui && npm test)
fi
