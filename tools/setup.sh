#!/usr/bin/env bash
# Installs what the build and the tests need, idempotently: Debian packages that
# are missing (with the mingw-w64 cross compilers and wine for the Windows
# units), a "de_DE.UTF-8" locale for the decimal-comma tests, the dependency
# cache (the units' optimised SUNDIALS and the Windows units' cross-built
# libraries), and a Python virtual environment (.venv) with pinned host and
# reader packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debs=(build-essential cmake ninja-build pkg-config
      libsundials-dev liblapack-dev libblas-dev libf2c2-dev zlib1g-dev libmatio-dev libexpat1-dev libzip-dev
      libgtest-dev clang libclang-rt-14-dev llvm locales binutils
      libtpl-dev patchelf
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
      gfortran-mingw-w64-x86-64-posix gfortran-mingw-w64-i686-posix wine wine64)

missing=()
for p in "${debs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    echo "setup: installing ${missing[*]}"
    log="$(mktemp)"
    if ! { $sudo_cmd apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    rm -f "$log"
fi

# A locale whose decimal separator is a comma, so the locale-independence tests
# have something to defend against.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    if [ -f /etc/locale.gen ]; then
        $sudo_cmd sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
        $sudo_cmd locale-gen >/dev/null
    else
        $sudo_cmd localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
fi

# Static libraries that Debian does not ship the way the units need them
# (SUNDIALS with optimisation; mingw-w64 builds for the Windows units), built
# once per machine from Debian's sources.
bash "$here/tools/deps.sh"

# Python side: FMPy as an independent host and validator, scipy as an
# independent reader of the MAT files the units write.
venv="$here/.venv"
if [ ! -x "$venv/bin/python" ]; then
    python3 -m venv "$venv"
fi
if ! "$venv/bin/python" -c 'import fmpy, scipy, numpy, pytest' 2>/dev/null; then
    "$venv/bin/python" -m pip install -q --disable-pip-version-check -r "$here/tools/requirements.txt"
fi
