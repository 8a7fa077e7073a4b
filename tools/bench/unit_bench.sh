#!/usr/bin/env bash
# Benchmarks one unit over the same horizon, at the same operating point and
# at one relative tolerance twice: the unit's own co-simulation (cosim_bench,
# through the test host) and FMPy driving its archive in Model Exchange with
# FMPy's CVode (fmpy_me_bench.py). Prints both, then side by side their wall
# times, the ratio, and the error of each at the output points against a
# tight reference (accuracy.py: FMPy at 1e-9, computed once per operating
# point and kept in <build dir>/bench_reference). Checks nothing.
#
#   usage: unit_bench.sh <build dir> <kalmo|brisa> [--stop T] [--tolerance tol]
#                        [--python exe]
#   stop time: the unit's horizon; tolerance: 1e-5; python: the project's
#   environment, .venv at the root of the repository (tools/setup.sh makes it).
#   Each option may be given alone, in any order, also as --name=value; the
#   older positional form [stop time] [tolerance] [python] fills them in turn.
set -euo pipefail
# Numbers are read and written with a decimal point in every locale (awk
# takes the locale's own otherwise).
export LC_ALL=C
usage() {
  echo "usage: unit_bench.sh <build dir> <kalmo|brisa> [--stop T] [--tolerance tol] [--python exe]" >&2
  echo "       (or positionally: [stop time] [tolerance] [python])" >&2
  exit 2
}
refuse() {
  echo "unit_bench.sh: $*" >&2
  usage
}
[ $# -ge 2 ] || usage
[ -d "$1" ] || refuse "no build directory $1"
build="$(cd "$1" && pwd)"; unit="$2"
shift 2
stop=""; tolerance=""; python=""
# One setting, given once, with a value.
setting() {
  [ -n "$2" ] || refuse "--$1 needs a value"
  [ -z "${!1}" ] || refuse "--$1 given twice"
  printf -v "$1" '%s' "$2"
}
positional=(stop tolerance python); taken=0
while [ $# -gt 0 ]; do
  case "$1" in
    --stop|--tolerance|--python)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      setting "${1#--}" "$2"; shift ;;
    --stop=*|--tolerance=*|--python=*)
      option="${1%%=*}"; setting "${option#--}" "${1#*=}" ;;
    -?*) refuse "unknown option $1" ;;
    *)
      # an empty positional argument keeps its default, as it always did
      [ $taken -lt ${#positional[@]} ] || refuse "one argument too many: $1"
      [ -z "$1" ] || setting "${positional[$taken]}" "$1"
      taken=$((taken + 1)) ;;
  esac
  shift
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Per unit: GUID, horizon, communication step (FMPy's output interval) and the
# inputs held over the run, by index in the unit's input array; the others
# keep the unit's declared start values.
case "$unit" in
  kalmo)
    guid='{6aaa598d-7dd8-48e5-a617-a5da771ad64f}'; horizon=1000; step=1
    # Sea level at Mach 0.4, ambient 288.15 K and 101300 Pa, loop ports at
    # 1 bar and enthalpy 0, lowest supply temperature of the cooling air 263.15 K.
    inputs=(0=0 1=0.4 2=288.15 3=101300 4=100000 9=100000 14=263.15) ;;
  brisa)
    guid='{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}'; horizon=10; step=0.1
    # Declared inputs except the APU command U[18] at 250 (declared 200000,
    # which drives the APU source far beyond its range after the 5 s switch).
    inputs=(18=250) ;;
  *) refuse "no benchmark of the unit $unit (kalmo or brisa)" ;;
esac
stop="${stop:-$horizon}"; tolerance="${tolerance:-1e-5}"
if [ -z "$python" ]; then
  python="$(cd "$here/../.." && pwd)/.venv/bin/python"
  [ -x "$python" ] || refuse "no Python environment at $python (tools/setup.sh makes it; --python names another)"
fi
command -v "$python" > /dev/null || refuse "--python $python: no such program"
fmu="$build/fmu/$unit.fmu"
[ -f "$fmu" ] || refuse "no archive $fmu: build the units first"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
outputs="$("$python" "$here/accuracy.py" outputs "$fmu")"
echo "== $unit: co-simulation in the unit (communication step $step s)"
# The unit's twin where the build has one: the same unit with SUNDIALS as
# shared libraries, which cosim_bench's timing wrappers can stand in for.
library="$build/bench/$unit.so"
[ -f "$library" ] || library="$build/units/$unit.so"
"$build/cosim_bench" "$library" "$guid" "$stop" "$step" "$tolerance" "${inputs[@]}" \
    --record="$work/unit.csv" --outputs="$outputs" | tee "$work/unit.txt" || true
echo
echo "== $unit: FMPy, Model Exchange (output interval $step s)"
"$python" "$here/fmpy_me_bench.py" "$fmu" "$stop" "$step" "$tolerance" "${inputs[@]}" \
    --record="$work/fmpy.csv" | tee "$work/fmpy.txt" || true
if [ "$unit" = kalmo ] && [ -x "$build/tools/corvsim/corvsim_kalmo" ]; then
  # The simulator kernel on the same model: the command-line simulator with
  # its default method from the example input file, at this horizon, one
  # output point per communication step and this tolerance.
  echo
  echo "== $unit: command-line simulator (the kernel's default method)"
  run="$work/corvsim"
  mkdir "$run"
  intervals=$(awk -v s="$stop" -v h="$step" 'BEGIN { n = int(s / h + 0.5); print (n > 0 ? n : 1) }')
  sed -E "s/^( *)[^ ]+( +# Time at which integration stops)/\1$stop\2/;
          s/^( *)[^ ]+( +# Relative precision of signals)/\1$tolerance\2/;
          s/^( *)[^ ]+( +# Number of communication intervals)/\1$intervals\2/" \
      "$here/../corvsim/examples/kalmo_kxin.txt" > "$run/kxin.txt"
  start=$(date +%s.%N)
  (cd "$run" && "$build/tools/corvsim/corvsim_kalmo" > corvsim_output.txt 2>&1) ||
      { echo "the run failed:"; tail -n 5 "$run/corvsim_output.txt"; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "wall time                                   %.4f s\n", b - a }'
  grep -E "Integration terminated|Number of (accepted steps|f-evaluations|Jacobian)" "$run/kxlog.txt" || true
fi
echo
echo "== $unit: side by side at relative tolerance $tolerance"
reference="$("$python" "$here/accuracy.py" reference "$fmu" "$build/bench_reference" "$stop" "$step" \
             "${inputs[@]}")" || reference=""
wall() { awk '/^wall time \[s\]/ { print $4 }' "$1"; }
unit_wall="$(wall "$work/unit.txt")"; fmpy_wall="$(wall "$work/fmpy.txt")"
awk -v u="${unit_wall:-0}" -v f="${fmpy_wall:-0}" 'BEGIN {
    printf "wall time [s]: the unit %.4f, FMPy %.4f\n", u, f
    if (u > 0 && f > 0)
        printf "FMPy / the unit = %.3f (the unit is %.2f times %s)\n", f / u,
               (f >= u ? f / u : u / f), (f >= u ? "faster" : "slower")
}'
if [ -n "$reference" ]; then
  echo "largest relative error at the output points against the reference (${reference#"$build"/}):"
  "$python" "$here/accuracy.py" compare "$fmu" "$reference" "$step" \
      "  the unit's co-simulation=$work/unit.csv" \
      "  FMPy, Model Exchange=$work/fmpy.csv"
else
  echo "no reference: its run failed"
fi
