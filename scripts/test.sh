#!/usr/bin/env bash
# Installs what is missing, builds, starts its own X server (two monitors), window manager and print
# spooler, runs every test, and stops what it started.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

source "$ROOT/scripts/servers.sh"
source "$ROOT/scripts/wine.sh"
WORK="$(mktemp -d /tmp/pravelo-test.XXXXXX)"
trap 'stop_wine; stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

passed=0; failed=0; status=0
count() { # adds a ctest log's figures to the totals
  local line total bad
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n1 || true)"
  [ -z "$line" ] && { failed=$((failed + 1)); status=1; return; }
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  bad="$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
  passed=$((passed + total - bad)); failed=$((failed + bad))
}
run_ctest() { # run_ctest NAME CTEST-ARGUMENTS...: runs ctest, counts its results under NAME
  local name="$1"; shift
  ctest --output-on-failure "$@" 2>&1 | tee "$WORK/$name.log" || status=1
  count "$WORK/$name.log"
}

# The program is built as run.sh builds it, without debug information: a third of the compile time, and
# no test reads it.
echo "== format: every source as clang-format would write it"
mapfile -d '' sources < <(git -C "$ROOT" ls-files -z -- '*.cpp' '*.h' '*.c')
if (cd "$ROOT" && clang-format --dry-run --Werror "${sources[@]}"); then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi

echo "== build (warnings are errors)"
build "$ROOT/build" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DPRAVELO_WERROR=ON -DPRAVELO_TESTS=ON \
  -DPRAVELO_BENCH=ON
echo "== package: built, checked, unpacked (never installed) for the tests that run it as an ordinary user"
deb="$(bash "$ROOT/scripts/package.sh" "$ROOT/build" | tail -n1)"
lintian --fail-on error "$deb"
appstreamcli validate --no-net "$ROOT/build/package/org.pravelo.Pravelo.metainfo.xml"
chmod 711 "$WORK"
dpkg-deb -x "$deb" "$WORK/package-root"
export PRAVELO_PACKAGE_ROOT="$WORK/package-root"
ensure_test_user; export TEST_USER
echo "== servers: X with two monitors, window manager, print spooler"
start_x_server "$WORK"
start_window_manager "$WORK"
start_print_spooler "$WORK"

# One clang tree serves the sanitizer unit tests and the fuzzers: the library is built once for both. Line
# tables are all a sanitizer report needs. It builds at low priority while the tests below, which mostly
# wait for the X server, the window manager and the spooler, run.
echo "== sanitizer and fuzzer build (clang), beside the tests; log in build-asan/build.log"
mkdir -p "$ROOT/build-asan"
nice -n 10 bash -c "source '$ROOT/scripts/common.sh'; build '$ROOT/build-asan' -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -gline-tables-only -DNDEBUG' -DPRAVELO_SANITIZE=ON -DPRAVELO_FUZZ=ON \
  -DPRAVELO_TESTS=ON -DPRAVELO_BENCH=OFF -- unit_tests fuzzers" >"$ROOT/build-asan/build.log" 2>&1 &
asan_build=$!

# The Windows build of the core and its tests, and the Wine prefix they run in, also take the CPU the X tests
# leave idle; the build yields to the clang one, which is needed first.
echo "== Windows build (MinGW) and its Wine prefix, beside the tests; log in build-windows/build.log"
mkdir -p "$ROOT/build-windows"
nice -n 15 bash -c "source '$ROOT/scripts/common.sh'; build '$ROOT/build-windows' \
  -DCMAKE_TOOLCHAIN_FILE='$ROOT/cmake/mingw-w64-x86_64.toolchain.cmake' -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -DNDEBUG' \
  -DPRAVELO_QT=OFF -DPRAVELO_TESTS=ON -DPRAVELO_BENCH=OFF -DPRAVELO_WERROR=ON" >"$ROOT/build-windows/build.log" 2>&1 &
windows_build=$!
wine_environment "$WORK"
start_wine 10 >"$WORK/wine-start.log" 2>&1 &
wine_start=$!

echo "== tests"
# Tests that use the display hold its lock; the others run beside them.
run_ctest tests --test-dir "$ROOT/build" -j "$JOBS"

echo "== waiting for the sanitizer and fuzzer build"
if ! wait "$asan_build"; then
  tail -n 60 "$ROOT/build-asan/build.log"
  echo "the sanitizer and fuzzer build failed (build-asan/build.log)" >&2
  exit 1
fi
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_ctest asan --test-dir "$ROOT/build-asan" -L unit -j "$JOBS"

echo "== fuzzing, ${FUZZ_SECONDS}s each, side by side"
fuzzers=() pids=()
for fuzzer in "$ROOT"/build-asan/tests/fuzz/fuzz_*; do
  # Skip the autogen folders that sit beside the fuzzers.
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="$WORK/corpus-$name"; mkdir -p "$corpus"
  case "$name" in
    fuzz_ini) seeds="$ROOT/tests/data/ini" ;;
    fuzz_class_list) seeds="$ROOT/tests/data/class-list" ;;
    fuzz_decoder) seeds="$ROOT/tests/data/pictures" ;;
    *) seeds="" ;;
  esac
  "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 "$corpus" ${seeds:+"$seeds"} \
    >"$WORK/$name.log" 2>&1 &
  fuzzers+=("$name"); pids+=($!)
done
for i in "${!pids[@]}"; do
  name="${fuzzers[i]}"
  if wait "${pids[i]}"; then
    passed=$((passed + 1)); echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$WORK/$name.log" | tail -n1)"  # runs, cov, corpus, exec/s
  else
    failed=$((failed + 1)); status=1; tail -n 40 "$WORK/$name.log"
  fi
done

echo "== Windows build of the core and its tests (MinGW), run under Wine"
if ! wait "$windows_build"; then
  tail -n 60 "$ROOT/build-windows/build.log"
  echo "the Windows build failed (build-windows/build.log)" >&2
  failed=$((failed + 1)); status=1
elif ! wait "$wine_start"; then
  cat "$WORK/wine-start.log"
  echo "the Wine prefix could not be made" >&2
  failed=$((failed + 1)); status=1
else
  run_ctest windows --test-dir "$ROOT/build-windows" -L windows -j "$JOBS"
fi

echo "$passed passed, $failed failed"
exit "$status"
