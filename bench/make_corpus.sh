#!/usr/bin/env bash
# Generates the benchmark corpora (1, 10 and 100 MB of each style) into
# build/bench-corpus unless they are there already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench-corpus}
gen=${RTFSEARCH_GEN_CORPUS:-$root/../shared/bench/gen_corpus.py}
sizes=${RTFSEARCH_BENCH_SIZES:-1MB,10MB,100MB}
mkdir -p "$out"
if [ ! -f "$out/.complete-$sizes" ]; then
  python3 "$gen" --all "$out" --sizes "$sizes" --jobs "$(nproc)"
  touch "$out/.complete-$sizes"
fi
echo "$out"
