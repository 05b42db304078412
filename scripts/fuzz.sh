#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 60) over its seed corpus in tests/fuzz/corpus/NAME. A finding
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f tests/fuzz/CMakeLists.txt ] || exit 0
seconds=${FUZZ_SECONDS:-60}
if [ ! -f build/fuzz/build.ninja ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBRISKO_FUZZ=ON -DBRISKO_TESTS=OFF -DBRISKO_BENCH=OFF >/dev/null
fi
# Each tests/fuzz/NAME_fuzz.cpp is one target; build only those.
targets=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || exit 0
cmake --build build/fuzz -j "$(nproc)" --target $targets
for bin in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds=tests/fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  dirs=("$work")
  if [ -d "$seeds" ]; then dirs+=("$seeds"); fi
  "$bin" -max_total_time="$seconds" -print_final_stats=0 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/ "${dirs[@]}" 2>build/fuzz/$name.log \
    || { tail -50 build/fuzz/$name.log; echo "fuzz: $name found a fault" >&2; exit 1; }
  tail -1 build/fuzz/$name.log
done
