#!/usr/bin/env bash
# Wall time and peak memory of rtf2text on each generated corpus file.
#   bench/rtf2text.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=$("$root/bench/make_corpus.sh" "$build/bench-corpus")
printf '%-22s %10s %12s\n' file seconds peak_MiB
for f in "$corpus"/*.rtf; do
  out=$( { /usr/bin/time -f '%e %M' "$build/tools/rtf2text" "$f" >/dev/null; } 2>&1 | tail -1)
  read -r secs kib <<<"$out"
  printf '%-22s %10s %12d\n' "$(basename "$f")" "$secs" $((kib / 1024))
done
