#!/usr/bin/env bash
# Fuzzes the query server's request engine with libFuzzer (clang 14, ASan,
# UBSan, LeakSanitizer). Not part of the build or the tests.
#   fuzz/run_fuzz.sh [seconds=600] [build-dir=build-fuzz]
# Crashing inputs land in <build-dir>/crashes; the corpus in <build-dir>/corpus.
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/build-fuzz}

need=()
for p in clang-14 libfuzzer-14-dev qt6-base-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

mkdir -p "$out/corpus" "$out/crashes"
flags=(-std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root/src" -I"$root/tests" $(pkg-config --cflags Qt6Core))
clang++-14 "${flags[@]}" -o "$out/query_engine_fuzz" \
  "$root/fuzz/TCPServerEngine_fuzz.cpp" "$root/src/queryserver/TCPServerEngine.cpp" \
  "$root/src/base/FloatFormat.cpp" $(pkg-config --libs Qt6Core)

# Seeds: one of each command and the odd lines the tests use.
printf 'request_all_data\n' >"$out/corpus/seed_all"
printf 'request_data_4nic/1\r\nVersion\n' >"$out/corpus/seed_pipelined"
printf 'request_data_4date_4nic/45000/2\n' >"$out/corpus/seed_date"
printf 'request_1stday_4nic/0\nlanguagefile_name\n' >"$out/corpus/seed_first"
printf 'DoReport\nDoUpdate\n' >"$out/corpus/seed_active"

cd "$out"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./query_engine_fuzz -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$out/crashes/" "$out/corpus"
