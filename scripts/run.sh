#!/usr/bin/env bash
# Builds the tool (optimised) and opens its window. Without a display, the window explains
# how to get one (for example: xvfb-run -a scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/ui/nec-decoder
