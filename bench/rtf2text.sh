#!/usr/bin/env bash
# Wall time and peak memory of rtf2text: printing and counting each generated
# corpus file, and printing many small files at once. Each figure is the best
# of RTF2TEXT_RUNS runs (default 3), measured by /usr/bin/time; the processor
# time of that run (user and system, all threads) follows the many files' and
# the large file's, which on a busy machine says more than the wall time.
#   bench/rtf2text.sh [BUILD_DIR] [--large]
# --large also times a 2 GB latin file, and a 200 MB paragraph and a 200 MB
# table cell, made from the 100 MB latin file in TMPDIR one at a time and
# deleted afterwards. The long paragraph is kept aside in TMPDIR while it is
# read, about its size again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
large=0
for arg in "$@"; do
  case $arg in
    --large) large=1 ;;
    *) build=$arg ;;
  esac
done
rtf2text=$build/tools/rtf2text
runs=${RTF2TEXT_RUNS:-3}
corpus=$("$root/bench/make_corpus.sh" "$build/bench-corpus")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# best CMD...: "seconds peak_MiB cpu_seconds" of the fastest of $runs runs
best() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$scratch/time" -f '%e %M %U %S' "$@" >/dev/null 2>&1 || true
    cat "$scratch/time"
  done | sort -n | head -1 | awk '{printf "%s %d %.2f\n", $1, $2 / 1024, $3 + $4}'
}

# best_ms CMD...: the fastest of $runs runs in milliseconds, for a run too
# short for /usr/bin/time's hundredths (a small file is mostly start-up).
best_ms() {
  for _ in $(seq "$runs"); do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    echo "${start/./} ${end/./}"
  done | awk '{ms = ($2 - $1) / 1000; if (NR == 1 || ms < best) best = ms} END {printf "%.1f\n", best}'
}

# The first needle planted in a corpus file.
needle() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["needles"][0]["word"])' "${1%.rtf}.json"
}

printf '%-24s %9s %9s %11s %9s\n' file seconds peak_MiB count_secs peak_MiB
for f in "$corpus"/*.rtf; do
  read -r secs mib _ <<<"$(best "$rtf2text" "$f")"
  read -r csecs cmib _ <<<"$(best "$rtf2text" --count "$(needle "$f")" "$f")"
  printf '%-24s %9s %9s %11s %9s\n' "$(basename "$f")" "$secs" "$mib" "$csecs" "$cmib"
done

# Many small files, like the public corpus's, read on every core.
public=${RTFSEARCH_CORPUS:-$root/../shared/corpus/public}
if [ -d "$public" ]; then
  mkdir -p "$scratch/many"
  sources=("$public"/*.rtf)
  for i in $(seq 0 999); do
    cp "${sources[i % ${#sources[@]}]}" "$scratch/many/$i.rtf"
  done
  bytes=$(cat "$scratch/many"/*.rtf | wc -c)
  read -r secs mib cpu <<<"$(best "$rtf2text" -j "$(nproc)" "$scratch/many"/*.rtf)"
  read -r one onemib onecpu <<<"$(best "$rtf2text" "$scratch/many"/*.rtf)"
  start=$(best_ms "$rtf2text" "$scratch/many/0.rtf")
  # The largest of them alone, on one thread as under -j: the least the
  # many files can take.
  largest=$(ls -S "${sources[@]}" | head -1)
  alone=$(best_ms "$rtf2text" -j 2 "$largest" "$scratch/many/0.rtf")
  busy=$(awk -v cpu="$cpu" -v secs="$secs" 'BEGIN {printf "%.1f", (secs > 0 ? cpu / secs : 0)}')
  printf '\n1000 small files, %d bytes: -j %d %s s (%s MiB, cpu %s s, %s cores busy), -j 1 %s s (%s MiB, cpu %s s), one file %s ms, the largest (%s) %s ms\n' \
    "$bytes" "$(nproc)" "$secs" "$mib" "$cpu" "$busy" "$one" "$onemib" "$onecpu" "$start" "$(basename "$largest")" "$alone"
fi

if [ "$large" = 1 ]; then
  big=$scratch/latin_2GB.rtf
  source=$corpus/latin_100MB.rtf
  [ -f "$source" ] || { echo "no $source for --large"; exit 1; }
  # The header once, then the body again and again, then the end.
  head -n 3 "$source" >"$big"
  body=$(($(wc -l <"$source") - 4))
  for _ in $(seq 21); do tail -n +4 "$source" | head -n "$body" >>"$big"; done
  echo "}" >>"$big"
  read -r secs mib cpu <<<"$(best "$rtf2text" "$big")"
  read -r csecs cmib ccpu <<<"$(best "$rtf2text" --count xenoquark "$big")"
  printf '\n%s, %d bytes: %s s, %s MiB, cpu %s s; --count %s s, %s MiB, cpu %s s\n' "$(basename "$big")" \
    "$(stat -c %s "$big")" "$secs" "$mib" "$cpu" "$csecs" "$cmib" "$ccpu"
  rm -f "$big"

  # The body twice without its paragraph marks, \pard with them: one
  # paragraph; with \intbl and \cell at its end, one cell. With each
  # paragraph a row of its own instead: one table of a million rows.
  for kind in paragraph cell table; do
    long=$scratch/latin_200MB_one_$kind.rtf
    head -n 3 "$source" >"$long"
    if [ "$kind" = table ]; then
      for _ in 1 2; do
        tail -n +4 "$source" | head -n "$body" | sed -E 's/\\par([^a-z]|$)/\\intbl\\cell\\row\\trowd\\cellx9000\1/g' >>"$long"
      done
      echo '}' >>"$long"
    else
      for _ in 1 2; do tail -n +4 "$source" | head -n "$body" | sed -E 's/\\pard?([^a-z]|$)/\1/g' >>"$long"; done
    fi
    case $kind in
      cell) echo '\intbl\cell\row}' >>"$long" ;;
      paragraph) echo '\par}' >>"$long" ;;
    esac
    read -r secs mib cpu <<<"$(best "$rtf2text" "$long")"
    read -r csecs cmib ccpu <<<"$(best "$rtf2text" --count xenoquark "$long")"
    printf '%s, %d bytes: %s s, %s MiB, cpu %s s; --count %s s, %s MiB, cpu %s s\n' "$(basename "$long")" \
      "$(stat -c %s "$long")" "$secs" "$mib" "$cpu" "$csecs" "$cmib" "$ccpu"
    rm -f "$long"
  done
fi
