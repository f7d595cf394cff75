#!/usr/bin/env bash
# Installs the packages into a fresh Debian 12 root and runs the service there
# the way systemd would: as the system user "quorvel", with STATE_DIRECTORY
# and NOTIFY_SOCKET set (a datagram socket this script listens on), inside a
# network namespace of this script's own with one veth link. Traffic is sent
# over the link; after SIGTERM the stored bytes are compared with what the
# kernel counted. Prints what arrived on the notify socket and the figures.
#
# Usage (as root, needs network access for mmdebstrap):
#   bench/install_in_debian_root.sh [packages-dir=build-packages] [root-dir]
# Without .deb files in packages-dir, scripts/package.sh builds them first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
debs="$(realpath -m "${1:-$here/build-packages}")"
root="${2:-$(mktemp -d /var/tmp/quorvel-root.XXXXXX)}"
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 2; }

ls "$debs"/quorvel-core_*.deb >/dev/null 2>&1 || "$here/scripts/package.sh" "$debs"
command -v mmdebstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
}

ns_a=qvroot-a-$$ ns_b=qvroot-b-$$
mounted=()
cleanup() {
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "${listener:-}" ] && kill "$listener" 2>/dev/null || true
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  ip netns delete "$ns_a" 2>/dev/null || true
  ip netns delete "$ns_b" 2>/dev/null || true
}
trap cleanup EXIT

echo "== Debian 12 root in $root"
if [ ! -x "$root/usr/bin/apt-get" ]; then
  rmdir "$root" 2>/dev/null || true
  mmdebstrap --variant=apt --include=systemd,iproute2,sqlite3 bookworm "$root"
fi
mkdir -p "$root/tmp/debs"
cp "$debs"/quorvel-core_*.deb "$debs"/quorvel_*.deb "$root/tmp/debs/"
# The names as the root sees them (a glob would be expanded outside it).
core_deb=/tmp/debs/$(cd "$root/tmp/debs" && ls quorvel-core_*.deb | tail -n 1)
desktop_deb=/tmp/debs/$(cd "$root/tmp/debs" && ls quorvel_*.deb | tail -n 1)
for m in proc sys dev; do mount --rbind "/$m" "$root/$m"; mounted+=("$root/$m"); done
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "== apt-get install ./quorvel-core*.deb ./quorvel*.deb"
# mmdebstrap leaves no package lists behind: the dependencies need them.
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  "$core_deb" "$desktop_deb" | tail -n 5
chroot "$root" getent passwd quorvel || { echo "no user quorvel" >&2; exit 1; }
chroot "$root" sh -c 'ls -l /lib/systemd/system/quorvel.service /etc/quorvel/quorvel.ini \
  /usr/share/quorvel/variables.conf /usr/bin/quorvel /usr/bin/quorvel-core'
chroot "$root" sh -c 'systemctl is-enabled quorvel.service || true'

# The state directory as StateDirectory= makes it.
state=/var/lib/quorvel
rm -rf "${root:?}$state"
install -d -m 0750 "$root$state"
chroot "$root" chown quorvel:quorvel "$state"

# The notify socket: every datagram on its own line.
sock=/run/quorvel-notify.sock
notes="$(mktemp)"
rm -f "$root$sock"
python3 - "$root$sock" "$notes" <<'PY' &
import socket, sys, os
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
with open(sys.argv[2], "a", buffering=1) as out:
    while True:
        data = s.recv(4096)
        out.write(data.decode(errors="replace").replace("\n", " ") + "\n")
PY
listener=$!
for _ in $(seq 50); do [ -S "$root$sock" ] && break; sleep 0.1; done

echo "== namespaces $ns_a (service) and $ns_b (peer)"
ip netns add "$ns_a"
ip netns add "$ns_b"
for ns in "$ns_a" "$ns_b"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$ns" link set lo up
done
ip -n "$ns_a" link add qva type veth peer name qvb netns "$ns_b"
ip -n "$ns_a" addr add 10.201.77.1/30 dev qva
ip -n "$ns_b" addr add 10.201.77.2/30 dev qvb
ip -n "$ns_a" link set qva up
ip -n "$ns_b" link set qvb up
mac_a=$(ip netns exec "$ns_a" cat /sys/class/net/qva/address)
mac_b=$(ip netns exec "$ns_b" cat /sys/class/net/qvb/address)
ip -n "$ns_a" neigh replace 10.201.77.2 lladdr "$mac_b" dev qva nud permanent
ip -n "$ns_b" neigh replace 10.201.77.1 lladdr "$mac_a" dev qvb nud permanent
counter() { ip netns exec "$ns_a" cat "/sys/class/net/qva/statistics/$1"; }

echo "== quorvel-core --service as user quorvel"
err="$(mktemp)"
ip netns exec "$ns_a" chroot --userspec=quorvel:quorvel "$root" \
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 STATE_DIRECTORY="$state" NOTIFY_SOCKET="$sock" \
  INVOCATION_ID=quorvel-root-test /usr/bin/quorvel-core --service 2>"$err" &
pid=$!
db="$root$state/traffic.db"
for _ in $(seq 200); do
  grep -q 'READY=1' "$notes" 2>/dev/null && break
  grep -q SIGTERM "$err" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1  # the first poll has taken its baseline
rx0=$(counter rx_bytes) tx0=$(counter tx_bytes)
ip netns exec "$ns_b" python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(500): s.sendto(b"q" * 1200, ("10.201.77.1", 9))'
sleep 3
rx1=$(counter rx_bytes) tx1=$(counter tx_bytes)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=

echo "== standard error of the service"
cat "$err"
echo "== notify socket"
cat "$notes"
grep -q 'READY=1' "$notes" && echo "READY=1: arrived" || echo "READY=1: MISSING"
grep -q 'WATCHDOG=1' "$notes" && echo "WATCHDOG=1: arrived" || echo "WATCHDOG=1: MISSING"
echo "== state directory"
chroot "$root" ls -l "$state"  # owners as the root names them
echo "exit status: $status"
if [ -f "$db" ]; then
  table=$(sqlite3 "$db" "SELECT tablename FROM quorvel_interfaces WHERE name='qva'" 2>/dev/null || true)
  [ -n "$table" ] || table=$(printf '%04x' "$(ip netns exec "$ns_a" cat /sys/class/net/qva/ifindex)" | tail -c 4)
  stored=$(sqlite3 "$db" "SELECT CAST(SUM(received) AS INTEGER) || ' ' || CAST(SUM(send) AS INTEGER) FROM \"$table\"")
  echo "stored (received sent): $stored"
  echo "kernel since the first poll (received sent): $((rx1 - rx0)) $((tx1 - tx0))"
  [ "$stored" = "$((rx1 - rx0)) $((tx1 - tx0))" ] && echo "counted exactly" || echo "NOT counted exactly"
else
  echo "no database in $state"
fi
