#!/usr/bin/env bash
# Builds the two programs alone (optimised; no tests, no benchmarks) and opens the window.
# Installs only what that needs; scripts/test.sh installs the rest. Without a display, the
# window explains how to get one (for example: xvfb-run -a scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run

cmake --preset app >/dev/null
cmake --build --preset app
exec build/app/ui/qt/nec-decoder
