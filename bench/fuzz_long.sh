#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test run does and prints, per target, the inputs
# executed, their rate and the corpus it ended with.
#   bench/fuzz_long.sh [TARGET...]     (targets as in fuzz/corpus/, default all)
#   FUZZ_SECONDS   time per target (default 120)
#   FUZZ_DIR       the clang build (default build-fuzz; configured and built when missing)
# New inputs collect in $FUZZ_DIR/long/<target>/ and are kept for the next run; a finding
# stops the script with its input in $FUZZ_DIR/long/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${FUZZ_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-120}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
    -DR740_FUZZ=ON -DR740_GUI=OFF >/dev/null
fi
cmake --build "$dir" -j "$jobs" --target fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

work="$dir/long"
printf '%-16s %12s %10s %14s %8s\n' target executions "exec/s" "corpus" coverage
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  log="$work/$target.log"
  dict=()
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")
  if ! "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "${dict[@]}" \
    "$work/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target: finding; the input is in $work/"
    exit 1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  corpus=$(sed -E 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/' <<<"$done_line")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$done_line")
  printf '%-16s %12s %10s %14s %8s\n' "$target" "$execs" "$rate" "$corpus" "$cov"
done
