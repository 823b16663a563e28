#!/usr/bin/env bash
# Runs every test suite; exits non-zero when any fails, after running them all.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
ASAN_BUILD=${ASAN_BUILD:-build-asan}
JOBS=${JOBS:-2}
failed=()

step() {
  local name=$1; shift
  echo "==> $name"
  if ! "$@"; then failed+=("$name"); fi
}

step "C++ tests" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"

asan() {
  cmake -S . -B "$ASAN_BUILD" -DZL_SANITIZE=ON -DZL_EMBED_WEB=OFF -DCMAKE_BUILD_TYPE=Debug > /dev/null &&
    cmake --build "$ASAN_BUILD" -j "$JOBS" --target zl_unit_tests &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$ASAN_BUILD/tests/zl_unit_tests" --gtest_brief=1
}
step "C++ unit tests under sanitizers" asan

if [ -d python/tests ]; then
  step "Python writer tests" bash -c 'cd python && python3 -m unittest discover -s tests'
fi

if [ -f web/package.json ]; then
  step "Browser viewer unit tests" bash -c 'cd web && npm test --silent'
  step "Browser end-to-end tests" bash -c "cd web && ZEPHYRLOOM_BIN=$PWD/$BUILD/zephyrloom npm run e2e --silent"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
