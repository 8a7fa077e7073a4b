#!/usr/bin/env bash
# Builds the per-user dependency cache: libraries the units link that
# Debian's packages do not provide the way the units need them, each compiled
# from Debian's own source package of the version installed for the Linux
# build (fetched through a private source list, so apt's configuration stays
# untouched). One part per target:
#   linux/         SUNDIALS (CVODE with the serial vector and the dense matrix
#                  and solver) at -O2, static and position-independent, for
#                  every Linux target: Debian's own libraries are compiled
#                  without optimisation. Also as shared libraries, for the
#                  benchmark's twins of the units.
#   x86_64/, i686/ the same SUNDIALS cross-compiled with mingw-w64, with the
#                  Windows units' other libraries and the simulate tool's
#                  XML parser (tools/windows/deps.sh).
# A part is <cache>/<part>/{include,lib} with a stamp of what it was built
# from, and is rebuilt only when that changes: a source version, a compiler,
# its recipe below. It is built in a scratch folder that then takes the old
# part's place, so builds that read the cache meanwhile see the old part or
# the new one, never half of either.
#
# The cache is $VRX_DEPS, else $VRX_WINDOWS_DEPS (its former name), else
# ~/.cache/vrx-deps: shared by every clone of the user's and outside any
# repository.
#
#   usage: deps.sh [part ...]   (default: linux x86_64 i686)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cache="${VRX_DEPS:-${VRX_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vrx-deps}}"
jobs="${VRX_JOBS:-$(nproc)}"
parts=("$@")
((${#parts[@]})) || parts=(linux x86_64 i686)

# The source package of each library is that of the Linux build's binary
# package, at its version. expat's Debian revisions are security updates,
# each of which takes the last one's place in the security archive: expat's
# source is the release's own revision, of the upstream version installed
# (a stable release keeps it).
declare -A binary_package=([sundials]=libsundials-dev [lapack]=liblapack-dev [libf2c2]=libf2c2-dev
                           [expat]=libexpat1-dev)
source_version() {
    case "$1" in
    expat) dpkg-query -W -f='${source:Upstream-Version}' "${binary_package[$1]}" ;;
    *) dpkg-query -W -f='${source:Version}' "${binary_package[$1]}" ;;
    esac
}
# What apt-get source is asked for.
source_request() {
    case "$1" in
    expat) echo "$1" ;;
    *) echo "$1=$(source_version "$1")" ;;
    esac
}

# ---------------------------------------------------------------- recipes
# Each runs in the scratch folder $work with the unpacked sources in
# ${src[<source package>]} and installs into $stage<prefix>.

# SUNDIALS as every part has it: CVODE alone with its serial vector and dense
# linear algebra, double precision, 64-bit indices (as Debian's build).
sundials_build() {  # <build dir> <prefix> [cmake arguments]
    local dir="$1" prefix="$2"
    shift 2
    run cmake -S "${src[sundials]}" -B "$dir" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 "$@" \
        -DBUILD_CVODE=ON -DBUILD_ARKODE=OFF -DBUILD_CVODES=OFF -DBUILD_IDA=OFF -DBUILD_IDAS=OFF \
        -DBUILD_KINSOL=OFF -DBUILD_FORTRAN_MODULE_INTERFACE=OFF \
        -DSUNDIALS_PRECISION=double -DSUNDIALS_INDEX_SIZE=64 \
        -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_ENABLE_CXX=OFF -DEXAMPLES_INSTALL=OFF -DBUILD_TESTING=OFF
    run cmake --build "$dir" -j "$jobs"
    run env DESTDIR="$stage" cmake --install "$dir"
}

# A part <p> has its source packages in <p>_sources, its recipe <p>_build and
# what else it is built from (compilers, further recipes) printed by <p>_inputs.
linux_sources=(sundials)
linux_inputs() { "${CC:-cc}" --version | head -n1; }
linux_build() {  # <prefix>
    sundials_build "$work/sundials-linux" "$1" -DBUILD_STATIC_LIBS=ON -DBUILD_SHARED_LIBS=ON \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON
}

# x86_64_* and i686_*: the Windows parts.
. "$here/windows/deps.sh"

# What a part is built from; its stamp holds exactly this text.
part_key() {  # <part>
    local name="${1}_sources[@]" s
    for s in "${!name}"; do echo "$s $(source_version "$s")"; done
    "${1}_inputs"
    cmake --version | head -n1
    declare -f sundials_build "${1}_build"
}

# ---------------------------------------------------------------- driver
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
stale=()
for part in "${parts[@]}"; do
    declare -F "${part}_build" >/dev/null || { echo "deps.sh: no part $part" >&2; exit 2; }
    [ -f "$cache/$part/stamp" ] && [ "$(cat "$cache/$part/stamp")" = "$(part_key "$part")" ] ||
        stale+=("$part")
done
((${#stale[@]})) || exit 0

echo "setup: building ${stale[*]} into $cache"
start=$SECONDS
work="$cache/work"
stage="$work/stage"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
log="$cache/build.log"
: >"$log"
run() { echo "[$((SECONDS - start)) s] $*" >>"$log"; "$@" >>"$log" 2>&1 || { tail -n 60 "$log"; echo "setup: failed: $*" >&2; exit 1; }; }

# A private list of Debian's source archives for this release, from the
# mirror of the main archive that apt's own sources name (in either format).
. /etc/os-release
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
          awk '$1 == "deb" || $1 == "URIs:" { for (i = 2; i <= NF; ++i) if ($i ~ /^https?:\/\/.*\/debian\/?$/) { print $i; exit } }' ||
          true)"
mirror="${mirror:-http://deb.debian.org/debian}"
printf 'deb-src %s %s main\ndeb-src %s %s-updates main\n' "$mirror" "$VERSION_CODENAME" \
    "$mirror" "$VERSION_CODENAME" >"$work/apt/sources.list"
apt_private=(-o Dir::Etc::sourcelist="$work/apt/sources.list" -o Dir::Etc::sourceparts=/nonexistent
             -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
             -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
run apt-get "${apt_private[@]}" update
declare -A src=()
for part in "${stale[@]}"; do
    name="${part}_sources[@]"
    for s in "${!name}"; do
        [ -z "${src[$s]:-}" ] || continue
        (cd "$work/src" && run apt-get "${apt_private[@]}" source -q "$(source_request "$s")")
        src[$s]="$(find "$work/src" -maxdepth 1 -type d -name "$s-*" | head -n1)"
    done
done

# The cross builds must not find the cache's own old parts.
unset VRX_DEPS VRX_WINDOWS_DEPS
for part in "${stale[@]}"; do
    "${part}_build" "$cache/$part"
    part_key "$part" >"$stage$cache/$part/stamp"
    rm -rf "$cache/.old-$part"
    [ ! -e "$cache/$part" ] || mv "$cache/$part" "$cache/.old-$part"
    mv "$stage$cache/$part" "$cache/$part"
    rm -rf "$cache/.old-$part"
done
rm -rf "$work"
echo "setup: ${stale[*]} built in $((SECONDS - start)) s"
