#!/usr/bin/env bash
# The wine prefix of a build tree: made once (about 8 s, 700 MB), then reused.
# Its server is wine's own, started by the first program and ending a few
# seconds after the last. A program interrupted in its start-up can hold it
# for ever, though, so a watch ends the server, with every program on it, and
# removes its folder when the suite that made the prefix ready (the caller,
# ctest) ends without its cleanup.
#
#   prefix.sh <prefix>          make the prefix if needed, start the watch
#   prefix.sh --stop <prefix>   end the watch and the server, remove its folder
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Ends the watch of an earlier suite of the build tree, should it still be
# ending its server: one started again right after an interrupt would have
# its own server ended and its folder removed under it.
end_watch() { [ ! -f "$TMPDIR/watch" ] || kill -- "-$(cat "$TMPDIR/watch")" 2>/dev/null || true; }
if [ "$1" = --stop ]; then
    . "$here/env.sh" "$2"
    end_watch
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$TMPDIR"
    exit 0
fi
. "$here/env.sh" "$1"
end_watch
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1
fi
# A program started once brings a prefix of an older wine up to date, before
# the tests' programs start.
"$wine" cmd /c exit 0 >/dev/null 2>&1
# The watch has a session of its own, out of reach of the interrupt, and
# none of the caller's output, which the caller waits to see closed. A wine
# program that was starting as the caller ended brings a server up again
# once the watch has ended it: the watch ends the server until none has come
# up for 3 seconds (wineserver -k fails where there is none).
setsid bash -c 'tail --pid="$1" -f /dev/null
    quiet=0
    while [ "$quiet" -lt 3 ]; do
        if wineserver -k 2>/dev/null; then quiet=0; else quiet=$((quiet + 1)); fi
        sleep 1
    done
    rm -rf "$TMPDIR"' watch "$PPID" </dev/null >/dev/null 2>&1 &
echo "$!" >"$TMPDIR/watch"
echo "wine prefix $WINEPREFIX ready"
