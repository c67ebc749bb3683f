# SPDX-License-Identifier: MIT
# Sourced by the CI scripts that run Windows programs under wine.

# Wine's own error messages stay on, so that a failure under it can be
# read; its notes on what it does not implement are left out. (The mingw
# test preset sets the same for the tests that CTest runs by hand.)
export WINEDEBUG=fixme-all

# new_wine_prefix FOLDER: makes a fresh wine prefix in FOLDER and exports
# it as WINEPREFIX. Now and then wine's own start-up crashes while it
# builds a prefix (its service manager faults), and every later program in
# that prefix then waits for the service manager for ever: such a prefix is
# thrown away and made again, up to three times.
new_wine_prefix() {
  export WINEPREFIX="$1"
  local attempt log
  for attempt in 1 2 3; do
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    if log=$(timeout 300 wineboot --init 2>&1 && timeout 300 wineserver --wait 2>&1) &&
      ! grep -q 'Unhandled' <<<"$log" &&
      timeout 120 wine cmd /c exit >/dev/null 2>&1 && timeout 120 wineserver --wait; then
      return 0
    fi
    printf 'wine prefix %s, try %d, did not start cleanly:\n%s\n' "$WINEPREFIX" "$attempt" "$(tail -n 5 <<<"$log")" >&2
  done
  echo "no working wine prefix in $WINEPREFIX after three tries" >&2
  return 1
}

# Runs a Windows program under wine, bounded, so that a wine that hangs
# fails the check instead of stalling it. Now and then wine's own start-up
# fails before the program runs ("failed to map the shared user data"):
# then the program is started once more. Its standard error comes after
# it has ended.
wine_bounded() {
  local log attempt status
  log=$(mktemp)
  for attempt in 1 2; do
    status=0
    timeout 300 wine "$@" 2>"$log" || status=$?
    cat "$log" >&2
    if [ "$status" -eq 0 ] || ! grep -q 'failed to map the shared user data' "$log"; then
      break
    fi
    echo "wine did not start (try $attempt): starting it again" >&2
  done
  rm -f "$log"
  return "$status"
}
