#!/usr/bin/env bash
# Succeeds when the shared library named by $1 (a soname or a path) belongs to
# the system's C and C++ runtime, which every Linux machine provides and an
# FMU therefore does not carry.
case "$(basename "$1")" in
    linux-vdso.so.*|ld-linux*.so.*|libc.so.*|libm.so.*|libdl.so.*|libpthread.so.*|\
    libstdc++.so.*|libgcc_s.so.*) exit 0 ;;
esac
exit 1
