#!/usr/bin/env bash
# Prints the summary of the main job's result file (tools/run.sh): the whole
# seconds 0, 2, 4, 5, 6 and 8 of the run, the columns found by name. The
# file's numbers are read, and the summary's written, with a decimal point in
# every locale: awk takes the locale's own otherwise, and would read "0.2" as
# 0 where that is a comma.
#
#   usage: main_job_summary.sh <result.csv>
set -euo pipefail
LC_ALL=C awk -F, '
NR == 1 {
    for (i = 1; i <= NF; ++i) col[$i] = i
    split("0 2 4 5 6 8", seconds, " ")
    for (k in seconds) shown[seconds[k]] = 1
    n = split("X[64] X[56] Y[27] Y[34]", names, " ")
    for (k = 1; k <= n; ++k)
        if (!(names[k] in col)) { print "no column " names[k] > "/dev/stderr"; exit 1 }
    printf "%6s %26s %25s %18s %23s\n", "time", "ECS.bleed.firstOrderAPU1.y",
           "ECS.bleed.firstOrderAPU.y", "cabin pressure", "cabin temperature"
    printf "%6s %26s %25s %18s %23s\n", "[s]", "(APU command) [kPa]", "(APU temperature) [K]",
           "[kPa]", "(sensor 3) [K]"
    next
}
{
    t = $1 + 0
    r = int(t + 0.5)
    if (t - r > 1e-9 || r - t > 1e-9 || !(r in shown)) next
    printf "%6.1f %26.3f %25.3f %18.3f %23.3f\n", t, $col["X[64]"], $col["X[56]"],
           $col["Y[27]"], $col["Y[34]"]
}' "$1"
