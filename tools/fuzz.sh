#!/usr/bin/env bash
# Runs each libFuzzer harness NAME for RUNS executions, starting from its kept
# corpus tests/fuzz/corpus/NAME (read only). New finds go to build/fuzz/found/NAME,
# a failing input to build/fuzz/found/crash-*. Prints the executions of each
# harness and in total.
# Usage: tools/fuzz.sh BINARY_DIR NAME:RUNS...
set -euo pipefail
bin=$1
shift
out=build/fuzz/found
total=0
for job in "$@"; do
  name=${job%%:*}
  runs=${job##*:}
  mkdir -p "$out/$name"
  log="$out/$name.log"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$bin/$name" -runs="$runs" -max_len=256 \
      -artifact_prefix="$out/" "$out/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name failed; its input is in $out/ (add it to tests/fuzz/corpus/$name with the fix)"
    exit 1
  fi
  executions=$(grep -o 'Done [0-9]* runs' "$log" | awk '{print $2}')
  echo "fuzz: $name: $(grep -o 'Done .* second(s)' "$log" | sed 's/^Done //')"
  total=$((total + executions))
done
echo "fuzz: $total executions in total"
