#!/usr/bin/env bash
# Runs one command with a Wine prefix of its own (see wine.sh), then stops its wineserver and removes it:
#   scripts/with-wine.sh ctest --test-dir build-windows -L windows
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
WORK="$(mktemp -d /tmp/pravelo-wine.XXXXXX)"
trap 'stop_wine; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
wine_environment "$WORK"
start_wine >"$WORK/start.log" 2>&1 || { cat "$WORK/start.log" >&2; exit 1; }
"$@"
