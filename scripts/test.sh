#!/usr/bin/env bash
# Builds every configuration and runs every test: warnings as errors, AddressSanitizer with
# UBSan, ThreadSanitizer, and the Windows cross build under Wine. Also checks formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/check-format.sh

for preset in ci asan tsan mingw; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
