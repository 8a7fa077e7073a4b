#!/usr/bin/env bash
# Installs what the build and the tests need, idempotently: Debian packages that
# are missing (with the mingw-w64 cross compilers and wine for the Windows
# units), a "de_DE.UTF-8" locale for the decimal-comma tests, the dependency
# cache (the units' optimised SUNDIALS and the Windows units' cross-built
# libraries), and a Python virtual environment (.venv) with pinned host and
# reader packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Every package whose commands the scripts and the tests run beyond a minimal
# Debian system: python3-venv gives the interpreter its ensurepip, and
# build-essential brings dpkg-dev, whose dpkg-source (with xz-utils and patch)
# unpacks the source packages of the dependency cache.
debs=(build-essential cmake ninja-build pkg-config python3 python3-venv
      libsundials-dev liblapack-dev libblas-dev libf2c2-dev zlib1g-dev libmatio-dev libexpat1-dev libzip-dev
      libgtest-dev clang libclang-rt-14-dev llvm locales binutils
      libtpl-dev patchelf
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
      gfortran-mingw-w64-x86-64-posix gfortran-mingw-w64-i686-posix wine wine64)

# What only root can do, as one command: the missing packages, then a locale
# whose decimal separator is a comma (so that the locale-independence tests
# have something to defend against), kept in locale.gen so that the next
# regeneration keeps it too.
missing=()
for p in "${debs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
steps=() what=()
if ((${#missing[@]})); then
    steps+=("apt-get update -qq && apt-get install -y -qq --no-install-recommends ${missing[*]}")
    what+=("the Debian packages ${missing[*]}")
fi
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    steps+=("{ grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen; } && locale-gen")
    what+=("the locale de_DE.UTF-8")
fi
if ((${#steps[@]})); then
    command=$(printf ' && %s' "${steps[@]}")
    command="${command# && }"
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        printf 'setup: missing %s\n' "${what[@]}" >&2
        printf 'setup: as root (there is no sudo here), run:\n  %s\n' "$command" >&2
        exit 1
    fi
    echo "setup: installing ${what[*]}"
    out="$("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive bash -c "$command" 2>&1)" || {
        printf '%s\n' "$out" >&2
        printf 'setup: failed, as root: %s\n' "$command" >&2
        exit 1
    }
fi

# Static libraries that Debian does not ship the way the units need them
# (SUNDIALS with optimisation; mingw-w64 builds for the Windows units), built
# once per user from Debian's sources.
bash "$here/tools/deps.sh"

# Python side: FMPy as an independent host and validator, scipy as an
# independent reader of the MAT files the units write. An environment left
# without pip (made while python3-venv was missing) is made anew.
venv="$here/.venv"
if ! "$venv/bin/python" -m pip --version >/dev/null 2>&1; then
    python3 -m venv --clear "$venv"
fi
# The modules are compiled to bytecode as they are first imported, not all
# of them as they are installed (most are never imported here).
if ! "$venv/bin/python" -c 'import fmpy, scipy, numpy, pytest' 2>/dev/null; then
    "$venv/bin/python" -m pip install -q --no-compile --disable-pip-version-check -r "$here/tools/requirements.txt"
fi
