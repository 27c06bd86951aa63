#!/bin/bash
# Times rmcaverage end to end on generated 100,000- and 1,000,000-atom configurations,
# beside the floor of its file traffic and the ASE/numpy route, and prints one table.
# A benchmark, not a test: it fails only when a step fails, never on a time.
#
# usage: bench/run_benchmark.sh [--reps N] [--small | --large] [TOOL]
#   TOOL     the rmcaverage executable (default: build/rmcaverage in the repository)
#   --reps N timed repetitions per route and size, medians reported (default 5,
#            or $BENCH_REPS); one untimed warm-up run of each route comes first
#   --small  only the 100,000-atom size (enough for CI to prove the harness works)
#   --large  a 10,000,000-atom size as well (about 4 GB of disk while it runs; the
#            Python route is left out there: it would take minutes and 10+ GB)
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(dirname "$BENCH_DIR")
PYTHON=/usr/bin/python3
TIME=/usr/bin/time
NAME=bench

usage() {
  local line
  while IFS= read -r line; do
    [[ $line == '#!'* ]] && continue
    [[ $line == '#'* ]] || break
    line=${line#\#}
    echo "${line# }"
  done <"${BASH_SOURCE[0]}"
}

reps=${BENCH_REPS:-5}
# The Python route is timed up to this size only.
PYTHON_MOST_ATOMS=1000000
sizes=(100000 1000000)
tool=$REPO_DIR/build/rmcaverage

while (($#)); do
  case $1 in
    --reps) reps=${2:?--reps needs a number}; shift 2 ;;
    --reps=*) reps=${1#--reps=}; shift ;;
    --small) sizes=(100000); shift ;;
    --large) sizes=(100000 1000000 10000000); shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run_benchmark.sh: unknown option $1" >&2; exit 2 ;;
    *) tool=$1; shift ;;
  esac
done

if ! [[ $reps =~ ^[1-9][0-9]*$ ]]; then
  echo "run_benchmark.sh: --reps wants a positive whole number, not '$reps'" >&2
  exit 2
fi
if [[ ! -x $tool ]]; then
  echo "run_benchmark.sh: no executable tool at $tool (build it, or pass its path)" >&2
  exit 2
fi
tool=$(realpath "$tool")
for needed in "$PYTHON" "$TIME"; do
  [[ -x $needed ]] || { echo "run_benchmark.sh: $needed is missing" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rmcaverage-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
RESULTS=$WORK/results.txt
: >"$RESULTS"

OUTPUTS=("$NAME.cif" "${NAME}AVERAGE.rmc6f" "Cart_coord_$NAME.txt" "Thermal_ellipsoids_$NAME.txt")

# Wall-clock microseconds from bash's own clock: no process is started to read it.
clock_us() {
  local now=${EPOCHREALTIME/[.,]/}
  printf -v "$1" '%s' "$((10#$now))"
}

# The tool as a user drives it: the name at the prompt, then ENTER at the closing pause.
run_tool() {
  local dir=$1
  rm -f "${OUTPUTS[@]/#/$dir/}"
  if ! (cd "$dir" && printf '%s\n\n' "$NAME" | "$tool" >tool.out 2>tool.err); then
    echo "run_benchmark.sh: the tool failed in $dir; its standard error:" >&2
    cat "$dir/tool.err" >&2
    exit 1
  fi
}

# The least any program doing this job must do: read the input, write the same bytes.
run_floor() {
  local dir=$1 file
  cat "$dir/$NAME.rmc6f" >/dev/null
  for file in "${OUTPUTS[@]}"; do
    cat "$dir/$file" >"$dir/floor/$file"
  done
}

run_python() {
  local dir=$1
  if ! "$PYTHON" "$BENCH_DIR/python_route.py" "$dir/$NAME.rmc6f" >"$dir/python.out" 2>"$dir/python.err"; then
    echo "run_benchmark.sh: the Python route failed; its standard error:" >&2
    cat "$dir/python.err" >&2
    exit 1
  fi
}

# Runs route $1 on folder $2 once and appends "atoms route microseconds" to the results.
time_route() {
  local route=$1 dir=$2 atoms=$3 start stop
  case $route in
    floor) rm -f "$dir"/floor/* ;;
  esac
  clock_us start
  "run_$route" "$dir"
  clock_us stop
  echo "$atoms $route $((stop - start))" >>"$RESULTS"
}

peak_kib() {
  local line
  while IFS= read -r line; do
    if [[ $line == *"Maximum resident set size (kbytes):"* ]]; then
      echo "${line##*: }"
      return
    fi
  done <"$1"
  echo "run_benchmark.sh: no peak memory in $1" >&2
  exit 1
}

for atoms in "${sizes[@]}"; do
  dir=$WORK/n$atoms
  mkdir -p "$dir/floor"
  echo "generating $atoms atoms ..." >&2
  "$PYTHON" "$BENCH_DIR/make_configuration.py" "$atoms" "$dir/$NAME.rmc6f" >&2

  # Warm-up: the first tool run also measures peak memory and leaves the outputs
  # whose sizes the floor copies.
  echo "warm-up and peak memory ..." >&2
  rm -f "${OUTPUTS[@]/#/$dir/}"
  if ! (cd "$dir" && printf '%s\n\n' "$NAME" | "$TIME" -v -o time.txt "$tool" >tool.out 2>tool.err); then
    echo "run_benchmark.sh: the tool failed; its standard error:" >&2
    cat "$dir/tool.err" >&2
    exit 1
  fi
  for file in "${OUTPUTS[@]}"; do
    [[ -s $dir/$file ]] || { echo "run_benchmark.sh: the tool wrote no $file" >&2; exit 1; }
  done
  echo "$atoms peak_kib $(peak_kib "$dir/time.txt")" >>"$RESULTS"
  echo "$atoms bytes_in $(stat -c %s "$dir/$NAME.rmc6f")" >>"$RESULTS"
  echo "$atoms bytes_out $(cat "${OUTPUTS[@]/#/$dir/}" | wc -c)" >>"$RESULTS"
  routes=(tool floor)
  ((atoms <= PYTHON_MOST_ATOMS)) && routes+=(python)
  run_floor "$dir"
  ((atoms <= PYTHON_MOST_ATOMS)) && run_python "$dir"

  for ((rep = 1; rep <= reps; rep++)); do
    echo "repetition $rep of $reps ..." >&2
    for route in "${routes[@]}"; do
      time_route "$route" "$dir" "$atoms"
    done
  done
  rm -rf "$dir"
done

cores=$(nproc)
cpu=unknown
while IFS= read -r line; do
  if [[ $line == "model name"* ]]; then
    cpu=${line#*: }
    break
  fi
done </proc/cpuinfo

"$PYTHON" - "$RESULTS" "$reps" "$cores" "$cpu" <<'TABLE'
import statistics
import sys

path, reps, cores, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
times, facts, sizes = {}, {}, []
for line in open(path):
    atoms, what, value = line.split()
    atoms = int(atoms)
    if atoms not in sizes:
        sizes.append(atoms)
    if what in ("tool", "floor", "python"):
        times.setdefault((atoms, what), []).append(int(value) / 1e6)
    else:
        facts[(atoms, what)] = int(value)

print("rmcaverage benchmark: %s cores (%s), %s, wall-clock seconds"
      % (cores, cpu, "medians of %d repetitions" % reps if reps > 1 else "one repetition"))
print()
print("| atoms | tool s | floor s | tool/floor | Python s | Python/tool | peak bytes/atom |")
print("|---:|---:|---:|---:|---:|---:|---:|")
median = {}
for atoms in sizes:
    tool, floor = (statistics.median(times[(atoms, r)]) for r in ("tool", "floor"))
    median[atoms] = tool
    peak = facts[(atoms, "peak_kib")] * 1024 / atoms
    if (atoms, "python") in times:
        python = statistics.median(times[(atoms, "python")])
        python_cells = "{:.2f} | {:.1f}".format(python, python / tool)
    else:
        python_cells = "— | —"
    print("| {:,} | {:.3f} | {:.3f} | {:.1f} | {} | {:.0f} |".format(
        atoms, tool, floor, tool / floor, python_cells, peak))
print()
for atoms in sizes:
    print("{:,} atoms: input {:,} bytes, the tool's four files {:,} bytes".format(
        atoms, facts[(atoms, "bytes_in")], facts[(atoms, "bytes_out")]))
for small, large in zip(sizes, sizes[1:]):
    print("tool time {:,} / {:,} atoms: {:.1f}".format(large, small, median[large] / median[small]))
TABLE
