#!/usr/bin/env bash
# Builds the Debian packages quorvel and quorvel-core into build-packages/
# and checks them with lintian. Usage: scripts/package.sh [output-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build-packages}")"

# The packaging tools (not needed to build or test the program itself).
tools=(debhelper devscripts lintian fakeroot dpkg-dev)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$root/scripts/install-deps.sh"

# dpkg-buildpackage writes beside the source tree: build from a copy of the
# committed and changed files in a folder of its own. The folder keeps its
# name, so that ccache (when there is one) finds a second build's objects.
work="$root/build-packages-work"
rm -rf "$work"
mkdir -p "$work/quorvel"
trap 'rm -rf "$work"' EXIT
if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=ccache; fi
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   tar --null -T - -cf -) | tar -xf - -C "$work/quorvel"
(cd "$work/quorvel" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
echo "Packages in $out:"
ls -1 "$out"/*.deb

# Errors fail the build; warnings are shown.
lintian --fail-on error --no-tag-display-limit "$out"/*.changes
