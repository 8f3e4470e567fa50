#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# included) into build-fuzz/ and runs each for a bounded time, starting from the seed
# corpus committed under fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    SECONDS per target, 60 by default;
#                                           every target of fuzz/CMakeLists.txt by default
#
# Prints per target the run time, the executions and the peak memory (libFuzzer's final
# statistics). Exits non-zero when any target crashes, leaks, runs out of memory or time
# on one input, or gets a sanitizer report; the input that did it is kept under
# build-fuzz/artifacts/<target>/ and the log under build-fuzz/logs/<target>.log.
# What the fuzzers learn goes to build-fuzz/corpus/<target>/; the committed seeds stay.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2; }
shift $(($# > 0 ? 1 : 0))

build=build-fuzz
mapfile -t all_targets < <(sed -n 's/^ktx_fuzz_target(\([A-Za-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
targets=("${@:-${all_targets[@]}}")
((${#targets[@]})) || { echo "fuzz: no targets in fuzz/CMakeLists.txt" >&2; exit 1; }

# The longest input each target is given: room for what it reads, no more, so that
# every execution stays quick.
max_len_of() {
  case $1 in
    settings_fuzz) echo 8192 ;;    # a settings file with a few sections
    csv_field_fuzz) echo 4096 ;;   # one CSV line
    fixed_width_fuzz) echo 1024 ;; # definition, result definition and one data line
    xls_reader_fuzz) echo 16384 ;; # the seed workbooks are 4 to 10 KiB
    xlsx_reader_fuzz) echo 16384 ;; # the seed workbooks are 1 to 8 KiB
    *) echo 4096 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B "$build" -DKTX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# A sanitizer report is a failure even where the sanitizer could go on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
printf '%-18s %8s %14s %10s %8s\n' target seconds executions exec/s peak_MB
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  inputs=("$corpus")
  if [[ -d $seeds ]]; then inputs+=("$seeds"); else echo "fuzz: $target has no seed corpus in $seeds" >&2; fi
  start=$SECONDS
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${inputs[@]}" \
    >"$log" 2>&1 || status=$?
  elapsed=$((SECONDS - start))
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  printf '%-18s %8s %14s %10s %8s\n' "$target" "$elapsed" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "$(stat peak_rss_mb)"
  if ((status != 0)) || grep -q -e 'runtime error:' -e 'ERROR: AddressSanitizer' -e 'ERROR: LeakSanitizer' "$log"; then
    failed+=("$target")
    echo "fuzz: $target failed (exit $status); log $log, inputs in $artifacts/:" >&2
    grep -m 5 -e 'ERROR:' -e 'runtime error:' -e 'Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
