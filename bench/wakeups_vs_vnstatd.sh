#!/usr/bin/env bash
# Wake-ups, CPU and memory of quorvel-core beside Debian's vnStat daemon
# (vnstatd), both polling the same ten links at the same interval in one run:
# a network namespace of this script's own holds five veth pairs (ten links,
# no other traffic) and both programs run in it side by side for the same
# window.
#
# Figures per program and minute of the window:
#   wakeups  times its threads went to sleep and woke again (voluntary context
#            switches of all threads, /proc/<pid>/task/*/status)
#   cpu      CPU time of all threads (scheduler figures, /proc/<pid>/task/*/schedstat)
#   pss      its share of memory at the end (Pss of /proc/<pid>/smaps_rollup)
#
# vnStat is used as it comes from Debian (apt-get install vnstat), as a
# yardstick only; its system service is not touched: this run has a
# configuration and a database directory of its own.
#
# Both programs save every five minutes (quorvel's snapshot, vnstatd's
# SaveInterval), which costs more than many polls: a window of whole save
# periods (the default, ten minutes) compares like with like, a shorter one
# depends on whether a save fell into it.
#
# Usage (as root, on a Release build):
#   bench/wakeups_vs_vnstatd.sh [build-dir=build-release] [seconds=600] [poll-seconds=5] [options]
# `options`: more lines for quorvel's [General] section, e.g. "AppTraffic=0"
# (traffic per application off, the work vnstatd does alone).
# With PERF_OUT=file, perf records quorvel-core's call stacks in the window
# (unwound from debug information: a package build with its -dbgsym files).
set -euo pipefail
build=$(cd "${1:-build-release}" && pwd)
seconds=${2:-600}
poll=${3:-5}
extra=${4:-}
work=$(mktemp -d)
ns=qvwake$$
qpid=
vpid=

cleanup() {
  [[ -n "$qpid" ]] && kill -KILL "$qpid" 2>/dev/null || true
  [[ -n "$vpid" ]] && kill -KILL "$vpid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[[ $(id -u) -eq 0 ]] || { echo "needs root (network namespaces)" >&2; exit 1; }
command -v vnstatd >/dev/null || { echo "vnstatd is missing: apt-get install vnstat" >&2; exit 1; }

wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# Sums of all threads: voluntary context switches, CPU nanoseconds.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s + 0}'; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s}'; }
pss_kb() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup; }
threads() { ls /proc/"$1"/task | wc -l; }

# Ten links: five veth pairs, up, without IPv6 (its neighbour discovery would
# move the counters of "idle" links for their first minutes).
ip netns add "$ns"
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
{
  echo "link set lo up"
  for i in 0 1 2 3 4; do
    echo "link add qv${i}a type veth peer name qv${i}b"
    echo "link set qv${i}a up"
    echo "link set qv${i}b up"
  done
} | ip -n "$ns" -batch -

# quorvel-core with the default options but the poll interval.
mkdir -p "$work/quorvel/run"
chmod 700 "$work/quorvel/run"
cp "$build"/bin/quorvel-core "$build"/bin/*.conf "$build"/bin/*.lan "$work/quorvel/"
printf '[General]\nnicengineintervall=%s\n%s\n' "$poll" "$extra" >"$work/quorvel/quorvel.ini"
ip netns exec "$ns" env -i PATH="$PATH" HOME="$work/quorvel/run" \
  XDG_RUNTIME_DIR="$work/quorvel/run" XDG_CONFIG_HOME="$work/quorvel/run/config" \
  "$work/quorvel/quorvel-core" >/dev/null 2>"$work/quorvel/stderr" &
qpid=$!

# vnstatd reading every link at the same interval, saving as often as it may.
mkdir -p "$work/vnstat/db"
cat >"$work/vnstat/vnstat.conf" <<CONF
DatabaseDir "$work/vnstat/db"
UpdateInterval $poll
PollInterval $poll
SaveInterval 5
AlwaysAddNewInterfaces 1
UseLogging 0
CONF
ip netns exec "$ns" vnstatd -n --config "$work/vnstat/vnstat.conf" >"$work/vnstat/out" 2>&1 &
vpid=$!

# Both are counting: quorvel's ledger holds readings, vnstatd knows the links.
counting() {
  python3 - "$work/quorvel/traffic.db" <<'PY' 2>/dev/null
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=0.2)
n = db.execute("SELECT count(*) FROM quorvel_counters WHERE lastreceived IS NOT NULL").fetchone()[0]
sys.exit(0 if n > 0 else 1)
PY
}
wait_until 60 counting || { echo "quorvel-core did not start:" >&2; cat "$work/quorvel/stderr" >&2; exit 1; }
wait_until 60 test -e "$work/vnstat/db/vnstat.db" || { echo "vnstatd did not start:" >&2; cat "$work/vnstat/out" >&2; exit 1; }
# Start-up behind both.
sleep $((2 * poll))

q0=$(switches $qpid) qc0=$(cpu_ns $qpid) v0=$(switches $vpid) vc0=$(cpu_ns $vpid)
if [[ -n "${PERF_OUT:-}" ]]; then
  # Where quorvel-core's time goes (its figures then include perf's cost).
  perf record -q -F 20000 --call-graph dwarf,16384 -p "$qpid" -o "$PERF_OUT" -- sleep "$seconds" >/dev/null 2>&1
else
  sleep "$seconds"
fi
q1=$(switches $qpid) qc1=$(cpu_ns $qpid) v1=$(switches $vpid) vc1=$(cpu_ns $vpid)
qpss=$(pss_kb $qpid) vpss=$(pss_kb $vpid) qthreads=$(threads $qpid) vthreads=$(threads $vpid)
links=$(ip -n "$ns" -o link show | grep -vc ': lo:')

echo "ten links ($links in the namespace), poll every $poll s, window $seconds s, one run side by side"
printf '%-14s %8s %14s %14s %10s\n' program threads wakeups/min cpu/min pss
awk -v t="$seconds" -v n="quorvel-core" -v th="$qthreads" -v w="$((q1 - q0))" -v c="$((qc1 - qc0))" -v p="$qpss" \
  'BEGIN {printf "%-14s %8d %14.1f %11.2f ms %7.1f MB\n", n, th, w * 60 / t, c / 1e6 * 60 / t, p / 1024}'
awk -v t="$seconds" -v n="vnstatd" -v th="$vthreads" -v w="$((v1 - v0))" -v c="$((vc1 - vc0))" -v p="$vpss" \
  'BEGIN {printf "%-14s %8d %14.1f %11.2f ms %7.1f MB\n", n, th, w * 60 / t, c / 1e6 * 60 / t, p / 1024}'
awk -v a="$((qc1 - qc0))" -v b="$((vc1 - vc0))" 'BEGIN {if (b > 0) printf "CPU ratio quorvel-core / vnstatd: %.2f\n", a / b}'
echo "expected wake-ups of quorvel-core: about $((60 / poll)) polls a minute, plus its day check (1/min)"

kill -TERM "$qpid" "$vpid"
wait "$qpid" 2>/dev/null || true
wait "$vpid" 2>/dev/null || true
qpid= vpid=
