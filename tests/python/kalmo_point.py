"""kalmo's operating point: the inputs at which its tests run the unit, and
the outputs they compare."""

OPERATING_POINT = {
    "Alt": 0.0, "Mach": 0.4, "Tamb": 288.15, "Pamb": 101300.0,
    "U[4]": 100000.0, "U[5]": 0.0, "U[6]": 0.0, "U[7]": 0.0, "U[8]": 0.0,
    "U[9]": 100000.0, "U[10]": 0.0, "U[11]": 0.0, "U[12]": 0.0, "U[13]": 0.0,
    "U[14]": 263.15,
}
OUTPUTS = ["Y[0]", "Y[1]", "Y[2]", "Y[3]", "Y[4]"]
