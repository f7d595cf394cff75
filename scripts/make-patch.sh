#!/usr/bin/env bash
# Makes the files a release publishes for the program's online update, from a
# built program directory:
#   quorvel-<version>.7z  the patch archive
#   version.txt           the new version (a.b.c.d), read by the update check
#   urls.txt              the patch's address and the archive's SHA-256
# Upload all three to <base-url>; variables.conf's "Update" and "urls" keys
# name version.txt and urls.txt there.
#
# The installer unpacks the archive without folders into the program
# directory, so only the files at the top of <bin-dir> go into it. Left out:
# the installer itself (it is running while the archive is unpacked), tests
# and benchmarks, and what belongs to the user (options, database, cache,
# error file, backups).
#
# Usage: scripts/make-patch.sh <bin-dir> <version> <base-url> [<out-dir>]
set -euo pipefail

usage() {
  echo "usage: $0 <bin-dir> <version a.b.c.d> <base-url> [<out-dir>]" >&2
  exit 2
}
[ $# -ge 3 ] && [ $# -le 4 ] || usage
bin=$1
version=$2
base=${3%/}
out=${4:-release}

[ -d "$bin" ] || { echo "$0: no such directory: $bin" >&2; exit 1; }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
  echo "$0: the version must be four numbers a.b.c.d, not '$version'" >&2
  exit 1
}
[[ $base =~ ^https?://[^[:space:]\"]+$ ]] || {
  echo "$0: the base URL must be an http or https address without blanks, not '$base'" >&2
  exit 1
}
command -v 7za >/dev/null || { echo "$0: 7za not found (Debian package p7zip-full)" >&2; exit 1; }

files=()
skipped=()
while IFS= read -r -d '' path; do
  name=${path##*/}
  if [ -d "$path" ]; then
    skipped+=("$name/")
    continue
  fi
  case "$name" in
    update | test_* | quorvel_bench* | quorvel.ini | *.db | *.db-* | *.cache | error.txt | *.tab | *.part | quorvel_patch*)
      continue ;;
  esac
  [ -f "$path" ] && files+=("$path")
done < <(find "$bin" -mindepth 1 -maxdepth 1 -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "$0: nothing to pack in $bin" >&2; exit 1; }

mkdir -p "$out"
archive="$out/quorvel-$version.7z"
rm -f "$archive"
7za a -t7z -bd -y "$archive" "${files[@]}" >/dev/null
hash=$(sha256sum "$archive" | cut -d' ' -f1)
printf '%s\n' "$version" >"$out/version.txt"
printf '"%s" %s\n' "$base/quorvel-$version.7z" "$hash" >"$out/urls.txt"

echo "packed ${#files[@]} files into $archive (SHA-256 $hash)"
if [ ${#skipped[@]} -gt 0 ]; then
  echo "not packed (folders cannot be delivered by a patch): ${skipped[*]}"
fi
