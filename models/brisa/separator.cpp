/* separator: the pack's water separator (see families.h), one instance, a
 * linear resistance with a lagged flow between the condenser's hot outlet
 * and the split node behind it. The water it takes out leaves through the
 * humidity-spray node; what stays in the air is computed here. */
#include "families.h"

namespace brisa {

namespace {

constexpr const char* kPath = "ECS.pack.waterSep2_1";
constexpr const char* kCondenser = "ECS.pack.Condenser";
constexpr const char* kSplit = "ECS.pack.splitTwoOutlets1.node";
enum Separator {
    S_m = 409, S_h = 410, S_xw = 411, S_xs = 412,                             /* X */
    Split_h = 385, Split_xs = 386, Split_xw = 387,                            /* X */
    S_hDried = 1553, S_xwDried = 1554, S_Dp = 1756, S_mSeparated = 1758,      /* W */
    S_mClc = 1759, S_hSeparated = 721, Cond_h2p = 1491, Cond_h2h = 1492,
    Cond_h2xs = 1493, Cond_h2xw = 1494, Split_p = 1601,
    S_dpdm = 505                                                              /* DP */
};

}  // namespace

double separatorDriedEnthalpy(const Eval& e)
{
    return e.W[S_hDried] = e.X[S_h] - e.W[S_hSeparated];
}

double separatorDriedWater(const Eval& e)
{
    return e.W[S_xwDried] = e.X[S_xw] - e.W[S_mSeparated];
}

void separatorFlow(const Eval& e)
{
    double* W = e.W;
    W[S_Dp] = W[Cond_h2p] - W[Split_p];
    W[S_mClc] = guardedDiv(kPath, W[S_Dp], "@Dp", e.DP[S_dpdm], "@dpdm");
    e.F[S_m] = lag(e, W[S_mClc], {kPath, "mClc"}, e.X[S_m], {kPath, "m"});
}

void separatorLag(const Eval& e, PipeState s)
{
    static const char* const kMember[] = {"m", "Re", "h", "xw", "xs"};
    const int state = s == PIPE_h ? S_h : s == PIPE_xw ? S_xw : S_xs;
    const int inlet = s == PIPE_h ? Cond_h2h : s == PIPE_xw ? Cond_h2xw : Cond_h2xs;
    const int outlet = s == PIPE_h ? Split_h : s == PIPE_xw ? Split_xw : Split_xs;
    static const char* const kPort[] = {nullptr, nullptr, "h2.h", "h2.xw", "h2.xs"};
    const Ref name{kPath, kMember[s]};
    const double v = e.X[state];
    e.F[state] = relation(e, 224, e.W[S_Dp], 0, "ECS.pack.waterSep2_1.Dp >= 0",
                          "(ECS.pack.waterSep2_1.Dp)-(0)", 1, 1)
                     ? lag(e, e.W[inlet], {kCondenser, kPort[s]}, v, name)
                     : lag(e, e.X[outlet], {kSplit, kMember[s]}, v, name);
}

}  // namespace brisa
