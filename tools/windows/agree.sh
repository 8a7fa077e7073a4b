#!/usr/bin/env bash
# Runs a unit's x86_64 DLL under wine and its Linux library natively with the
# same inputs, horizon and step (tools/simulate on both sides) and compares
# every output at every communication point (but the processor time a model
# reports, which no two runs share). The two builds differ only in
# the last bits of their C libraries' functions, so the largest deviation,
# relative to the magnitude of its column, must stay within the tolerance.
#
#   usage: agree.sh <prefix> <simulate> <simulate.exe> <fmu folder> <unit.dll> <work dir>
#                   cs|me <stop> <step> <tolerance>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$1"; simulate="$2"; simulate_exe="$3"; folder="$4"; dll="$5"; work="$6"
interface="$7"; stop="$8"; step="$9"; tolerance="${10}"
unit="$(basename "$dll" .dll)"

# The unit's folder as the Windows side sees it: binaries/win64 beside the
# model description and resources.
rm -rf "$work"
mkdir -p "$work/$unit/binaries/win64"
cp "$folder/modelDescription.xml" "$work/$unit/"
[ -d "$folder/resources" ] && cp -R "$folder/resources" "$work/$unit/"
cp "$dll" "$work/$unit/binaries/win64/"

run=(--interface "$interface" --stop "$stop" --step "$step")
"$simulate" "$folder" "${run[@]}" --output "$work/linux.csv" 2>"$work/linux.log"
bash "$here/wine.sh" "$prefix" "$simulate_exe" "$work/$unit" "${run[@]}" --output "$work/windows.csv" \
    2>"$work/windows.log"

python3 - "$work/linux.csv" "$work/windows.csv" "$tolerance" "$unit $interface" "$folder/modelDescription.xml" <<'PY'
import csv, math, re, sys
a = list(csv.reader(open(sys.argv[1])))
b = list(csv.reader(open(sys.argv[2])))
tol, what = float(sys.argv[3]), sys.argv[4]
clocks = set(re.findall(r'name="([^"]+)"[^>]*\s+description="(?:processor time|CPU time)', open(sys.argv[5]).read()))
if a[0] != b[0] or len(a) != len(b):
    sys.exit(f"{what}: header or row count differs ({len(a)} and {len(b)} rows)")
rows_a = [[float(v) for v in r] for r in a[1:]]
rows_b = [[float(v) for v in r] for r in b[1:]]
worst, where = 0.0, ""
for j, name in enumerate(a[0]):
    if name in clocks:
        continue
    # a column that stays at rounding noise (a few 1e-23 where a balance is
    # zero) is compared absolutely
    scale = max([abs(r[j]) for r in rows_a] + [1e-12])
    for i, (ra, rb) in enumerate(zip(rows_a, rows_b)):
        if math.isnan(ra[j]) != math.isnan(rb[j]):
            sys.exit(f"{what}: {name} is NaN on one side only at row {i + 1}")
        d = 0.0 if ra[j] == rb[j] or math.isnan(ra[j]) else abs(ra[j] - rb[j]) / scale
        if d > worst:
            worst, where = d, f"{name} at t = {ra[0]:g}: {ra[j]!r} and {rb[j]!r}"
print(f"{what}: {len(rows_a)} rows, largest relative deviation {worst:.3g}" + (f" ({where})" if where else ""))
if worst > tol:
    sys.exit(f"{what}: deviation {worst:.3g} exceeds {tol:g}")
PY
