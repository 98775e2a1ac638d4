#!/usr/bin/env bash
# Archive entries in browser mode: the host's memory while four clients read a 250 MB entry of
# zeros at once (a comic of 1.25 GB declared, 1.2 MB on disk), and the time of entry requests on a
# comic of 100,000 entries, the first eight arriving together before its directory is read.
# Memory is the program's resident set, sampled every 20 ms.
#
#   bench/archive_bench.sh [path/to/vellora]
set -euo pipefail
vellora=${1:-build/vellora}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data"

python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(f"{work}/zeros.cbz", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("001.png", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 40)
    zeros = bytes(1 << 20)
    for i in range(5):
        with archive.open(f"{i + 2:03}.png", "w", force_zip64=True) as entry:
            for _ in range(250):
                entry.write(zeros)
with zipfile.ZipFile(f"{work}/many.cbz", "w", zipfile.ZIP_STORED) as archive:
    for i in range(100_000):
        archive.writestr(f"pages/{i:06}.jpg", b"page %d" % i)
PY

VELLORA_TRANSLATION_URL=http://127.0.0.1:9 VELLORA_TEST=1 VELLORA_DATA_DIR="$work/data" "$vellora" --serve > "$work/vellora.out" &
pid=$!
for _ in $(seq 100); do [[ -s $work/vellora.out ]] && break; sleep 0.1; done
address=$(head -n 1 "$work/vellora.out" | sed 's/^Vellora: //')
token=${address##*token=}
port=$(sed -E 's|.*:([0-9]+)/.*|\1|' <<< "$address")
base="http://127.0.0.1:$port/__vellora/book"
ipc() { curl -sf -H "X-Vellora-Token: $token" -X POST -d "$2" "http://127.0.0.1:$port/__vellora/ipc/$1"; }
ids=$(ipc ImportDroppedPaths "[[\"$work/zeros.cbz\", \"$work/many.cbz\"], {}]" |
      python3 -c 'import json, sys; books = json.load(sys.stdin)["result"]["books"]; print(" ".join(b["id"] for b in books))')
read -r zeros_id many_id <<< "$ids"

rss() { awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status"; }
# Runs the command while sampling the resident set; prints the peak in MB, then the seconds taken.
peak_while() {
  local peak start
  peak=$(rss)
  start=$(date +%s.%N)
  "$@" &
  local job=$!
  while kill -0 "$job" 2>/dev/null; do
    local now
    now=$(rss)
    ((now > peak)) && peak=$now
    sleep 0.02
  done
  wait "$job"
  echo "$peak $(echo "$(date +%s.%N) - $start" | bc -l)"
}
fetch() { curl -sf -o /dev/null -H "X-Vellora-Token: $token" "$@"; }
together() {
  local url=$1 count=$2
  for i in $(seq "$count"); do fetch "${url//INDEX/$((i + 1))}" & done
  wait
}

idle=$(rss)
read -r peak seconds <<< "$(peak_while together "$base/$many_id/entry/INDEX" 8)"
printf '%-52s %6.2f s, resident %d MB -> peak %d MB\n' "100,000 entries: 8 entry requests together" "$seconds" "$idle" "$peak"
# The median of five requests, as curl times them.
median() {
  for _ in 1 2 3 4 5; do fetch -w '%{time_total}\n' "$@"; done | sort -n | sed -n 3p
}
printf '%-52s %6.3f s\n' "100,000 entries: a later entry request" "$(median "$base/$many_id/entry/50000")"
printf '%-52s %6.3f s\n' "100,000 entries: the listing" "$(median "$base/$many_id/entries")"

idle=$(rss)
read -r peak seconds <<< "$(peak_while together "$base/$zeros_id/entry/1" 4)"
printf '%-52s %6.2f s, resident %d MB -> peak %d MB (+%d MB)\n' "250 MB entry of zeros, 4 clients at once" "$seconds" "$idle" "$peak" "$((peak - idle))"
