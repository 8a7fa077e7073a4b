#!/usr/bin/env bash
# The wine prefix of a build tree: made once (about 8 s, 700 MB), then reused;
# one persistent wineserver serves every test while the prefix is in use.
#
#   prefix.sh <prefix>          make the prefix if needed, start the server
#   prefix.sh --stop <prefix>   stop the server and remove its folder
#   prefix.sh --loader          print the wine64 loader
set -euo pipefail
loader() {
    local w
    for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return; }
    done
    echo "prefix.sh: wine64 is not installed (tools/setup.sh)" >&2
    exit 1
}
case "${1:-}" in
    --loader) loader; exit 0 ;;
    --stop)
        # The server goes, and with it the folder it kept under the temporary
        # folder for this prefix (its lock), which wine makes anew when a
        # server starts again.
        export WINEPREFIX="$2"
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        if [ -d "$WINEPREFIX" ]; then
            server="server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
            for dir in /tmp/wine-*/"$server" /tmp/.wine-"$(id -u)"/"$server"; do
                [ -d "$dir" ] && [ -O "$dir" ] || continue
                rm -rf "$dir"
                rmdir "$(dirname "$dir")" 2>/dev/null || true
            done
        fi
        exit 0 ;;
esac
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(loader)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1
fi
# A server that wineboot or an interrupted run left behind makes way for one
# that persists until the cleanup stops it.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit 0 >/dev/null 2>&1
echo "wine prefix $WINEPREFIX ready"
