# The counts of ctest's closing line in its log, "<n>% tests passed, <f>
# tests failed out of <all>", as "<passed> passed, <f> failed"; an empty line
# where the log has none. At a terminal ctest writes its colours into the log
# too: they are taken out before the line is read.
{ gsub(/\033\[[0-9;]*m/, "") }
/% tests passed, [0-9]+ tests? failed out of [0-9]+/ { c = ($9 - $4) " passed, " $4 " failed" }
END { print c }
