#!/usr/bin/env bash
# The Windows parts of the dependency cache (tools/deps.sh, which sources this
# file): per architecture, x86_64 and i686, the static libraries the Windows
# units link and Debian does not ship for mingw-w64, cross-compiled: SUNDIALS
# (as the Linux part has it), reference LAPACK/BLAS (double precision, with
# the deprecated routines dgeqpf and dtzrqf) and the one libf2c routine the
# units call (d_sign); and expat, the XML parser of the simulate tool's
# Windows build.
#
# Run by itself it builds the whole cache, as tools/deps.sh does.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    exec bash "$(dirname "$0")/../deps.sh" "$@"
fi

x86_64_sources=(sundials lapack libf2c2 expat)
i686_sources=(sundials lapack libf2c2 expat)
x86_64_inputs() { windows_inputs x86_64 x86-64; }
i686_inputs() { windows_inputs i686 i686; }
x86_64_build() { windows_build x86_64 "$1"; }
i686_build() { windows_build i686 "$1"; }

windows_inputs() {  # <arch> <arch as Debian's package names spell it>
    dpkg-query -W -f='${Package} ${Version}\n' "gcc-mingw-w64-$2-posix" "gfortran-mingw-w64-$2-posix"
    cat "$root/cmake/toolchain-mingw.cmake" "$root/cmake/toolchain-$1.cmake"
    declare -f windows_build
}

windows_build() {  # <arch> <prefix>
    local arch="$1" prefix="$2" toolchain="$root/cmake/toolchain-$1.cmake"
    local cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_SHARED_LIBS=OFF)
    sundials_build "$work/sundials-$arch" "$prefix" "${cross[@]}" -DBUILD_STATIC_LIBS=ON

    # The compiler test would run a Windows program.
    run cmake -S "${src[lapack]}" -B "$work/lapack-$arch" -G Ninja "${cross[@]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_Fortran_FLAGS_RELEASE=-O2 \
        -DBUILD_DEPRECATED=ON -DTEST_FORTRAN_COMPILER=OFF -DBUILD_SINGLE=OFF -DBUILD_DOUBLE=ON \
        -DBUILD_COMPLEX=OFF -DBUILD_COMPLEX16=OFF -DCBLAS=OFF -DLAPACKE=OFF -DBUILD_TESTING=OFF
    run cmake --build "$work/lapack-$arch" -j "$jobs"
    run env DESTDIR="$stage" cmake --install "$work/lapack-$arch"

    # libf2c's own build runs a probe program on the target; the units need
    # d_sign alone, with the header in its generic form.
    local dest="$stage$prefix" flags
    mkdir -p "$dest/include" "$dest/lib" "$work/f2c-$arch"
    cp "${src[libf2c2]}/f2c.h0" "$dest/include/f2c.h"
    flags=$(sed -n 's/^set(VRX_MINGW_ARCH_FLAGS "\(.*\)")$/\1/p' "$toolchain")
    run "$arch-w64-mingw32-gcc-posix" -O2 $flags -I"$dest/include" -c "${src[libf2c2]}/d_sign.c" \
        -o "$work/f2c-$arch/d_sign.o"
    run "$arch-w64-mingw32-gcc-ar-posix" rcs "$dest/lib/libf2c.a" "$work/f2c-$arch/d_sign.o"

    # The library alone, with its CMake package (expat::expat). Debian's
    # patches test XML_DTD == 1, as its own (autotools) build defines it;
    # expat's CMake header template defines it empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "${src[expat]}/expat/expat_config.h.cmake"
    run cmake -S "${src[expat]}/expat" -B "$work/expat-$arch" -G Ninja "${cross[@]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
    run cmake --build "$work/expat-$arch" -j "$jobs"
    run env DESTDIR="$stage" cmake --install "$work/expat-$arch"
}
