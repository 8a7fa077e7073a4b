/* placed: the pipe rows as the derivative parts 16 to 21 use them, with the
 * states, parameters and relations those parts place (the table rows leave
 * them open where the initialisation parts do not need them). */
#ifndef BRISA_PLACED_H
#define BRISA_PLACED_H

#include "instances.h"
#include "transport.h"

namespace brisa {

// Builds compile-time copies of pipe table rows with the numbers the derivative equations need,
// while the rows themselves stay unchanged. Each constant finds its row by path with pipe() and
// passes it through placedPipe, whose second argument is the index of the pipe's first state. The
// finished records go to the pipe functions in the same way as plain rows. Several names are also
// used in stretches.cpp for the plain rows, so a source file that declares such a name in an
// unnamed namespace inside brisa and also includes this header would find the name ambiguous.
inline constexpr PipeRecord kRamPipe2 =
    placedPipe(pipe("ECS.secondaryRamIn.pipe"), 81, -1, 129, 131);
inline constexpr PipeRecord kShexInlet =
    placedPipe(pipe("ECS.pipe_SHEXRamInlet"), 698, -1, 127, 128);
inline constexpr PipeRecord kConsumerPipeA =
    placedPipe(pipe("ECS.pipeConsumerA"), 703, -1, 140, 141);
// A pipe has five states in the order m, Re, h, xw, xs, so this one takes X[389] to X[393] and
// kPackSplit2Pipe3 goes on at 394. Start numbers less than five apart would make two pipes share a
// state.
inline constexpr PipeRecord kPackSplit2Pipe2 =
    placedPipe(pipe("ECS.pack.splitTwoOutlets2.pipe2"), 389, 489, 143, 145);
inline constexpr PipeRecord kPackSplit2Pipe3 =
    placedPipe(pipe("ECS.pack.splitTwoOutlets2.pipe3"), 394, 494, 147, 148);
inline constexpr PipeRecord kTurbineOut =
    placedPipe(pipe("ECS.pack.pipeTurbineOut"), 312, -1, 201, 252);
inline constexpr PipeRecord kPackOutB3 =
    placedPipe(pipe("ECS.splitPackOut.pipeB3"), 453, 548, 152, 153);
inline constexpr PipeRecord kPackOutB4 =
    placedPipe(pipe("ECS.splitPackOut.pipeB4"), 463, -1, 154, 250);
// Streams elsewhere are read with literal indices that rest on these starts: 629 puts h at 631, xw
// at 632 and xs at 633.
inline constexpr PipeRecord kAvgFront = placedPipe(pipe("ECS.cabin.AVGFront"), 629, -1, 170, 237);
inline constexpr PipeRecord kAvgRear = placedPipe(pipe("ECS.cabin.AVGRear"), 634, -1, 168, 238);
inline constexpr PipeRecord kAvgOutlet = placedPipe(pipe("ECS.cabin.AVGOutlet"), 686, -1, 166, 179);
inline constexpr PipeRecord kAvionicsInlet =
    placedPipe(pipe("ECS.cabin.CabinAvionicsInlet"), 650, -1, 165, 178);
inline constexpr PipeRecord kAvionicsOutlet =
    placedPipe(pipe("ECS.cabin.CabinAvionicsOutlet"), 676, -1, 157, 158);
inline constexpr PipeRecord kInletOutlet =
    placedPipe(pipe("ECS.cabin.CabinInletOutlet"), 671, -1, 159, 160);
inline constexpr PipeRecord kCabinInlet =
    placedPipe(pipe("ECS.cabin.CabinInlet"), 619, -1, 173, 175);
inline constexpr PipeRecord kCabinPipe1 = placedPipe(pipe("ECS.cabin.pipe1"), 614, -1, 163, 177);
inline constexpr PipeRecord kDistrSplitPipe2 =
    placedPipe(pipe("ECS.distribution.splitTwoOutlets1.pipe2"), 541, 639, 186, 200);
inline constexpr PipeRecord kDistrSplitPipe3 =
    placedPipe(pipe("ECS.distribution.splitTwoOutlets1.pipe3"), 546, 644, 191, 199);
inline constexpr PipeRecord kDistrB =
    placedPipe(pipe("ECS.distribution.DistrB"), 556, -1, 189, 198);

inline constexpr PipeRecord kDistrA =
    placedPipe(pipe("ECS.distribution.DistrA"), 561, -1, 185, 197);
inline constexpr PipeRecord kPackOutB2 =
    placedPipe(pipe("ECS.splitPackOut.pipeB2"), 458, -1, 195, 251);
inline constexpr PipeRecord kPackInB2 =
    placedPipe(pipe("ECS.splitPackIn.pipeB2"), 438, -1, 202, 256);
inline constexpr PipeRecord kPackInB3 =
    placedPipe(pipe("ECS.splitPackIn.pipeB3"), 433, 528, 205, 207);
inline constexpr PipeRecord kPackPipeC = placedPipe(pipe("ECS.pack.pipeC"), 423, -1, 213, 214);

inline constexpr PipeRecord kConsumerPipeB =
    placedPipe(pipe("ECS.pipeConsumerB"), 708, -1, 220, 221);
inline constexpr PipeRecord kPackPipeH = placedPipe(pipe("ECS.pack.pipeH"), 413, 506, 225, 227);
// The last two arguments number the pipe's relations. Apart from the 0 given here and for
// kPipePhexOut, no number appears twice among the rows, and a new row has to keep it so, or two
// pipes would share one relation.
inline constexpr PipeRecord kPackSplit1Pipe2 =
    placedPipe(pipe("ECS.pack.splitTwoOutlets1.pipe2"), 374, -1, 108, 0);
inline constexpr PipeRecord kPackSplit1Pipe3 =
    placedPipe(pipe("ECS.pack.splitTwoOutlets1.pipe3"), 379, -1, 218, 233);
inline constexpr PipeRecord kShexPipeH = placedPipe(pipe("ECS.sHEX.pipeH"), 149, -1, 229, 230);
inline constexpr PipeRecord kPackInB4 =
    placedPipe(pipe("ECS.splitPackIn.pipeB4"), 443, 538, 235, 236);
inline constexpr PipeRecord kEjectorB3 =
    placedPipe(pipe("ECS.splitEjector.pipeB3"), 212, 355, 240, 257);

inline constexpr PipeRecord kPhexPipeH = placedPipe(pipe("ECS.pHEX.pipeH"), 294, -1, 245, 247);
inline constexpr PipeRecord kPipePhexOut = placedPipe(pipe("ECS.eTC.pipePHEXOut"), 207, -1, 92, 0);
inline constexpr PipeRecord kEjectorB2 =
    placedPipe(pipe("ECS.splitEjector.pipeB2"), 217, -1, 99, 258);
inline constexpr PipeRecord kPrimaryRamPipe =
    placedPipe(pipe("ECS.primaryRamIn.pipe"), 70, -1, 97, 255);
inline constexpr PipeRecord kEnginePipe =
    placedPipe(pipe("ECS.bleed.EnginePipe"), 45, -1, 261, 262);
inline constexpr PipeRecord kCabinPipe = placedPipe(pipe("ECS.cabin.pipe"), 588, -1, 269, 273);

// The five states end at X[613], directly before kCabinPipe1 at 614.
inline constexpr PipeRecord kCabinOutlet =
    placedPipe(pipe("ECS.cabin.CabinOutlet"), 609, -1, 265, 272);

}  // namespace brisa

#endif /* BRISA_PLACED_H */
