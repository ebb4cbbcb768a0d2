#!/usr/bin/env bash
# Builds every configuration and runs every test: warnings as errors, AddressSanitizer with
# UBSan, ThreadSanitizer, and the Windows cross build under Wine. Also checks formatting and
# the packages (the .deb with lintian, the Windows ZIP under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

scripts/check-format.sh

for preset in ci asan tsan mingw; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

scripts/check-package.sh --deb build/app --zip build/mingw
