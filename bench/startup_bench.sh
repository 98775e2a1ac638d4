#!/usr/bin/env bash
# Start-up of the desktop window, from process start to the page loaded with the library snapshot
# in hand, for an empty library and one of 10,000 works. Driven through WebKitWebDriver under a
# private X server and session bus.
#
#   bench/startup_bench.sh [path/to/program]    (default: build/vellora)
set -euo pipefail
program=$(realpath "${1:-build/vellora}")
rounds=${BENCH_ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
for name, works in (("empty", 0), ("large", 10_000)):
    root = os.path.join(work, name, "bookshelf")
    os.makedirs(root)
    books = [{"id": f"0f0e8c2a-1b2c-4d5e-8f90-{100000000000 + i}", "title": f"三体 第{i % 40 + 1}卷",
              "author": "本地导入", "format": "PDF", "category": "书籍", "seriesId": None,
              "total": 320, "page": i % 320 + 1, "progress": i % 101, "favorite": i % 7 == 0,
              "bookmarks": [3, 17], "addedAt": "2026-03-01T08:05:09.042Z", "size": 18_500_000,
              "source": f"/home/reader/Books/三体 {i}.pdf", "originPath": f"/home/reader/Books/三体 {i}.pdf"}
             for i in range(works)]
    catalog = {"version": 3, "books": books, "categories": ["杂志", "漫画", "书籍"], "series": [],
               "settings": {"theme": "paper", "fontSize": 19}, "initialized": True}
    with open(os.path.join(root, "library.json"), "w") as f:
        json.dump(catalog, f, ensure_ascii=False, indent=2)
PY

cat > "$work/measure.sh" <<'SH'
set -euo pipefail
program=$1 data=$2 rounds=$3
port=$((20000 + RANDOM % 20000))
VELLORA_TRANSLATION_URL=http://127.0.0.1:9 VELLORA_TEST=1 VELLORA_DATA_DIR=$data WebKitWebDriver --port=$port > /dev/null 2>&1 &
driver=$!
trap 'kill $driver' EXIT
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/status" > /dev/null && break; sleep 0.1; done
capabilities="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$program\",\"args\":[\"--automation\"]}}}}"
script='{"script":"const done = arguments[0]; window.reader.library().then((s) => done(s.books.length));","args":[]}'
for _ in $(seq "$rounds"); do
  start=$(date +%s%N)
  session=$(curl -sf -X POST -d "$capabilities" "http://127.0.0.1:$port/session" |
            python3 -c 'import json, sys; print(json.load(sys.stdin)["value"]["sessionId"])')
  books=$(curl -sf -X POST -d "$script" "http://127.0.0.1:$port/session/$session/execute/async" |
          python3 -c 'import json, sys; print(json.load(sys.stdin)["value"])')
  end=$(date +%s%N)
  curl -sf -X DELETE "http://127.0.0.1:$port/session/$session" > /dev/null
  echo "$(( (end - start) / 1000000 )) $books"
done
SH

for name in empty large; do
  # A round that fails ends the run with what it printed, instead of leaving fewer figures silently.
  output=$(dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1200x24" \
             bash "$work/measure.sh" "$program" "$work/$name" "$rounds" 2>&1) || true
  times=$(grep -E '^[0-9]+ [0-9]+$' <<< "$output" || true)
  if (( $(grep -c . <<< "$times") != rounds )); then
    echo "startup_bench: $name: only $(grep -c . <<< "$times") of $rounds rounds finished; the run printed:" >&2
    grep -v -E '^[0-9]+ [0-9]+$' <<< "$output" | tail -20 >&2
    exit 1
  fi
  works=$(awk 'NR==1 {print $2}' <<< "$times")
  median=$(awk '{print $1}' <<< "$times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf 'start-up to the page with the snapshot, %6s works: median %5d ms over %d launches (%s)\n' \
    "$works" "$median" "$rounds" "$(awk '{printf "%s ", $1}' <<< "$times")"
done
