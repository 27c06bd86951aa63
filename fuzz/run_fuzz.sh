#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and UBSan) in their
# own build folder and runs each for a bounded time from a copy of its seed
# corpus, so the repository is never written. Fails on any crash, leak,
# sanitizer report, timeout or memory blow-up.
#
#   fuzz/run_fuzz.sh [SECONDS] [TARGET...]     default: 60 s each, every target
#
# Environment: XOTA_FUZZ_BUILD (build folder, default build-fuzz in the
# repository), XOTA_FUZZ_PARALLEL=1 (run the targets at the same time),
# XOTA_FUZZ_JOBS (build jobs, default 4).
set -euo pipefail

SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${XOTA_FUZZ_BUILD:-$SOURCE_DIR/build-fuzz}"
JOBS="${XOTA_FUZZ_JOBS:-4}"

if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -lt 1 ]; then
  echo "run_fuzz.sh: the time per target must be a whole number of seconds, not '$SECONDS_EACH'" >&2
  exit 2
fi

TARGETS=("$@")
if [ "${#TARGETS[@]}" -eq 0 ]; then
  for source in "$SOURCE_DIR"/fuzz/*_fuzz.cpp; do
    TARGETS+=("$(basename "$source" .cpp)")
  done
fi

CC=clang-14 CXX=clang++-14 cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DXOTA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" -j "$JOBS"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/rmcaverage-fuzz-run.XXXXXX")"
ARTIFACTS="$BUILD_DIR/fuzz-artifacts"
mkdir -p "$ARTIFACTS"
trap 'rm -rf "$WORK"' EXIT

# A leak, an abort in a check or a UBSan report ends the run with an error.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_target() {
  local target="$1"
  local corpus="$WORK/corpus/$target"
  mkdir -p "$corpus" "$ARTIFACTS/$target"
  if [ -d "$SOURCE_DIR/fuzz/corpus/$target" ]; then
    cp -R "$SOURCE_DIR/fuzz/corpus/$target/." "$corpus/"
  fi
  # The targets write their error reports and console lines: -close_fd_mask=3
  # silences them, while libFuzzer and the sanitizers keep their own output.
  (cd "$WORK" && "$BUILD_DIR/$target" "$corpus" \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=78 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$target/") >"$WORK/$target.log" 2>&1
}

summary() {
  local target="$1" status="$2" log="$WORK/$target.log"
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ok, ${runs:-?} executions in ${SECONDS_EACH} s"
  else
    echo "fuzz $target: FAILED (exit $status); input kept in $ARTIFACTS/$target/"
    grep -E "ERROR: |SUMMARY: |runtime error|invariant broken|deadly signal|timeout|out-of-memory" "$log" | head -20 || true
    tail -40 "$log"
  fi
}

failed=0
if [ "${XOTA_FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A PIDS
  for target in "${TARGETS[@]}"; do
    run_target "$target" &
    PIDS[$target]=$!
  done
  for target in "${TARGETS[@]}"; do
    status=0
    wait "${PIDS[$target]}" || status=$?
    summary "$target" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
else
  for target in "${TARGETS[@]}"; do
    status=0
    run_target "$target" || status=$?
    summary "$target" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
fi
exit "$failed"
