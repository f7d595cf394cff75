#!/usr/bin/env bash
# Checks that every #include "folder/..." in src/ points to the same folder or to
# a lower layer. Layers, bottom to top:
#   0 base
#   1 settings language storage
#   2 traffic
#   3 reports cases queryserver update
#   4 os graph
#   5 service (the program without windows) gui
#   6 app
# The installer is a program of its own and includes nothing outside its folder.
# Exits 1 and lists the offending lines when an include runs upwards or sideways.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"
find . \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z |
  xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk '
    BEGIN {
      split("base:0 settings:1 language:1 storage:1 traffic:2 reports:3 cases:3 queryserver:3 " \
            "update:3 os:4 graph:4 service:5 gui:5 app:6 installer:99", pairs, " ")
      for (i in pairs) { split(pairs[i], kv, ":"); rank[kv[1]] = kv[2] }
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
      if (from == "installer" || rank[to] >= rank[from]) {
        print "layer violation (" from " -> " to "): " $0; bad = 1
      }
    }
    END { if (bad) exit 1; print "include layers: ok" }'
