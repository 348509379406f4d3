#!/usr/bin/env bash
# Load time and peak memory of rtf2text on every pathological file, against
# the bounds a file from outside must stay within: at most 2 s, and at most
# twice the file's size plus 200 MiB. Exits 1 when a file breaks a bound.
#   bench/pathological.sh [BUILD_DIR]      (default build/; needs tools/rtf2text)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool="$build/tools/rtf2text"
[ -x "$tool" ] || { echo "no $tool: build the rtf2text target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/make_pathological.py" "$work" --only large
files=("$root"/tests/data/pathological/* "$work"/*)

export QT_QPA_PLATFORM=offscreen
status=0
printf '%-44s %12s %8s %10s %10s  %s\n' file bytes seconds peak_MiB limit_MiB outcome
for f in "${files[@]}"; do
  case "$f" in *.expected.txt) continue ;; esac
  size=$(stat -c %s "$f")
  limit_kib=$(( (2 * size + (200 << 20)) / 1024 ))
  /usr/bin/time -o "$work/.time" -f '%e %M %x' "$tool" "$f" >/dev/null 2>"$work/.stderr" || true
  read -r secs kib code < <(tail -1 "$work/.time")
  # A signal shows as "Command terminated by signal N" in place of the figures.
  if ! [[ "$code" =~ ^[0-9]+$ ]]; then code=128; kib=${kib:-0}; fi
  outcome=ok
  [ "$code" = 0 ] || outcome="exit $code: $(grep -v XDG_RUNTIME_DIR "$work/.stderr" | head -c 60 | tr '\n' ' ')"
  verdict=""
  if awk -v s="$secs" 'BEGIN { exit !(s > 2.0) }'; then verdict=" SLOW"; status=1; fi
  if [ "$kib" -gt "$limit_kib" ]; then verdict="$verdict MEMORY"; status=1; fi
  if [ "$code" -gt 1 ]; then verdict="$verdict CRASH"; status=1; fi
  printf '%-44s %12d %8s %10d %10d  %s%s\n' "$(basename "$f")" "$size" "$secs" $((kib / 1024)) \
    $((limit_kib / 1024)) "$outcome" "$verdict"
done
exit $status
