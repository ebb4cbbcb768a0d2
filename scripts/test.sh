#!/usr/bin/env bash
# Builds every configuration and runs every test: installs what that needs, checks formatting,
# then runs CMake's workflows (configure, build, test): warnings as errors, AddressSanitizer
# with UBSan, ThreadSanitizer, the Windows cross build under Wine, clang-tidy, and the packages
# (the .deb with lintian, the Windows ZIP under Wine). Compiles go through ccache and clang-tidy
# remembers clean files, so a second run, even from a fresh clone in another folder, compiles
# and checks again only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

scripts/check-format.sh

# The packages come last: their ZIP is the one of the mingw build.
for preset in ci asan tsan mingw lint package; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
done
