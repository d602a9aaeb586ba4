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

# Every stage runs even when an earlier one failed, so one run shows everything that is broken.
failed=()
stage() {
  local name="$1"; shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}

stage "native tests" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "$JOBS"

sanitized() {
  local dir="$1" kind="$2"; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLANTARA_SANITIZE="$kind" \
    -DLANTARA_BUILD_DESKTOP=OFF -DLANTARA_BUILD_BENCH=OFF >/dev/null &&
    cmake --build "$dir" -j "$JOBS" &&
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
}
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  stage "core tests under ASan+UBSan" sanitized build-asan address

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  stage "engine tests under TSan" sanitized build-tsan thread -L 'sync|identity'

if [ -f webui/package.json ]; then
  stage "web UI tests" bash -c 'cd webui && npm test'
fi

if [ "${#failed[@]}" -gt 0 ]; then
  printf 'FAILED stages: %s\n' "${failed[*]}"
  exit 1
fi
echo "All test stages passed."
