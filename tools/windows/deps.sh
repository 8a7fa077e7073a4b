#!/usr/bin/env bash
# Cross-builds the static libraries the Windows units link and Debian does not
# ship for mingw-w64: SUNDIALS (CVODE with the serial vector and the dense
# matrix and solver), reference LAPACK/BLAS (double precision, with the
# deprecated routines dgeqpf and dtzrqf) and the one libf2c routine the units
# call (d_sign). The sources are Debian's own source packages of the versions
# installed for the Linux build, fetched through a private source list, so
# apt's configuration stays untouched.
#
# Result: $VRX_WINDOWS_DEPS/{x86_64,i686}/{include,lib}; default
# ~/.cache/vrx-windows-deps, shared by every clone on the machine and outside
# any repository. Rebuilt only when a source version, the cross compiler or
# this script changes (the stamp file records what it was built from).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${VRX_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vrx-windows-deps}"
jobs="${VRX_JOBS:-$(nproc)}"
archs=(x86_64 i686)

# Source package = version of the Linux build's binary package.
declare -A sources=([sundials]=libsundials-dev [lapack]=liblapack-dev [libf2c2]=libf2c2-dev)
key="$(for s in sundials lapack libf2c2; do
           dpkg-query -W -f="$s "'${source:Version}\n' "${sources[$s]}"
       done
       dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix \
           gcc-mingw-w64-i686-posix gfortran-mingw-w64-i686-posix
       cat "${BASH_SOURCE[0]}" "$root"/cmake/toolchain-*.cmake | sha256sum)"

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$key" ]; then
    exit 0
fi
echo "setup: building the Windows dependencies into $cache"
start=$SECONDS
rm -rf "$cache/stamp" "${archs[@]/#/$cache/}" "$cache/work"
work="$cache/work"
mkdir -p "$work/apt/lists/partial" "$work/src"

# A private list of Debian's source archives for this release.
. /etc/os-release
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\/*\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)"
mirror="${mirror:-http://deb.debian.org/debian}"
printf 'deb-src %s %s main\ndeb-src %s %s-updates main\n' "$mirror" "$VERSION_CODENAME" \
    "$mirror" "$VERSION_CODENAME" >"$work/apt/sources.list"
apt_private=(-o Dir::Etc::sourcelist="$work/apt/sources.list" -o Dir::Etc::sourceparts=/nonexistent
             -o Dir::State::Lists="$work/apt/lists" -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
log="$cache/build.log"; : >"$log"
run() { echo "[$((SECONDS - start)) s] $*" >>"$log"; "$@" >>"$log" 2>&1 || { tail -n 60 "$log"; echo "setup: failed: $*" >&2; exit 1; }; }
run apt-get "${apt_private[@]}" update
(cd "$work/src" && for s in sundials lapack libf2c2; do
     run apt-get "${apt_private[@]}" source -q "$s=$(dpkg-query -W -f='${source:Version}' "${sources[$s]}")"
 done)
src_sundials="$(find "$work/src" -maxdepth 1 -type d -name 'sundials-*' | head -n1)"
src_lapack="$(find "$work/src" -maxdepth 1 -type d -name 'lapack-*' | head -n1)"
src_f2c="$(find "$work/src" -maxdepth 1 -type d -name 'libf2c2-*' | head -n1)"

for arch in "${archs[@]}"; do
    prefix="$cache/$arch"
    toolchain="$root/cmake/toolchain-$arch.cmake"
    common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_Fortran_FLAGS_RELEASE=-O2
            -DBUILD_SHARED_LIBS=OFF)

    run cmake -S "$src_sundials" -B "$work/sundials-$arch" "${common[@]}" \
        -DBUILD_STATIC_LIBS=ON -DBUILD_CVODE=ON -DBUILD_ARKODE=OFF -DBUILD_CVODES=OFF -DBUILD_IDA=OFF \
        -DBUILD_IDAS=OFF -DBUILD_KINSOL=OFF -DBUILD_FORTRAN_MODULE_INTERFACE=OFF \
        -DSUNDIALS_PRECISION=double -DSUNDIALS_INDEX_SIZE=64 \
        -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_ENABLE_CXX=OFF -DEXAMPLES_INSTALL=OFF -DBUILD_TESTING=OFF
    run cmake --build "$work/sundials-$arch" -j "$jobs" --target install

    # The compiler test would run a Windows program.
    run cmake -S "$src_lapack" -B "$work/lapack-$arch" "${common[@]}" \
        -DBUILD_DEPRECATED=ON -DTEST_FORTRAN_COMPILER=OFF -DBUILD_SINGLE=OFF -DBUILD_DOUBLE=ON \
        -DBUILD_COMPLEX=OFF -DBUILD_COMPLEX16=OFF -DCBLAS=OFF -DLAPACKE=OFF -DBUILD_TESTING=OFF
    run cmake --build "$work/lapack-$arch" -j "$jobs" --target install

    # libf2c's own build runs a probe program on the target; the units need
    # d_sign alone, with the header in its generic form.
    mkdir -p "$prefix/include" "$prefix/lib" "$work/f2c-$arch"
    cp "$src_f2c/f2c.h0" "$prefix/include/f2c.h"
    flags=$(sed -n 's/^set(VRX_MINGW_ARCH_FLAGS "\(.*\)")$/\1/p' "$toolchain")
    run "$arch-w64-mingw32-gcc-posix" -O2 $flags -I"$prefix/include" -c "$src_f2c/d_sign.c" -o "$work/f2c-$arch/d_sign.o"
    run "$arch-w64-mingw32-gcc-ar-posix" rcs "$prefix/lib/libf2c.a" "$work/f2c-$arch/d_sign.o"
done

rm -rf "$work"
printf '%s\n' "$key" >"$cache/stamp"
echo "setup: Windows dependencies built in $((SECONDS - start)) s"
