#!/usr/bin/env bash
# The same seed and settings give the same flight on every target: the host trace tool and
# a Windows one (i686 or x86-64, run under Wine) must print identical bytes. Wine runs in
# the caller's prefix (WINEPREFIX), else in build/wineprefix.
set -uo pipefail
host=$1 windows=$2
source "$(dirname "$0")/../scripts/lib/wine.sh"
setup_wine "${WINEPREFIX:-}"
on_exit stop_own_wineserver
status=0
while read -r args; do
  if cmp -s <("$host" $args) <(wine "$windows" $args); then
    echo "same: $args"
  else
    echo "DIFFERENT: $args"; status=1
  fi
done <<'CASES'
--steps 10
--seed 42 --width 640 --height 480 --steps 300 --bee-count 7
--seed -1 --width 152 --height 112 --steps 500 --bee-count 3 --bee-acceleration -4 --bee-velocity 40000 --wasp-acceleration 7 --wasp-velocity -3
--seed 9 --steps 200 --bee-count 2 --bee-acceleration 2000000000 --bee-velocity 70000 --wasp-acceleration -6 --wasp-velocity 50000
--seed 11 --steps 100 --bee-count 50 --bee-acceleration -2147483648 --bee-velocity -2147483648 --wasp-acceleration -2147483648 --wasp-velocity -2147483648
--seed 1700000000 --width 1920 --height 1080 --steps 40 --bee-count 2000
--seed 3 --steps 500 --bee-count 8 --bee-acceleration 5000 --bee-velocity 30000 --wasp-acceleration 5000 --wasp-velocity 30000
CASES
# Refusals match too: same status, nothing on stdout.
for args in "--bee-count 0" "--wasp-acceleration 0" "--width 2 --height 300" "--speed 3" "--seed" "--seed x"; do
  hout=$("$host" $args 2>/dev/null); hs=$?
  wout=$(wine "$windows" $args 2>/dev/null); ws=$?
  if [ "$hs" = 2 ] && [ "$ws" = 2 ] && [ -z "$hout$wout" ]; then echo "refused on both: $args"; else echo "REFUSAL DIFFERS: $args ($hs/$ws)"; status=1; fi
done
exit $status
