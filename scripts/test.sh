#!/usr/bin/env bash
# Installs what is missing, builds, starts its own X server (two monitors), window manager and print
# spooler, runs every test, and stops what it started.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

source "$ROOT/scripts/servers.sh"
WORK="$(mktemp -d /tmp/pravelo-test.XXXXXX)"
trap 'stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

echo "== build"
build "$ROOT/build"
echo "== package: built, checked, unpacked (never installed) for the tests that run it as an ordinary user"
deb="$(bash "$ROOT/scripts/package.sh" "$ROOT/build" | tail -n1)"
lintian --fail-on error "$deb"
appstreamcli validate --no-net "$ROOT/build/package/org.pravelo.Pravelo.metainfo.xml"
chmod 711 "$WORK"
dpkg-deb -x "$deb" "$WORK/package-root"
export PRAVELO_PACKAGE_ROOT="$WORK/package-root"
ensure_test_user; export TEST_USER
echo "== sanitizer build"
build "$ROOT/build-asan" -DPRAVELO_SANITIZE=ON -DPRAVELO_BENCH=OFF -- unit_tests
echo "== fuzzer build"
build "$ROOT/build-fuzz" -DPRAVELO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -- fuzzers

echo "== servers: X with two monitors, window manager, print spooler"
start_x_server "$WORK"
start_print_spooler "$WORK"

passed=0; failed=0
count() { # adds a ctest log's figures to the totals
  local line total bad
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n1 || true)"
  [ -z "$line" ] && { failed=$((failed + 1)); return; }
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  bad="$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
  passed=$((passed + total - bad)); failed=$((failed + bad))
}

status=0
echo "== tests"
ctest --test-dir "$ROOT/build" --output-on-failure -j 1 2>&1 | tee "$WORK/ctest.log" || status=1
count "$WORK/ctest.log"
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir "$ROOT/build-asan" -L unit --output-on-failure -j "$JOBS" 2>&1 | tee "$WORK/asan.log" || status=1
count "$WORK/asan.log"
echo "== fuzzing, ${FUZZ_SECONDS}s each"
for fuzzer in "$ROOT"/build-fuzz/tests/fuzz/fuzz_*; do
  # Skip the autogen folders that sit beside the fuzzers.
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="$WORK/corpus-$name"; mkdir -p "$corpus"
  case "$name" in fuzz_ini) seeds="$ROOT/tests/data/ini" ;; *) seeds="" ;; esac
  if "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 "$corpus" \
       ${seeds:+"$seeds"} >"$WORK/$name.log" 2>&1; then
    passed=$((passed + 1)); echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$WORK/$name.log" | tail -n1)"  # runs, cov, corpus, exec/s
  else
    failed=$((failed + 1)); status=1; tail -n 40 "$WORK/$name.log"
  fi
done

echo "$passed passed, $failed failed"
exit "$status"
