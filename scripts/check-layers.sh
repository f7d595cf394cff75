#!/usr/bin/env bash
# Checks that every #include "folder/..." in src/ points to the same folder or to
# a lower layer. The folders and their layers are those of src/layers.txt; a
# folder counts with all its subfolders. A folder whose layer is "-" is a
# program of its own and includes nothing outside itself.
# Exits 1 and lists the offending lines when an include runs upwards or sideways.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"
find . \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z |
  xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk '
    FNR == NR {
      if ($0 ~ /^[[:space:]]*(#|$)/) next
      rank[$1] = ($2 == "-") ? 99 : $2
      own[$1] = ($2 == "-")
      next
    }
    {
      file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
      from = file; sub(/\/.*/, "", from)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      if (target !~ /\//) next              # same-folder include
      to = target; sub(/\/.*/, "", to)
      if (!(from in rank)) { print "unknown folder: " file; bad = 1; next }
      if (!(to in rank)) { print "include of unknown folder: " $0; bad = 1; next }
      if (from == to) next
      if (own[from] || rank[to] >= rank[from]) {
        print "layer violation (" from " -> " to "): " $0; bad = 1
      }
    }
    END { if (bad) exit 1; print "include layers: ok" }' layers.txt -
