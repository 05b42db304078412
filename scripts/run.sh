#!/usr/bin/env bash
# Installs what is missing, builds brisko and starts it. Arguments go to brisko.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_TESTS=OFF -DBRISKO_BENCH=OFF
exec build/release/src/app/brisko "$@"
