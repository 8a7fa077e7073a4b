"""The derivatives that equation parts 6 to 9 of brisa write, as a third-party
host sees them: finite at the start point and through one second of Model
Exchange and Co-Simulation (the first second of the session's shared runs,
see brisa_runs)."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from unit_archive import packaged  # noqa: E402
import brisa_runs  # noqa: E402

FMU = brisa_runs.FMU

pytestmark = packaged(FMU)

# F slots each part writes at the start point.
PART_DERIVATIVES = {
    6: [251, 250, 207, 208, 289, 292, 73, 291, 65, 68, 220, 67, 66, 281, 284, 283, 142,
        141, 459, 464, 510, 505, 506, 635, 534, 187, 489, 484, 485, 487, 186, 188, 488,
        343, 346, 345, 374, 375, 380, 448, 452, 162, 159, 154, 157, 131, 134, 144, 147,
        146, 136],
    7: [139, 138, 130, 79, 129, 93, 99, 90, 100, 102, 96, 89, 95, 101, 98, 97, 128, 275,
        257, 274, 273, 272, 271, 270, 524, 519, 520, 522, 78, 127, 126, 125, 124, 140, 110,
        137, 122, 94, 170, 698, 699, 169, 701, 173, 84, 172, 85, 82, 81, 83, 171, 700, 702,
        145, 103, 106, 105, 418, 421, 420, 369, 372, 371, 384, 388, 428, 431, 399, 403, 402],
    8: [178, 703, 704, 723, 726, 724, 727, 725, 706, 707, 176, 175, 177, 392, 389, 390, 394,
        395, 313, 322, 325, 453, 454, 468, 472, 466, 471, 649, 644, 645, 696, 697, 630, 687,
        651, 676, 677, 671, 672, 666, 670, 624, 628, 713, 716, 714, 717, 715, 617, 681, 685,
        679, 684, 476, 456, 475, 653, 680, 477, 682, 683, 474, 654, 652, 678, 625, 691, 695,
        689, 639, 643, 694, 637, 533, 647, 642, 632, 690, 693, 638, 633, 641, 636, 640, 692,
        688, 627, 674, 481, 480, 496, 491, 492, 494, 531, 495, 622, 669, 668],
    9: [479, 482, 667, 623, 620, 619, 478, 493, 621, 675, 626, 618, 614, 615, 616, 673, 473,
        650, 686, 631, 646, 648, 532, 467, 470, 503, 498, 499, 542, 547, 557, 536, 535, 525,
        529, 551, 555, 583, 587, 564, 586, 544, 572, 567, 568, 582, 539, 538, 573, 576, 559,
        574, 560, 577, 558, 575, 570, 581, 549, 579, 571, 569, 580, 550, 554, 501, 528, 354,
        360, 351, 361, 363, 357, 350, 356, 362, 349, 348, 359, 358, 461, 462, 527, 502, 553,
        545, 585, 565, 562, 561, 563, 584, 543, 552, 548, 556, 578, 546, 541, 500, 526, 460,
        469, 465, 455, 457, 355, 323, 517, 512, 513, 315, 324, 441, 166, 515, 516, 165, 442,
        163, 156, 161, 436, 433],
}
OUTPUTS = sorted({"F[%d]" % k for ks in PART_DERIVATIVES.values() for k in ks})


@pytest.mark.parametrize("fmi_type", ["CoSimulation", "ModelExchange"])
def test_derivatives_stay_finite(fmi_type):
    r = brisa_runs.until(brisa_runs.run(fmi_type), 1.0)
    assert r["time"][-1] == pytest.approx(1.0)
    for name in OUTPUTS:
        assert np.isfinite(r[0][name]), name
        assert np.all(np.isfinite(r[name])), name
