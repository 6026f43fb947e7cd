#!/usr/bin/env bash
# Runs one command with the test servers up (see servers.sh), then stops them:
#   scripts/with-servers.sh ctest --test-dir build -L x11
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
WORK="$(mktemp -d /tmp/pravelo-servers.XXXXXX)"
trap 'stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
start_x_server "$WORK"
start_window_manager "$WORK"
start_print_spooler "$WORK"
"$@"
