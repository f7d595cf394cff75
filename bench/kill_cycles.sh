#!/usr/bin/env bash
# The kill-anywhere run: the real program, in a network namespace of its own
# with traffic flowing, is killed at random moments (start-up, polls, the close
# procedure) N times, then ended normally; prints what the kernel counted and
# what the database holds (they must be equal), after checking the file's
# integrity and that no day row went down after each kill. Needs root.
# Usage: bench/kill_cycles.sh [cycles] [build-dir]
set -euo pipefail
cycles=${1:-200}
build=${2:-build-test}
QUORVEL_KILL_CYCLES=$cycles QT_QPA_PLATFORM=offscreen \
  "$build"/bin/test_e2e --gtest_filter='Program.KilledAtRandomMomentsCountsEveryByteOnce'
