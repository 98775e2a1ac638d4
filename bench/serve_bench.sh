#!/usr/bin/env bash
# Browser mode against nginx, both serving the same files on loopback: one 50 MB PDF read whole,
# and 2,000 page images of 20 to 200 KB read in turn. Load from wrk; figures from the same run.
# Then browser mode alone with held connections: its threads, memory and a bound call's latency.
#
#   bench/serve_bench.sh [path/to/vellora]
set -euo pipefail
vellora=${1:-build/vellora}
seconds=${BENCH_SECONDS:-10}
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/files/scans" "$work/data"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/files/book.pdf"
for i in $(seq -w 1 2000); do
  head -c $(( (RANDOM * 32768 + RANDOM) % (180 * 1024) + 20 * 1024 )) /dev/urandom > "$work/files/scans/p$i.jpg"
done

VELLORA_TRANSLATION_URL=http://127.0.0.1:9 VELLORA_TEST=1 VELLORA_DATA_DIR="$work/data" "$vellora" --serve > "$work/vellora.out" &
vellora_pid=$!
for _ in $(seq 50); do [[ -s $work/vellora.out ]] && break; sleep 0.1; done
address=$(head -n 1 "$work/vellora.out" | sed 's/^Vellora: //')
token=${address##*token=}
port=$(sed -E 's|.*:([0-9]+)/.*|\1|' <<< "$address")
ipc() { curl -sf -H "X-Vellora-Token: $token" -X POST -d "$2" "http://127.0.0.1:$port/__vellora/ipc/$1"; }
ids=$(ipc ImportDroppedPaths "[[\"$work/files/book.pdf\", \"$work/files/scans\"], {}]" |
      python3 -c 'import json, sys; books = json.load(sys.stdin)["result"]["books"]; print(" ".join(b["id"] for b in books))')
read -r pdf_id scans_id <<< "$ids"

nginx_port=$((port + 1))
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
daemon on;
user root;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$nginx_port; root $work/files; }
}
CONF
nginx -c "$work/nginx.conf"

for i in $(seq 0 1999); do echo "/__vellora/book/$scans_id/page/$i"; done > "$work/vellora-pages.txt"
for f in "$work"/files/scans/*.jpg; do echo "/scans/${f##*/}"; done > "$work/nginx-pages.txt"
cat > "$work/cycle.lua" <<'LUA'
local paths = {}
local next_path = 0
init = function(args)
  for line in io.lines(args[1]) do paths[#paths + 1] = line end
end
request = function()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path])
end
LUA

# Requests per second and megabytes per second from wrk's summary.
measure() {
  local output
  output=$(wrk -t2 -c8 -d"${seconds}s" "$@")
  local rps mbs
  rps=$(awk '/Requests\/sec/ {print $2}' <<< "$output")
  mbs=$(awk '/Transfer\/sec/ {v=$2; u=substr(v, length(v)-1); n=v+0; if (u=="GB") n*=1024; if (u=="KB") n/=1024; print n}' <<< "$output")
  echo "$rps $mbs"
}

report() {
  read -r v_rps v_mbs <<< "$2"
  read -r n_rps n_mbs <<< "$3"
  printf '%-34s vellora %9.1f req/s %8.1f MB/s | nginx %9.1f req/s %8.1f MB/s | nginx/vellora %.2f\n' \
    "$1" "$v_rps" "$v_mbs" "$n_rps" "$n_mbs" "$(echo "$n_rps / $v_rps" | bc -l)"
}

vellora_pdf=$(measure -H "X-Vellora-Token: $token" "http://127.0.0.1:$port/__vellora/book/$pdf_id/source")
nginx_pdf=$(measure "http://127.0.0.1:$nginx_port/book.pdf")
report "50 MB PDF, whole" "$vellora_pdf" "$nginx_pdf"

vellora_pages=$(measure -H "X-Vellora-Token: $token" -s "$work/cycle.lua" "http://127.0.0.1:$port" -- "$work/vellora-pages.txt")
nginx_pages=$(measure -s "$work/cycle.lua" "http://127.0.0.1:$nginx_port" -- "$work/nginx-pages.txt")
report "2,000 page images (20-200 KB)" "$vellora_pages" "$nginx_pages"

# Held connections: 200 that send a request's head a byte at a time and 64 open event streams, as
# slow clients and open pages hold them. A bound call must still answer at once.
python3 - "$port" "$token" "$vellora_pid" <<'PY'
import http.client, socket, statistics, sys, time
port, token, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])

def usage():
    fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0]) / 1024

threads, rss = usage()
head = b"POST /__vellora/ipc/Library HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n[]" % port
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
for number in range(64):
    stream = socket.create_connection(("127.0.0.1", port))
    stream.sendall(b"GET /__vellora/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Vellora-Token: %s\r\n\r\n"
                   % (port, token.encode()))
    held.append(stream)
for at in range(3):
    for connection in held[:200]:
        try:
            connection.send(head[at:at + 1])
        except OSError:
            pass  # the server closed it
    time.sleep(0.5)
took = []
for _ in range(9):
    call = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    began = time.perf_counter()
    try:
        call.request("POST", "/__vellora/ipc/Library", body="[]", headers={"X-Vellora-Token": token})
        call.getresponse().read()
        took.append((time.perf_counter() - began) * 1000)
    except OSError:
        took.append(float("inf"))
    call.close()
held_threads, held_rss = usage()
print("%-34s threads %d -> %d, resident %.1f -> %.1f MB, Library call median %.1f ms"
      % ("200 trickling heads, 64 streams", threads, held_threads, rss, held_rss,
         statistics.median(took)))
PY
