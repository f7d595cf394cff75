#!/usr/bin/env bash
# Figures of the real program, each run in a network namespace of its own
# holding 10 or 1000 veth interfaces (no other traffic): time from start to the
# first poll, CPU per minute and per poll (default one-second poll), resident
# memory, and bytes written to disk, for three ways of running:
#   none    no display: the program runs without any window
#   hidden  Xvfb with a window manager and a tray: the main window stays hidden
#   shown   the same with the main window shown on its live page
#   hidden-nographs  hidden, with every interface's graph window switched off
#           (shown interfaces get a graph window by default)
# and, separately, what snapshots write (runs with one snapshot a minute at 10
# interfaces, idle and with traffic on every interface).
#
# Bytes written are given twice: "written" is the process's write_bytes from
# /proc/<pid>/io (the kernel counts whole page-cache folios there, which on
# kernels with large folios can be far more than was changed), and "disk" is
# what reached the block device, file system journal included: the runs live on
# an ext4 file system of their own on a loop device (disk shows "-" when no
# loop device can be had).
#
# Usage (as root, on a Release build):
#   bench/measure_program.sh [build-dir=build-release] [seconds=60] [counts="10 1000"]
# counts "" runs only the snapshot runs. QUORVEL_BENCH_SNAPSHOTS (default 3)
# sets how many snapshots each snapshot run measures. QUORVEL_BENCH_DISPLAY
# picks the X display (default :84); an X server already running there is used
# as it is.
set -euo pipefail
build=$(cd "${1:-build-release}" && pwd)
seconds=${2:-60}
counts=${3-10 1000}
display=${QUORVEL_BENCH_DISPLAY:-:84}
snapshots=${QUORVEL_BENCH_SNAPSHOTS:-3}
work=$(mktemp -d)
ns=qvbench$$
pid=
sender=
loopdev=
helpers=()

cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null || true
  [[ -n "$sender" ]] && kill "$sender" 2>/dev/null || true
  for h in "${helpers[@]}"; do kill "$h" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  if [[ -n "$loopdev" ]]; then
    umount "$work/fs" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The runs' directories on an ext4 file system of its own (a loop device), so
# that its sector counter says what reached the disk. Its tables are written at
# once, not by a background thread during the runs.
if truncate -s 512M "$work/fs.img" && mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/fs.img" >/dev/null 2>&1 &&
  mkdir -p "$work/fs" && mount -o loop "$work/fs.img" "$work/fs" 2>/dev/null; then
  loopdev=$(basename "$(findmnt -no SOURCE "$work/fs")")
  runs=$work/fs
else
  runs=$work
fi
# Bytes the file system has sent to its device so far, after writing back all
# it holds ("-" without a loop device).
disk_bytes() {
  if [[ -z "$loopdev" ]]; then
    echo -
    return
  fi
  sync -f "$runs"
  awk '{print $7 * 512}' "/sys/block/$loopdev/stat"
}

# Runs the command until it succeeds, for at most `limit` seconds.
wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.01
  done
}

# The process's CPU time in nanoseconds, all its threads (scheduler figures:
# the tick-based ones are too coarse for a few milliseconds a minute).
cpu_ns() {
  local sum=0 t
  for t in /proc/"$pid"/task/*/schedstat; do
    read -r run _ <"$t" || continue
    sum=$((sum + run))
  done
  echo "$sum"
}
written() { awk '/^write_bytes/ {print $2}' "/proc/$pid/io"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }

# The counter ledger is committed right after the first reading of the interfaces.
counting() {
  python3 - "$1/traffic.db" <<'PY' 2>/dev/null
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=0.2)
n = db.execute("SELECT count(*) FROM quorvel_counters WHERE lastreceived IS NOT NULL").fetchone()[0]
sys.exit(0 if n > 0 else 1)
PY
}

# Traffic on every interface of the namespace: a small raw Ethernet frame
# (local experimental EtherType, no IP) sent from both ends of each veth pair
# five times a second, so every counter moves between two snapshots.
start_traffic() {
  ip netns exec "$ns" python3 - <<'PY' &
import os, socket, time
frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + b"\x88\xb5" + b"q" * 100
links = [n for n in os.listdir("/sys/class/net") if n != "lo"]
socks = []
for name in links:
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((name, 0))
    socks.append(s)
end = time.time() + 3600
while time.time() < end:
    for s in socks:
        s.send(frame)
    time.sleep(0.2)
PY
  sender=$!
}
stop_traffic() {
  [[ -n "$sender" ]] && kill "$sender" 2>/dev/null || true
  wait "$sender" 2>/dev/null || true
  sender=
}

# A namespace with `count` veth interfaces (count / 2 pairs), all up.
make_namespace() {
  local count=$1 i
  ip netns del "$ns" 2>/dev/null || true
  ip netns add "$ns"
  # No IPv6 on the links: its address set-up and neighbour discovery would make
  # "idle" interfaces send and receive for their first minutes.
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
    net.ipv6.conf.default.disable_ipv6=1 || true
  {
    echo "link set lo up"
    for ((i = 0; i < count / 2; i++)); do
      echo "link add qv${i}a type veth peer name qv${i}b"
      echo "link set qv${i}a up"
      echo "link set qv${i}b up"
    done
  } | ip -n "$ns" -batch -
}

start_display() {
  local socket=/tmp/.X11-unix/X${display#:}
  if [[ ! -S "$socket" ]]; then
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    helpers+=($!)
    wait_until 20 test -S "$socket" || { echo "Xvfb did not start on $display" >&2; exit 1; }
  fi
  DISPLAY=$display openbox >/dev/null 2>&1 &
  helpers+=($!)
  DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 \
    --height 24 >/dev/null 2>&1 &
  helpers+=($!)
  sleep 1
}

# SIGTERM, and at most a minute for the program to store everything and end.
stop_program() {
  kill -TERM "$pid"
  if ! wait_until 60 bash -c "! kill -0 $pid 2>/dev/null"; then
    echo "pid $pid did not end within 60 s of SIGTERM" >&2
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null || true
  pid=
}

# One run: prints "mode count start cpu/min cpu/poll rss written disk".
measure() {
  local mode=$1 count=$2 ini=$3 window=$4
  local dir=$runs/$mode-$count
  mkdir -p "$dir/run"
  chmod 700 "$dir/run"  # Qt accepts no other runtime directory
  cp "$build"/bin/quorvel "$build"/bin/quorvel-core "$build"/bin/*.conf "$build"/bin/*.lan "$dir"/
  printf '%b' "$ini" >"$dir/quorvel.ini"
  local env=(env -i PATH="$PATH" HOME="$dir/run" XDG_RUNTIME_DIR="$dir/run"
    XDG_CONFIG_HOME="$dir/run/config")
  [[ $mode != none* ]] && env+=(DISPLAY="$display")
  if [[ $mode == *-nographs ]]; then
    # A first run makes the interfaces' tables; then every graph window is
    # switched off in their preferences, as the interfaces page would.
    ip netns exec "$ns" "${env[@]}" "$dir/quorvel" >/dev/null 2>&1 &
    pid=$!
    wait_until 120 counting "$dir" || { echo "$mode $count: no first poll" >&2; exit 1; }
    stop_program
    python3 - "$dir/traffic.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%\\_prefs' ESCAPE '\\'").fetchall():
    db.execute('UPDATE "%s" SET showoptions = substr(showoptions, 1, 1) || \'0\' || substr(showoptions, 3)' % name)
db.commit()
PY
  fi
  local start ready
  start=$(date +%s.%N)
  ip netns exec "$ns" "${env[@]}" "$dir/quorvel" >/dev/null 2>"$dir/stderr" &
  pid=$!
  if ! wait_until 120 counting "$dir"; then
    echo "$mode $count: no first poll within 120 s" >&2
    cat "$dir/stderr" >&2
    exit 1
  fi
  ready=$(date +%s.%N)
  [[ $mode == *-traffic ]] && start_traffic
  local c0 w0 d0 c1 w1 d1 rss
  if [[ $mode == *snap* ]]; then
    # The snapshot timer started with the program, so snapshots fall about a
    # minute, two minutes, ... after the first poll: first a window between
    # two snapshots (nothing may be written), then one holding `snapshots`.
    sleep 5
    d0=$(disk_bytes)
    w0=$(written)
    sleep 45
    d1=$(disk_bytes)
    w1=$(written)
    awk -v m="$mode" -v w="$((w1 - w0))" -v d="$d0" -v e="$d1" 'BEGIN {
      printf "%-16s between snapshots (45 s): written %.1f KB, disk %s KB\n", m, w / 1024,
             d == "-" ? "-" : sprintf("%.1f", (e - d) / 1024)
    }' >&2
    window=$((60 * snapshots))
  else
    sleep 2
  fi
  c0=$(cpu_ns)
  w0=$(written)
  d0=$(disk_bytes)
  sleep "$window"
  c1=$(cpu_ns)
  w1=$(written)
  d1=$(disk_bytes)
  rss=$(rss_kb)
  stop_traffic
  stop_program
  awk -v m="$mode" -v n="$count" -v s="$start" -v r="$ready" -v c0="$c0" -v c1="$c1" \
    -v w0="$w0" -v w1="$w1" -v d0="$d0" -v d1="$d1" -v rss="$rss" -v t="$window" 'BEGIN {
    cpu = (c1 - c0) / 1e9
    printf "%-16s %5d %8.3f s %9.1f ms %9.1f us %7.1f MB %9.1f KB %9s KB\n", m, n, r - s,
           cpu * 60 / t * 1000, cpu / t * 1e6, rss / 1024, (w1 - w0) / 1024,
           d0 == "-" ? "-" : sprintf("%.1f", (d1 - d0) / 1024)
  }'
}

[[ $(id -u) -eq 0 ]] || { echo "needs root (network namespaces)" >&2; exit 1; }
[[ -n "$counts" ]] && start_display
echo "measuring window: $seconds s per run after the first poll; one poll a second"
printf '%-16s %5s %10s %12s %12s %10s %12s %12s\n' mode ifaces start cpu/minute cpu/poll rss \
  written disk
for count in $counts; do
  make_namespace "$count"
  measure none "$count" "" "$seconds"
  measure hidden "$count" "[Window]\nVisible=0\n" "$seconds"
  measure shown "$count" "[Window]\nVisible=1\n" "$seconds"
  measure hidden-nographs "$count" "[Window]\nVisible=0\n" "$seconds"
done

# Snapshots: one a minute without a display at 10 interfaces, idle and with
# traffic on every interface; the CPU figures include the snapshots.
make_namespace 10
echo "snapshots every minute (CacheInterval=1), 10 interfaces, $snapshots snapshots per run:"
measure none-snap 10 "[General]\nCacheInterval=1\n" 0
measure none-snap-traffic 10 "[General]\nCacheInterval=1\n" 0
echo "per snapshot: the written and disk figures above divided by $snapshots; with the" \
  "default options (one snapshot every 5 minutes, nothing written between them) an hour" \
  "writes 12 snapshots"
