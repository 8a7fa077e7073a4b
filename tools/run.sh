#!/usr/bin/env bash
# Sets up, builds the units and their FMU archives, and runs the main job:
# the brisa archive (the whole environmental-control system) co-simulated from
# 0 to 8 s at its declared inputs, except the APU command U[18] = 250 kPa,
# which takes over from the built-in 200 kPa when the start logic switches
# at 5 s. The result is written as CSV and a few named quantities are
# summarised at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
jobs="${VRX_JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

sim=build/tools/simulate/simulate
# The archive as a user receives it: simulate unpacks it into a temporary
# folder of its own and removes that when the run ends.
archive=build/fmu/brisa.fmu
result="$root/build/brisa_result.csv"
# Every output of the unit, then the states the summary names:
# X[64] ECS.bleed.firstOrderAPU1.y (the APU pressure command, kPa),
# X[56] ECS.bleed.firstOrderAPU.y (the APU temperature, K),
# X[593] the pressure of ECS.cabin.node (Pa).
# More than half of the run's time goes into the start transient, before
# 0.1 s. Its events make loose tolerances take one branch or another by
# chance; at 1e-6 the printed quantities agree with a tight reference to a few
# millionths (see docs/main-job.md).
"$sim" "$archive" --input tools/simulate/examples/brisa_input.csv \
    --stop 8 --step 0.2 --tolerance 1e-6 --record 'X[64],X[56],X[593]' \
    --output "$result" 2> "$root/build/brisa_messages.txt" ||
    { tail -n 20 "$root/build/brisa_messages.txt" >&2; exit 1; }

echo "FMU archives: $root/build/fmu/*.fmu"
echo "Simulated:    $root/$archive"
echo "Result file:  $result ($(($(wc -l < "$result") - 1)) rows)"
echo
# The summary: whole seconds of the run, columns found by name.
bash tools/main_job_summary.sh "$result"

# kalmo on the command-line simulator (the simulator kernel with its default
# method), 10 s at the operating point of its FMU test; the example input
# was made with `corvsim_kalmo -i` and sets the experiment and the 15 inputs.
run="$root/build/corvsim_run"
mkdir -p "$run"
cp tools/corvsim/examples/kalmo_kxin.txt "$run/kxin.txt"
(cd "$run" && "$root/build/tools/corvsim/corvsim_kalmo" > corvsim_output.txt 2>&1) ||
    { tail -n 20 "$run/kxlog.txt" >&2; exit 1; }
echo
echo "kalmo standalone: $run/kxres.mat (log $run/kxlog.txt, final states $run/kxfinal.txt)"
