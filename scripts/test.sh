#!/usr/bin/env bash
# Installs what is missing, builds brisko with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the fuzz targets for a bounded time and
# then every test. Tests that need an X server start their own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

bash scripts/fuzz.sh

ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --timeout 300
