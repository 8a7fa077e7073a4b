# The environment of every wine command on a build tree's prefix, sourced by
# the scripts beside it with the prefix as its argument; sets $wine to the
# wine64 loader. Quiet, without the .NET and HTML engines, and without the
# menu builder, which would make desktop-entry folders in the user's home.
# Wine keeps a server's folder under $TMPDIR, and leaves it there when the
# server ends, or is ended with its programs by an interrupt, and its font
# cache under $XDG_CACHE_HOME where the system has none for wine's fonts:
# both are kept in one folder of the build tree, beside the prefix.
# Wine programs take an interrupt (CTRL-C) as a console event and end as
# if nothing had happened: a script that waits for one ends when it returns,
# not to start the next (on a server the suite's watch may have ended).
trap 'exit 130' INT
export WINEPREFIX="$(realpath -m "$1")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export TMPDIR="$WINEPREFIX.tmp"
export XDG_CACHE_HOME="$TMPDIR/cache"
mkdir -p "$TMPDIR"
for wine in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)" ""; do
    [ -n "$wine" ] && [ -x "$wine" ] && break
done
[ -n "$wine" ] || { echo "wine64 is not installed (tools/setup.sh)" >&2; exit 1; }
