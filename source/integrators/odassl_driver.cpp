/* odassl_driver: the two drivers of integration method 9, rpdac1_ without and
 * rpdad1_ with crossing functions, in one implementation. They differ in the
 * work-array layout (40 or 50 fixed elements and the crossing vectors, where
 * IPHASE and JCALC sit), in the step limit per call (5000 or 500), in how a
 * step is shortened before TSTOP and in the root searches. Everything kept
 * between calls is in DUM, IDUM and INFO(1), apart from the singular count and
 * the row-scaling flag in the instance's ODASSL record. */
#include <algorithm>
#include <climits>
#include <cmath>

#include "dassl.h"
#include "odassl.h"

namespace {

/* Fixed elements of DUM (1-based). */
enum {
    D_TSTOP = 1, D_HMAX, D_H, D_TN, D_CJ, D_CJOLD, D_HOLD, D_S, D_UROUND,
    D_ALPHA = 11, D_BETA = 17, D_GAMMA = 23, D_PSI = 29, D_SIGMA = 35,
    D_T0 = 41, D_TLAST = 42
};
/* Fixed elements of IDUM (1-based). */
enum {
    I_IR1 = 1, I_IR2, I_MAXORD, I_MTYPE = 6, I_K, I_KOLD, I_NS, I_NSTL, I_NST, I_NRE, I_NJE,
    I_NETF, I_NCFN, I_NGE = 16, I_STEPPED = 19, I_IRFND = 21, I_PIVOTS = 23
};

struct Variant {
    const char* name;
    bool roots;
    int base;       /* fixed part of DUM */
    int iphase;     /* IDUM elements of IPHASE and JCALC */
    int jcalc;
    int maxSteps;   /* per call */
    double shorten; /* relative margin of a step shortened before TSTOP */
};

constexpr Variant kPlain = {"RPDAC1", false, 40, 16, 17, 5000, 4.0};
constexpr Variant kRoots = {"RPDAD1", true, 50, 17, 18, 500, 0.0};

/* The search keeps its flag of a return at a root apart from JCALC and the
 * accepted-step flag, which sit where the DASSL layout has its words. */
constexpr RootSearchSlots kSlots = {I_NGE, I_IRFND, 22, 20};

inline double sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

long requiredReals(const Variant& v, long neq, long ny, long maxord, long ng)
{
    return neq * neq + 3 * neq + (maxord + 3) * ny + 3 * ng + v.base;
}

int driver(const Variant& v, RpdResidual res, int* neqp, int* nyp, double* t, double* y,
           double* yprime, double* tout, int* info, double* rtol, double* atol, double* rset,
           int* iset, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar,
           int* ipar, RpdDaeJacobian jac, RpdCrossing g, int* ngp, int* jcross, int* jroot)
{
    double* D = dum - 1;
    int* I = idum - 1;
    int* INFO = info - 1;
    double* RSET = rset - 1;
    int* ISET = iset - 1;
    const int ng = v.roots ? *ngp : 0;
    const int neq = *neqp;
    const int ny = *nyp;
    OdasslState& state = rpdRecords()->odassl;
    auto inputError = [&](int n, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0) {
        return rpdInputError(v.name, info, n, r1, r2, i1, i2);
    };
    auto failed = [&]() {
        info[0] = -1;
        return rpdCallbackFailed(v.name);
    };
    auto lengthsFit = [&](int maxord) {
        const long lenrw = requiredReals(v, neq, ny, maxord, ng);
        if (*ldum < lenrw)
            return inputError(4, 0.0, 0.0, static_cast<int>(std::min<long>(lenrw, INT_MAX)),
                              *ldum);
        if (*lidum < neq + 22L) return inputError(5, 0.0, 0.0, neq + 22, *lidum);
        return 0;
    };
    auto rowRange = [&]() {
        if (I[I_IR1] < 1 || I[I_IR2] > neq) return inputError(16, 0.0, 0.0, I[I_IR1]);
        if (I[I_IR2] < I[I_IR1]) return inputError(17, 0.0, 0.0, I[I_IR2]);
        return 0;
    };

    *idid = 0;
    int callinfo[3] = {0, 0, 0};
    D[D_TSTOP] = RSET[1];
    if (!v.roots) state.rowScaling = INFO[12];
    int rowScaling = INFO[12];

    if (INFO[1] == 1) {
        /* The layout was fixed on the first call; counts or arrays changed
         * since must not make the driver reach past the arrays. */
        if (neq < 1 || ny < 1 || neq < ny) return inputError(37, 0.0, 0.0, neq, ny);
        if (v.roots && ng < 0) return inputError(19, 0.0, 0.0, ng);
        if (I[I_MAXORD] < 1 || I[I_MAXORD] > 5) return inputError(3, 0.0, 0.0, I[I_MAXORD]);
        if (lengthsFit(I[I_MAXORD]) != 0) return 1;
        if (rowScaling == 1 && rowRange() != 0) return 1;
        I[I_NSTL] = I[I_NST];
    } else if (INFO[1] == -1) {
        return inputError(21, *t);
    } else if (INFO[1] != 0) {
        return inputError(1);
    } else {
        I[I_IR1] = ISET[1];
        I[I_IR2] = ISET[2];
        I[I_MAXORD] = ISET[3];
        D[D_HMAX] = RSET[2];
        D[D_H] = RSET[3];
        for (int i = 2; i <= 12; ++i)
            if (INFO[i] != 0 && INFO[i] != 1) return inputError(1);
        if (INFO[18] != 0 && INFO[18] != 1) return inputError(1);
        if (neq < 1 || ny < 1 || neq < ny) return inputError(37, 0.0, 0.0, neq, ny);
        if (v.roots && ng < 0) return inputError(19, 0.0, 0.0, ng);
        int maxord = 5;
        if (INFO[9] == 1) {
            maxord = I[I_MAXORD];
            if (maxord < 1 || maxord > 5) return inputError(3, 0.0, 0.0, maxord);
        }
        I[I_MAXORD] = maxord;
        I[I_MTYPE] = INFO[5] == 1 ? 1 : 2;
        if (INFO[12] == 1 && rowRange() != 0) return 1;
        if (lengthsFit(maxord) != 0) return 1;
        if (*tout == *t) return inputError(18, *t);
        if (INFO[7] == 1 && D[D_HMAX] <= 0.0) return inputError(10, D[D_HMAX]);
        I[I_NST] = I[I_NRE] = I[I_NJE] = I[I_NSTL] = 0;
        if (v.roots) I[I_NGE] = 0;
        *idid = 1;
    }
    if (!v.roots) {
        const int elements[8] = {v.iphase, v.jcalc, I_NST, I_NRE, I_NJE, I_NETF, I_NCFN, I_MAXORD};
        std::copy(elements, elements + 8, state.element);
    }

    if (v.roots)
        for (int i = 0; i < ng; ++i)
            if (jcross[i] < -1 || jcross[i] > 1)
                return inputError(23, static_cast<double>(jcross[i]), 0.0, i + 1);
    {
        bool positive = false;
        for (int i = 0; i < ny; ++i) {
            const int j = INFO[2] == 1 ? i : 0;
            if (rtol[j] < 0.0) return inputError(6);
        }
        for (int i = 0; i < ny; ++i) {
            const int j = INFO[2] == 1 ? i : 0;
            if (atol[j] < 0.0) return inputError(7);
            if (rtol[j] > 0.0 || atol[j] > 0.0) positive = true;
        }
        if (!positive) return inputError(8);
    }

    const int maxord = I[I_MAXORD];
    double* delta = dum + v.base;
    double* g0 = delta + neq;
    double* g1 = g0 + ng;
    double* gx = g1 + ng;
    double* e = gx + ng;
    double* wt = e + ny;
    double* phi = wt + ny;
    double* wm = phi + static_cast<long>(maxord + 1) * ny;
    double* psi = &D[D_PSI];
    int* kold = &I[I_KOLD];
    int* nyv = nyp;

    double tn = 0.0, h = 0.0, uround = 0.0, hmin = 0.0;
    bool done = false;
    bool atRootReturn = false;
    int irt = 0;

    auto interpolate = [&](double tt) { rpdaz4_(&tn, &tt, y, yprime, nyv, kold, phi, psi); };
    auto search = [&](int job, double* at) {
        int info3 = INFO[3];
        return rpdRootSearch(kSlots, &job, callinfo, g, ngp, nyv, at, tout, y, e, phi, psi, kold,
                             g0, g1, gx, jcross, jroot, &irt, &uround, &info3, dum, idum, rpar,
                             ipar);
    };
    auto rootFound = [&]() {
        if (irt != 1 && irt != 14) return false;
        *idid = irt == 14 ? 14 : 4;
        *t = D[D_T0];
        atRootReturn = true;
        return true;
    };
    auto statistics = [&]() { rpdDaeStatistics(I, D, v.roots, h, tn, ISET, RSET); };
    auto errorReturn = [&]() {
        info[0] = -1;
        *t = tn;
        D[D_TN] = tn;
        D[D_H] = h;
        statistics();
        return 0;
    };
    auto stepEvent = [&](double tt, bool* pending) {
        callinfo[2] = 1;
        int ires = 0;
        if (res(callinfo, &tt, y, yprime, delta, &ires, rpar, ipar) != 0) return 1;
        *pending = callinfo[2] == 1;
        if (!*pending) callinfo[1] = callinfo[2] = 0;
        return 0;
    };
    auto clipToHmax = [&]() {
        if (INFO[7] != 1) return;
        const double rh = std::fabs(h) / D[D_HMAX];
        if (rh > 1.0) h /= rh;
    };
    /* Shortens the next step so that it does not pass TSTOP. */
    auto shortenBeforeTstop = [&](double tstop) {
        const double tnext = tn + h * (1.0 + v.shorten * uround);
        if ((tnext - tstop) * h > 0.0) {
            h = (1.0 - v.shorten * uround) * (tstop - tn);
            D[D_H] = h;
        }
    };
    auto nearTstop = [&](double tstop) {
        return std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
    };

    if (INFO[1] == 0) {
        tn = *t;
        I[I_STEPPED] = 0;
        rpdaz2_(nyv, &INFO[2], rtol, atol, y, wt, rpar, ipar);
        for (int i = 0; i < ny; ++i)
            if (wt[i] <= 0.0) return inputError(13);
        uround = rpcbma_[1];
        D[D_UROUND] = uround;
        hmin = 4.0 * uround * std::fmax(std::fabs(*t), std::fabs(*tout));
        const double tdist = std::fabs(*tout - *t);
        if (tdist < hmin) return inputError(14, *tout, *t);
        double h0;
        if (INFO[8] == 1) {
            h0 = D[D_H];
            if ((*tout - *t) * h0 < 0.0) return inputError(11, *tout, *t);
            if (h0 == 0.0) return inputError(12);
        } else {
            h0 = 0.001 * tdist;
            const double ypnorm = rpdaz6_(nyv, yprime, wt, rpar, ipar);
            if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
            h0 = sign(h0, *tout - *t);
        }
        if (INFO[7] == 1) {
            const double rh = std::fabs(h0) / D[D_HMAX];
            if (rh > 1.0) h0 /= rh;
        }
        if (INFO[4] == 1) {
            const double tstop = D[D_TSTOP];
            if ((tstop - *t) * h0 < 0.0) return inputError(15, tstop, *t);
            if (h0 * (*t + h0 - tstop) > 0.0) h0 = tstop - *t;
            if ((tstop - *tout) * h0 < 0.0) return inputError(9, tstop, *tout);
        }
        h = h0;
        D[D_H] = h;
        double* phi2 = phi + ny;
        for (int i = 0; i < ny; ++i) {
            phi[i] = y[i];
            phi2[i] = h * yprime[i];
        }
        if (v.roots) {
            D[D_T0] = *t;
            I[I_IRFND] = 0;
            psi[0] = h;
            psi[1] = 2.0 * h;
            *kold = 1;
            if (ng > 0) {
                if (search(1, t) != 0) return failed();
                if (irt != 0) return inputError(20);
                if (INFO[11] == 1) {
                    if (search(3, &tn) != 0) return failed();
                    done = rootFound();
                }
            }
        }
    } else {
        uround = D[D_UROUND];
        tn = D[D_TN];
        h = D[D_H];
        if (v.roots && ng > 0) {
            if (search(2, &tn) != 0) return failed();
            done = rootFound();
        }
        if (!done) {
            clipToHmax();
            if (*t == *tout) return inputError(18, *t);
            if (h * (*t - *tout) > 0.0) return inputError(11, *tout, *t);
            const double tstop = D[D_TSTOP];
            if (INFO[4] == 1) {
                if (h * (tn - tstop) > 0.0) return inputError(15, tstop, *t);
                if ((tstop - *tout) * h < 0.0) return inputError(9, tstop, *tout);
            }
            if (INFO[3] == 1 && (tn - *t) * h > 0.0) {
                if ((tn - *tout) * h > 0.0) {
                    interpolate(*tout);
                    *t = *tout;
                    *idid = 3;
                } else {
                    interpolate(tn);
                    *t = tn;
                    *idid = 1;
                }
                done = true;
            } else if (INFO[3] == 0 && (tn - *tout) * h >= 0.0) {
                interpolate(*tout);
                *t = *tout;
                *idid = 3;
                done = true;
            } else if (INFO[4] == 1) {
                if (nearTstop(tstop)) {
                    interpolate(tstop);
                    *t = tstop;
                    *idid = 2;
                    done = true;
                } else {
                    shortenBeforeTstop(tstop);
                }
            }
        }
    }

    if (!done) {
        I[I_STEPPED] = 0;
        for (;;) {
            if (I[I_NST] - I[I_NSTL] >= v.maxSteps) {
                *idid = -1;
                return errorReturn();
            }
            if (I[I_STEPPED] == 1) {
                if (INFO[18] == 1) {
                    I[I_STEPPED] = 0;
                    bool pending = false;
                    if (stepEvent(tn, &pending) != 0) return failed();
                    if (pending) {
                        *t = tn;
                        *idid = 5;
                        break;
                    }
                } else {
                    callinfo[1] = callinfo[2] = 0;
                }
            }
            rpdaz2_(nyv, &INFO[2], rtol, atol, phi, wt, rpar, ipar);
            for (int i = 0; i < ny; ++i)
                if (wt[i] <= 0.0) {
                    *idid = -3;
                    return errorReturn();
                }
            const double r = 100.0 * uround * rpdaz6_(nyv, phi, wt, rpar, ipar);
            if (r > 1.0) {
                const int count = INFO[2] == 1 ? ny : 1;
                for (int i = 0; i < count; ++i) {
                    rtol[i] *= r;
                    atol[i] *= r;
                }
                *idid = -2;
                return errorReturn();
            }
            hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(*tout));
            int stepFailed;
            if (v.roots) {
                stepFailed = rpdad2_(&tn, y, yprime, neqp, nyp, callinfo, res, jac, &h, wt,
                                     &INFO[1], idid, rpar, ipar, phi, delta, e, wm, idum,
                                     &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA],
                                     &D[D_CJ], &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround,
                                     &I[v.iphase], &I[v.jcalc], &I[I_K], kold, &I[I_NS], nullptr,
                                     &rowScaling);
            } else {
                stepFailed = rpdac2_(&tn, y, yprime, neqp, nyp, callinfo, res, jac, &h, wt,
                                     &INFO[1], idid, rpar, ipar, phi, delta, e, wm, idum,
                                     &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA],
                                     &D[D_CJ], &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround,
                                     &I[v.iphase], &I[v.jcalc], &I[I_K], kold, &I[I_NS]);
            }
            if (stepFailed != 0) return failed();
            if (*idid < 0) return errorReturn();
            clipToHmax();
            I[I_STEPPED] = 1;
            if (v.roots && ng > 0) {
                if (search(3, &tn) != 0) return failed();
                if (rootFound()) break;
            }
            if ((tn - *tout) * h >= 0.0) {
                interpolate(*tout);
                *t = *tout;
                *idid = 3;
                break;
            }
            const double tstop = D[D_TSTOP];
            if (INFO[4] == 1 && nearTstop(tstop)) {
                interpolate(tstop);
                *t = tstop;
                *idid = 2;
                break;
            }
            if (INFO[3] == 1) {
                *t = tn;
                *idid = 1;
                break;
            }
            if (INFO[4] == 1) shortenBeforeTstop(tstop);
        }
    }

    D[D_TN] = tn;
    D[D_H] = h;
    if (!atRootReturn && *idid >= 1 && *idid <= 3) {
        if (INFO[18] == 1) {
            bool pending = false;
            if (stepEvent(*t, &pending) != 0) return failed();
            if (pending) *idid = 5;
        } else {
            callinfo[1] = callinfo[2] = 0;
        }
    }
    if (v.roots) {
        D[D_TLAST] = *t;
        I[I_IRFND] = atRootReturn ? 1 : 0;
    }
    statistics();
    return 0;
}

}  // namespace

extern "C" int rpdac1_(RpdResidual res, int* neq, int* ny, double* t, double* y,
                       double* yprime, double* tout, int* info, double* rtol, double* atol,
                       double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
                       int* lidum, double* rpar, int* ipar, RpdDaeJacobian jac)
{
    return driver(kPlain, res, neq, ny, t, y, yprime, tout, info, rtol, atol, rset, iset, idid,
                  dum, ldum, idum, lidum, rpar, ipar, jac, nullptr, nullptr, nullptr, nullptr);
}

extern "C" int rpdad1_(RpdResidual res, int* neq, int* ny, double* t, double* y,
                       double* yprime, double* tout, int* info, double* rtol, double* atol,
                       double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
                       int* lidum, double* rpar, int* ipar, RpdDaeJacobian jac, RpdCrossing g,
                       int* ng, int* jcross, int* jroot)
{
    return driver(kRoots, res, neq, ny, t, y, yprime, tout, info, rtol, atol, rset, iset, idid,
                  dum, ldum, idum, lidum, rpar, ipar, jac, g, ng, jcross, jroot);
}
