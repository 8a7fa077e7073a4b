/* kxerr: the kernel's numbered messages and error services (see kxerr.h).
 *
 * The message tables are the kernel's vocabulary and are printed as they
 * stand, spelling included: callers and readers of old logs match on them. */
#include "kxerr.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "amat.h"
#include "aprint.h"
#include "kxaux.h"
#include "kxruntime_text.h"

// Rows are printed in this order by buildUndefinedMethodFormat, which cuts a text wider than its
// column: 8 characters for the name and the order, 7 for the other texts. "1-12,1-5" fills its
// column exactly. KX_METHOD_OVERVIEW_COUNT has to equal the number of rows: a larger count leaves
// rows with null names, which putCell would pass to strlen, and a smaller one does not compile.
// The texts must be free of "%d", "%e" and "%s", because the finished overview is itself expanded
// as a format.
extern "C" const KxMethodOverview kxMethodOverview[KX_METHOD_OVERVIEW_COUNT] = {
    {"deabm", 1, "ode", "no", "1-12", "yes", "no"},
    {"lsode1", 2, "ode", "no", "1-12", "yes", "no"},
    {"lsode2", 3, "ode", "yes", "1-5", "yes", "no"},
    {"lsodar", 4, "ode", "both", "1-12,1-5", "yes", "yes"},
    {"dopri5", 5, "ode", "no", "5", "no", "no"},
    {"dopri8", 6, "ode", "no", "8", "no", "no"},
    {"grk4t", 7, "ode", "yes", "4", "no", "no"},
    {"dassl", 8, "dae", "yes", "1-5", "yes", "yes"},
    {"odassl", 9, "hdae", "yes", "1-5", "yes", "yes"},
    {"mexx", 10, "hdae", "no", "2-24", "no", "no"},
    {"euler", 11, "ode", "no", "1", "no", "yes"},
    {"rkfix2", 12, "ode", "no", "2", "no", "yes"},
    {"rkfix3", 13, "ode", "no", "3", "no", "yes"},
    {"rkfix4", 14, "ode", "no", "4", "no", "yes"},
};

namespace {

// The position in the array is the error number rpderr_ receives, so the "Wrong error text"
// entries hold places open and an insertion in the middle would renumber what follows. Conversions
// take their values in order from two separate arrays: entry 34 prints rpar[0], then ipar[0] as
// the index, then rpar[1]. Changing the order of conversions in a text therefore means changing
// the arrays its callers fill. Entries 34, 36 and 50 also have their severity fixed by number in
// rpderr_.
const char* const kIntegratorInputErrors[] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */ "Some element of INFO vector is not zero or one.\n",
    /* 2 */ "Number of equations NEQ (=%d) <= 0.\n",
    /* 3 */ "Maximum order MAXORD (=%d) out of range.\n",
    /* 4 */ "Length needed for double precision work array DUM is %d,\n"
        "exceeds actual length = %d.\n",
    /* 5 */ "Length needed for integer work array IDUM is %d,\nexceeds actual length = %d.\n",
    /* 6 */ "Some element of relative tolerance vector RTOL is < 0.\n",
    /* 7 */ "Some element of absolute tolerance vector ATOL is < 0.\n",
    /* 8 */ "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n",
    /* 9 */ "INFO(4) = 1 and TSTOP (=%e) before TOUT (=%e).\n",
    /* 10 */ "Maximum step size HMAX (=%e) < 0.0.\n",
    /* 11 */ "Next output time TOUT (=%e) before last\noutput time T (=%e).\n",
    /* 12 */ "INFO(8)=1 and required initial stepsize H0=0.0\n",
    /* 13 */ "Some element of error weight vector WT is <= 0.0\n",
    /* 14 */ "Next output point TOUT (=%e) too close to\n"
        "initial/event time T (=%e) to start integration.\n",
    /* 15 */ "INFO(4)=1 and TSTOP (=%e) before actual\ntime instant T (=%e).\n",
    /* 16 */ "Lower band width ML (=%d) of Jacobian out of range\n"
        "(either < 0 or > number of equations NEQ).\n",
    /* 17 */ "Upper band width MU (=%d) of Jacobian out of range\n"
        "(either < 0 or > number of equations NEQ).\n",
    /* 18 */ "Output time TOUT is equal to starting time T (=%e).\n"
        "This is not allowed for the used integrator. Other integrators\n"
        "may support T=TOUT on the first call.\n",
    /* 19 */ "Number of root equations NG (=%d) < 0.\n",
    /* 20 */ "A root too near to initial point detected.\n",
    /* 21 */ "INFO(1) = -1. May have one of the following reasons:\n"
        "- Wrong initialization of INFO(1)\n"
        "- The last call of the integrator terminated with negative IDID\n"
        "  and no appropriate action was taken (or action was taken and\n"
        "  INFO(1) was not reset to 0 or 1)\n"
        "- An error occured on the last call of the integrator and the\n"
        "  integrator was called again with INFO(1)=-1.\n",
    /* 22 */ "Consecutive occurences of illegal input (5 times).\n",
    /* 23 */ "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(%d) = %e).\n",
    /* 24 */ "An apparent infinite loop has been detected. The integrator has made\n"
        "repeated calls (5 times) at time T = %e and integration has\n"
        "not advanced. Check the way you have set the parameters for the\n"
        "call to the code, particularly INFO(1).\n",
    /* 25 */ "Output time TOUT is equal to starting time T (=%e).\n"
        "This is not allowed on continuation calls.\n",
    /* 26 */ "Not allowed to change the value of the actual time instant T.\n"
        "T was changed from %e to %e.\n",
    /* 27 */ "The direction of integration was changed at time TOUT = %e,\n"
        "without restarting the code.\n",
    /* 28 */ "INFO(1) = 1, but integrator was not initialized.\n",
    /* 29 */ "Wrong error text (number 29)\n",
    /* 30 */ "Wrong error text (number 30)\n",
    /* 31 */ "Number of equations (NEQ) increased between calls of integrator\n"
        "(NEQ_OLD = %d, NEQ_NEW = %d).\n",
    /* 32 */ "At time T (=%e), length LDUM (=%d) of work array DUM too small\n",
    /* 33 */ "At time T (=%e), length LIDUM (=%d) of work array IDUM too small\n",
    /* 34 */ "At time T (=%e), weighted error tolerance EWT(%d) (=%e)\n"
        "has become less or equal 0.\n",
    /* 35 */ "Wrong error text (number 35)\n",
    /* 36 */ "At time T (=%e) next step size H (=%e) too small\n"
        "(T + H = T on the next step). Solver will continue.",
    /* 37 */ "Wrong error text (number 37)\n",
    /* 38 */ "Wrong error text (number 38)\n",
    /* 39 */ "Wrong error text (number 39)\n",
    /* 40 */ "Wrong error text (number 40)\n",
    /* 41 */ "Wrong error text (number 41)\n",
    /* 42 */ "Required minimum stepsize HMIN (=%e) < 0\n",
    /* 43 */ "Weighted error tolerance EWT (%d) (=%e) is negative.\n",
    /* 44 */ "Wrong error text (number 44)\n",
    /* 45 */ "Wrong error text (number 45)\n",
    /* 46 */ "Wrong error text (number 46)\n",
    /* 47 */ "Wrong error text (number 47)\n",
    /* 48 */ "Interpolation of derivative of order K (=%d) is not allowed.\n",
    /* 49 */ "Interpolation was required for a time instant T (=%e), which\n"
        "is not in the current interval of integration\n"
        "TCUR - HU (=%e) ... TCUR (=%e), where\n"
        "TCUR is the current time instant and HU is the last stepsize used.\n",
    /* 50 */ "Above warning will be suppressed in the sequel, printed (%d) times.\n",
};

// Indexed directly by the number given to kxerrs_. Besides the real and integer arrays, some
// entries take a text: entry 49 prints rpar[0], the text, ipar[0] and rpar[1], in that order.
// Entry 10 is null and must stay in place. kxMessageFormat answers that number with the generated
// method overview before it reads the array, so code that reads the array itself has to treat
// number 10 separately.
const char* const kSetupAndRunMessages[] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */ "Only numeric calculation of Jacobian possible, therefore\n"
        "code for symbolic Jacobian will not be used.\n",
    /* 2 */ "ODE integration method not allowed, if F5 equation activated\n"
        "(F5=1: solve overdetermined DAE using stabilization equation).\n",
    /* 3 */ "DAE integration method %s not allowed for overdetermined\n"
        "DAE with actual setting of F3/F4/F5\n"
        "(F3 = %d, F4 = %d, F5 = %d).\n",
    /* 4 */ "HDAE integration method MEXX not allowed for HDAE, if\n"
        "F3 equation activated (F3=1: use index-1 condition during integration).\n",
    /* 5 */ "Final simulation time tEnd (=%e) must be greater than or\n"
        "equal to initial time t0 (=%e).\n",
    /* 6 */ "Communication time gride size dT (=%e)\nmust be greater than or equal to zero.\n",
    /* 7 */ "Either communication grid size dT (=%e) or\n"
        "number of communication intervalls nCom (=%d)\n"
        "must be greater than zero.\n",
    /* 8 */ "Number of communication intervals nCom (=%d)\n"
        "must be greater than or equal to zero.\n",
    /* 9 */ "Relative tolerance TolRel (=%e) must be\ngreater than zero.\n",
    /* 10 */ nullptr /* built from the method table */,
    /* 11 */ "Integration method %s is not allowed, since for a\n"
        "DAE-model only DAE integration methods are possible\n"
        "(use method=DASSL).\n",
    /* 12 */ "ODE integration method %s is not allowed for a\n"
        "HDAE-model, if algebraic equations are present.\n"
        "(DIM(13) of blockB = NF2 = %d,\n"
        " DIM(14) of blockB = NF3 = %d,\n"
        " DIM(15) of blockB = NF4 = %d)\n",
    /* 13 */ "HDAE integration method MEXX is not allowed for a\n"
        "HDAE-model, if algebraic equations are present\n"
        "(DIM(13) of blockB = NF2 = %d). \n",
    /* 14 */ "Type of communication grid \"Grid = %d\", must be 1..5.\n"
        "(Grid = 1: equidistant grid\n"
        "      = 2: vector of (monotonically increasing) grid points\n"
        "      = 3: automatic selection of grid by integrator\n"
        "      = 4: grid controlled by model (call to \"increment\" or to \"blosst\")\n"
        "      = 5: grid controlled by hardware-clock).\n",
    /* 15 */ "Parameter nT (= %d) must be greater than 0.\n",
    /* 16 */ "Type of integrator behaviour at communication grid points\n"
        "Dense = %d, must be 1, 2 or 3\n"
        "(Dense = 1: step exactly to communication grid points and\n"
        "            restart integration.\n"
        "       = 2: step exactly to communication grid points and\n"
        "            continue integration.\n"
        "       = 3: interpolate at communication grid points if possible\n"
        "            by integration method). \n",
    /* 17 */ "Type of event grid EvGrid = %d, must be 0 or 1.\n"
        "(EvGrid= 0: Event points are not included in the output\n"
        "       = 1: Event points are included in the output).\n",
    /* 18 */ "Event order of input functions EvUord = %d, must be\n"
        "greater than or equal to 0\n"
        "(If EvU = 1 then\n"
        "   EvUord =  0: discontinuities of input function points induce\n"
        "                time events\n"
        "          =  1: discontinuities in the function values and in its\n"
        "                first derivative induce time events\n"
        "          ...\n"
        " else EvUord has not effect (Discontinuities of inputs functions\n"
        "      do never induce time events).\n",
    /* 19 */ "Type of error message Error = %d, must be 0, 1 or 2\n"
        "(Error = 0: print only one warning message of every message type,\n"
        "            if integration can be potentially continued.\n"
        "       = 1: print warning message, if integration can be potentially\n"
        "            continued.\n"
        "       = 2: print error message and terminate integration, even if\n"
        "            it may be possible to continue integration).\n",
    /* 20 */ "Parameter Jac = %d, must be 0, 1 or 2.\n",
    /* 21 */ "Parameter xd0Comp = %d, must be 0 or 1.\n",
    /* 22 */ "Parameter f3 = %d, must be 0 or 1.\n",
    /* 23 */ "Parameter f4 = %d, must be 0 or 1.\n",
    /* 24 */ "Parameter f5 = %d, must be 0 or 1.\n",
    /* 25 */ "Parameter Debug = %d, must be greater than or equal to 0.\n",
    /* 26 */ "Parameter PriDebug = %d, must be > 0.\n",
    /* 27 */ "Parameter fMax (= %d) must be greater than\n"
        "or equal to 0\n"
        "(fMax = 0: Number of function evaluations is not restricted\n"
        "      > 0: Integration is stopped after fMax evaluations of\n"
        "           right hand side).\n",
    /* 28 */ "Parameter OrdMax (= %d) must be greater than or equal to 0.\n"
        "(OrdMax = 0: order of integration method is not restricted\n"
        "        > 0: maximum order of integration method, if method order\n"
        "             can be varied).\n",
    /* 29 */ "Parameter hMax (= %e) must be greater than or equal to 0.\n"
        "(hMax = 0: maximum stepsize of integration method is not restricted\n"
        "      > 0: maximum stepsize of integration method).\n",
    /* 30 */ "Parameter hMin (= %e) must be greater than or equal to 0.\n"
        "(hMin = 0: minimum stepsize of integration method is not restricted\n"
        "      > 0: minimum stepsize of integration method).\n"
        "hmin is presently only available for method LSODAR\n",
    /* 31 */ "Parameter h0 (= %e) must be greater than or equal to 0.\n"
        "(h0 = 0: initial stepsize of integration method is selected\n"
        "         by integration method.\n"
        "    > 0: initial stepsize of integration method to be used).\n",
    /* 32 */ "Parameter tEps (= %e) must be greater than or equal to 0\n"
        "(tEps >= 0: bound to check, whether two time instants should be treated\n"
        "            as equal).\n",
    /* 33 */ "Parameter EvEps (= %e) must be > 0\n"
        "(EvEps > 0: hysteresis epsilon at event points).\n",
    /* 34 */ "Parameter EvIter (= %d) must be > 0\n"
        "(EvIter > 0: maximum number of iterations at an event).\n",
    /* 35 */ "Parameter DelayMin (= %e) must be\n"
        "greater than or equal to 0\n"
        "(DelayMin >= 0: minimum time increment in delay buffers).\n",
    /* 36 */ "Grid = 2 and no communication time grid vector tgrid\n"
        "is provided. Grid is changed to 3 (automatic mode).\n",
    /* 37 */ "Time instants of communication time grid vector tCom\n"
        "are not strict monotonically increasing\n"
        "(tCom( %d ) = %e,\n"
        " tCom( %d ) = %e).\n",
    /* 38 */ "Final time tEnd (=%e) must be greater than or\nequal to initial time t0 (=%e).\n",
    /* 39 */ "Wrong error text (number 39)\n",
    /* 40 */ "Parameters dT (communication grid-size) and nCom (number of\n"
        "communication intervals) are both zero. This is not allowed.\n"
        "Integration will be terminated. Modify dT or nCom to prevent this\n"
        "message.\n",
    /* 41 */ "The next discontinuous point of the input signals (= %e)\n"
        "is located before the current time instant (= %e).\n"
        "This is probably a programming error.\n",
    /* 42 */ "In KXblock-subroutine blockS dimension of the state vector\n"
        "modified to NX = DIMNEW(1) = %d. However, in KX-block subroutine\n"
        "blockB, the maximum number of state variables was defined to be\n"
        "NXMAX = DIM(1) = %d. Integration will be terminated.\n"
        "Modify blockS or blockB subroutine to prevent this message.\n",
    /* 43 */ "In KXblock-subroutine blockS dimension of the vector of\n"
        "indicator signals modified to NZ = DIMNEW(2) = %d.\n"
        "However, in KX-block subroutine blockB, the maximum number of\n"
        "indicator signals was defined to be NZMAX = DIM(4) = %d.\n"
        "Integration will be terminated. Modify blockS or blockB subroutine\n"
        "to prevent this message.\n",
    /* 44 */ "KXblock-subroutine blockS, argument HCROSS (%d) was\n"
        "set to %d. However, HCROSS(i) must be -1, 0 or 1.\n"
        "Integration will be terminated.\n",
    /* 45 */ "Integration will be terminated, since actual number of\n"
        "indicator signals NZ = %d is not zero and the choosen\n"
        "integration method %s cannot handle state events.\n"
        "Use one of the integration methods with root finder\n"
        "(e.g. lsodar (=4) or dassl (=8)).\n",
    /* 46 */ "Error in subroutine aadsbs. Should never occur.\nVariable ACTION (= %d) is wrong.\n",
    /* 47 */ "At current time instant T = %e more than\n"
        "fMax = %d evaluations of the right hand side\n"
        "(Actual number of function evaluations: %d,\n"
        " Defined maximum number of function\n"
        " evaluations                          : %d).\n",
    /* 48 */ "At time T = %e in current integration interval\n"
        "T_interval = %e ... %e\n"
        "a large amount of work has been expended\n"
        "(about 500 steps) in the integrator. Probably the communication\n"
        "interval is too large or the system is stiff.\n",
    /* 49 */ "At current time T = %e\n"
        "the error tolerances are too stringent. The tolerances were\n"
        "increased to appropriate values.\n"
        "(e.g. %s (%d) = %e).\n",
    /* 50 */ "At current time T = %e the local error test cannot be satisfied\n"
        "either because a solution is infinite (i.e. unstable system), or \n"
        "because a component of TolAbs is zero and the computed solution is\n"
        "zero too. Integration is terminated.\n",
    /* 51 */ "At time T = %e, in current integration interval\n"
        "T_interval = %e ... %e\n"
        "a large amount of work has been expended (about 500 steps) in the\n"
        "integrator. Either the communication interval is too large or the\n"
        "problem is stiff. In the latter case use a stiff solver instead\n"
        "(e.g. lsodar (=4) or dassl (=8)).\n",
    /* 52 */ "The output interval is chosen too small for integration method %s.\n"
        "The integration method works inefficiently with this choice.\n",
    /* 53 */ "At time T = %e and stepsize\n"
        "H = %e the corrector could not converge.\n"
        "Repeated convergence test failures occurred on the last attempted step\n"
        "in the code. An inaccurate or ill-conditioned Jacobian may be the\n"
        "problem. Integration will be terminated.\n",
    /* 54 */ "At time T = %e and stepsize\n"
        "H = %e the matrix of partial derivatives\n"
        "(= Jacobian) is singular. Some of the model equations may be redundant.\n"
        "The code cannot solve the problem as stated. It is possible that the\n"
        "redundant equations could be removed, and then the code could solve the\n"
        "problem. It is also possible that a solution to your problem either does\n"
        "not exist or is not unique. Integration will be terminated.\n",
    /* 55 */ "At time T = %e the code had multiple\n"
        "convergence test failures, preceeded by multiple error test failures,\n"
        "on the last attempted step. It is possible that your problem is\n"
        "ill-posed, and cannot be solved using this code. Or, there may be a\n"
        "discontinuity or singularity in the solution.\n"
        "Integration will be terminated.\n",
    /* 56 */ "At time T = %e and stepsize\n"
        "H = %e the corrector could not\n"
        "converge because IRES was equal to minus one.\n"
        "Integration will be terminated.\n",
    /* 57 */ "At time T = %e and stepsize\n"
        "H = %e the corrector could not\n"
        "converge because IRES was equal to minus two.\n"
        "Integration will be terminated.\n",
    /* 58 */ "At time T = %e and stepsize\n"
        "H = %e the DAE-solver failed to\n"
        "compute the initial derivative of the state vector XD. This could\n"
        "happen because the initial approximation to XD was not very good,\n"
        "or if a XD consistent with the initial X does not exist. The problem\n"
        "could also be caused by an inaccurate or singular iteration matrix.\n"
        "Integration will be terminated.\n",
    /* 59 */ "At time T = %e and stepsize\n"
        "H = %e the code had repeated error test failures\n"
        "on the last attempted step. A singularity in the solution may be\n"
        "present. (For DAEs: Provide initial values of X and of XD which\n"
        "are consistent). Integration will be terminated.\n",
    /* 60 */ "Input parameter %s (= %d) must be 0 or 1.\n",
    /* 61 */ "The next discontinuous point of the input signals (= %e)\n"
        "is located before the current time instant (= %e).\n"
        "This is probably a programming error.\n",
    /* 62 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "Argument INFO (= %d) has to be 0, 1, 2 or 3.\n",
    /* 63 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "Dimension of the state vector modified to NX = DIMNEW(1) = %d.\n"
        "However, in KX-block subroutine blockB, the maximum number of state\n"
        "variables was defined to be NXMAX = DIM(1) = %d.\n"
        "Integration will be terminated. Modify blockV or blockB subroutine\n"
        "to prevent this message.\n",
    /* 64 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "Dimension of the state vector changed from NX = %d to\n"
        "NX = DIMNEW(1) = %d. However, INFO parameter is set to zero\n"
        "(= do not restart integration). Integration will be terminated.\n"
        "Set INFO=1 in subroutine blockV to prevent this message.\n",
    /* 65 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "Dimension of the vector of indicator signals modified to\n"
        "NZ = DIMNEW(2) = %d. However, in KX-block subroutine blockB,\n"
        "the maximum number of indicator signals was defined to be\n"
        "NZMAX = DIM(4) = %d. Integration will be terminated.\n"
        "Modify blockV or blockB subroutine to prevent this message.\n",
    /* 66 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "Dimension of the vector of indicator functions changed from\n"
        "NZ = %d to NZ = DIMNEW(2) = %d. However, INFO parameter\n"
        "is set to zero (= do not restart integration). Integration will be\n"
        "terminated. Set INFO=1 in subroutine blockV to prevent this message.\n",
    /* 67 */ "Error in KXblock subroutine blockV at time T = %e.\n"
        "A new time event was defined (TEVENT(1) = %e) although the\n"
        "last defined time event (TEVENT(1) = %e) has not been reached\n"
        "yet. Integration will be terminated.\n",
    /* 68 */ "Warning in KXblock subroutine blockV at time T = %e.\n"
        "Argument IPRIOR (= %d) has to be in the range\n"
        "0 < IPRIOR <= 100. Integration continues with IPRIOR = 50.\n",
    /* 69 */ "EvU (= %d) must be 0 or 1.\n"
        "(EvU = 0: Discontinuities of input functions never induce time events.\n"
        "     = 1: Discontinuities of input functions induce time events\n"
        "          according to EvUord)\n",
    /* 70 */ "When using integration method rkfix, an automatic communication\n"
        "time grid (grid=3) is not possible.\n",
    /* 71 */ "Grid = 2 and no communication time grid vector tgrid\n"
        "is provided. Grid is changed to 1 (equidistant mode).\n",
    /* 72 */ "Grid = 4, but no stepsize was set in the model.\n"
        "Grid is changed to 1 (equidistant mode).\n",
    /* 73 */ "Parameter \"fexcep\" (= %d) must be 0 or 1. fexcep=1 assumed.\n"
        "(0/1 floating exception crashes/stops corvsim).\n",
    /* 74 */ "Parameter \"shared\" (= %d) must be 0, 1 or 2. shared=1 assumed.\n"
        "(if grid = 5: shared = 0: no communication (single process, no hardware clock)\n"
        "                     = 1: no communication (single process, hardware clock)\n"
        "                     = 2: shared memory (multiple processes, hardware clock)).\n",
    /* 75 */ "Parameter \"tscale\" (= %e) must be > 0.\n"
        "(tscale = simulation-clock/hardware-clock, if grid=5\n"
        "        > 1: simulation is too slow; scale hardware-clock\n"
        "        = 1: simulation-time = real-time (hardware-clock)\n"
        "        < 1: hardware-clock is too slow; scale simulation).\n",
    /* 76 */ "Programming error in aadsfi: nwiter (=%d) > niter (%d).\n",
    /* 77 */ "Integration method %s is not allowed, since for an\n"
        "inline DAE-model only IDASSL is allowed.\n",
    /* 78 */ "IDASSL is only allowed for an inline DAE model\n",
    /* 79 */ "Inline integration can only be combined with Euler.\n",
};

// The numbers start at 1001, yet the array starts at 0: kTables subtracts 1000, so message 1031
// sits at index 31. The entries without a real message keep the later ones in position. They spell
// their number out as plain text and contain no conversion, so the caller's values are not read
// for them. Entry 0 differs: its %d receives the rejected number.
const char* const kBlockUtilityMessages[] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1001 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Argument INFO(1) (= %d) has to be\n"
        "in the range 0 <= INFO(1) <= 3.\n",
    /* 1002 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Argument INFO(2) (= %d) has to be 0 or 1.\n",
    /* 1003 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Argument SIG(%d) = %d.\n"
        "Must be greater than or equal to zero.\n",
    /* 1004 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Argument DIM(%d) = %d.\n"
        "Must be greater than or equal to zero.\n",
    /* 1005 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d),\n"
        "DIM(13) (=%d) and DIM(14) (=%d) are not compatible\n"
        "to each other\n"
        "(if DIM(14) > 0, DIM(12)+DIM(13)+DIM(14) = DIM(1) required).\n",
    /* 1006 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d),\n"
        "DIM(13) (=%d) and DIM(15) (=%d) are not compatible\n"
        "to each other\n"
        "(if DIM(15) > 0, DIM(12)+DIM(13)+DIM(15) = DIM(1) required).\n",
    /* 1007 */ "Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d)\n"
        "and DIM(13) (=%d) are not compatible to each other\n"
        "(if DIM(14)=0 and DIM(15)=0, DIM(12)+DIM(13) = DIM(1) required).\n",
    /* 1008 */ " Error in KXblock %s, when calling subroutine blockB\n"
        "with iopt=2: Argument INFO(3) (= %d) has to be 0 or 1.\n",
    /* 1009 */ "Vector SUBNAM too short to hold all subroutine names of a KXblock.\n"
        "(dim(SUBNAM) = %d; required dimensions = %d).\n",
    /* 1010 */ "Error should never occur:\n"
        "Block identifier IDBLO (= %d) is not in the range\n"
        "1 <= IDBLO <= %d.\n",
    /* 1011 */ "KXblock %s is not defined.\n",
    /* 1012 */ "No error text available (wrong error number 12).\n",
    /* 1013 */ "No error text available (wrong error number 13).\n",
    /* 1014 */ "No error text available (wrong error number 14).\n",
    /* 1015 */ "Warning in KXblock utility subroutine BLO3DD:\n"
        "Argument TYPE (=%d) out of range.\n"
        "1 <= TYPE <= %d required. Call of BLO3DD is ignored.\n",
    /* 1016 */ "Warning in KXblock utility subroutine BLO3DD:\n"
        "Argument DVAL (=%e) must be greater than 0.0D0\n"
        "for TYPE = %d. Call of BLO3DD is ignored.\n",
    /* 1017 */ "Warning in KXblock utility subroutine BLO3DE:\n"
        "BLO3DE has to be called in blockB subroutine, if IOPT=3.\n"
        "Call of BLO3DE is ignored.\n",
    /* 1018 */ "Warning in KXblock utility subroutine BLO3DE:\n"
        "Length of x-scaling vector (=%d) is wrong.\n"
        "Has to be %d. Call of BLO3DE is ignored.\n",
    /* 1019 */ "Warning in KXblock utility subroutine BLO3DE:\n"
        "Argument TYPE (=%d) must be 1.\n"
        "Call of BLO3DE is ignored.\n",
    /* 1020 */ "No error text available (wrong error number 20).\n",
    /* 1021 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "Argument TYPE (=%d) has to be in the range\n"
        "1 <= TYPE <= 6 (other argument IVAL=%d).\n"
        "Call of BLO3DI is ignored.\n",
    /* 1022 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) > 0 required.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1023 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) >= 0 required.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1024 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) has to be 0 or 1.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1025 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) has to be 1, 2 or 3.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1026 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) has to be 2 or 3.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1027 */ "Warning in KXblock utility subroutine BLO3DI:\n"
        "(TYPE = %d) Argument IVAL (=%d) has to be >= 0.\n"
        "Call of BLO3DI is ignored.\n",
    /* 1028 */ "No error text available (wrong error number 28).\n",
    /* 1029 */ "No error text available (wrong error number 29).\n",
    /* 1030 */ "No error text available (wrong error number 30).\n",
    /* 1031 */ "Warning in KXblock utility subroutine BLO3UX:\n"
        "Argument GU (=%d) has to be 0, 1 or 2. GU = 1 assumed.\n",
    /* 1032 */ "Warning in KXblock utility subroutine BLO3UX:\n"
        "Argument GXD (=%d) has to be 0 or 1. GXD = 1 assumed.\n",
    /* 1033 */ "Warning in KXblock utility subroutine BLO3UX:\n"
        "Argument KXD (=%d) has to be 0 or 1. KXD = 1 assumed.\n",
    /* 1034 */ "Argument TYPE has to be 1,2,...,5 in BLO3SID, TYPE = %d.\n"
        "Output arguments set to DVAL = 0.0 and IERR = 1.\n",
    /* 1035 */ "Argument TYPE has to be 1,2,3,4 in BLO3SII, TYPE = %d.\n"
        "Output arguments set to IVAL = 0 and IERR = 1.\n",
    /* 1036 */ "Warning in KXblock utility subroutine BLO3MD:\n"
        "Subroutine called at wrong place\n"
        "(number of already defined parameters: %d\n"
        " maximum number of parameters        : %d\n"
        " Type of parameter (must be 3)       : %d )\n"
        "Call of BLO3MD is ignored.\n",
    /* 1037 */ "Warning in KXblock utility subroutine BLO3MI:\n"
        "Subroutine called at wrong place\n"
        "(number of already defined parameters: %d\n"
        " maximum number of parameters        : %d\n"
        " Type of parameter (must be 1)       : %d )\n"
        "Call of BLO3MI is ignored.\n",
    /* 1038 */ "Error in KXblock utility subroutine BLO3Rx:\n"
        "Argument NDIM (= %d) of %s parameter %s is wrong.\n"
        "Must be in the range 1 <= NDIM <= 6.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1039 */ "Error in KXblock utility subroutine BLO3Rx:\n"
        "Argument DIM(%d) = %d of %s parameter %s is wrong.\n"
        "Must be greater than zero.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1040 */ "Error in KXblock utility subroutine BLO3Px/BLO3Rx:\n"
        "Definition of %s parameter %s is rejected, since all\n"
        "required %d parameters are already defined.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1041 */ "Error in KXblock utility subroutine BLO3Rx:\n"
        "Definition of %s parameter %s with its\n"
        "%d array elements is rejected, since more\n"
        "parameter elements defined as required\n"
        "(number of already defined parameter elements: %d,\n"
        " maximum number of parameter elements        : %d).\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1042 */ "Error in KXblock, after subroutine blockB has been called\n"
        "with iopt=2: Not enough parameters defined\n"
        "(number of defined parameters          : %d,\n"
        " number of required parameters (SIG(6)): %d)\n",
    /* 1043 */ "Error in KXblock, after subroutine blockB has been called\n"
        "with iopt=2: Not enough parameter elements defined\n"
        "(number of defined parameter elements : %d,\n"
        " number of required parameter elements: %d)\n",
    /* 1044 */ "No error text available (wrong error number 44).\n",
    /* 1045 */ "Error in KXblock utility subroutine BLO3Tx:\n"
        "Argument NDIM (= %d) of %s-signal %s is wrong.\n"
        "Must be in the range 1 <= NDIM <= 6.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1046 */ "Error in KXblock utility subroutine BLO3Tx:\n"
        "Argument DIM(%d) = %d of %s-signal %s is wrong.\n"
        "Must be greater than zero.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1047 */ "Error in KXblock utility subroutine BLO3Sx/BLO3Tx:\n"
        "Definition of %s-signal %s is rejected, since all\n"
        "required %d signals are already defined.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1048 */ "Error in KXblock utility subroutine BLO3Sx:\n"
        "Definition of signal \"%s\" is rejected since for this signal\n"
        "category already %d elements defined, which is the maximum.\n"
        "You have to modify your blockB subroutine correspondingly.\n",
    /* 1049 */ "No error text available (wrong error number 49).\n",
    /* 1050 */ "No error text available (wrong error number 50).\n",
    /* 1051 */ "Error in KXblock, after subroutine blockB has been called\n"
        "with iopt=2: Not enough %s-signals defined\n"
        "(number of defined signals : %d,\n"
        " number of required signals: %d)\n",
    /* 1052 */ "Error in KXblock, after subroutine blockB has been called\n"
        "with iopt=2: Not enough %s-signal elements defined\n"
        "(number of defined signal elements : %d,\n"
        " number of required signal elements: %d)\n",
    /* 1053 */ "Error in KXblock auxiliary subroutine BLOLUB:\n"
        "No more logical unit numbers available\n"
        "(maximum number of unit numbers: %d).\n",
};

// These serve kxerrr_, and kxMessageFormat also falls back on this table when it is asked for a
// table that does not exist. Entry 1 takes an integer and a text; entry 7 passes the caller's text
// through with a line break added.
const char* const kStorageMessages[] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */ "Error in storage management (%d in %s).\n",
    /* 2 */ "Not enough character work space\n",
    /* 3 */ "Error in storage management: returned character\naddress is out of range.\n",
    /* 4 */ "Error in storage management: illegal memory location.\n",
    /* 5 */ "Work space not large enough. Storage exceeded.\n",
    /* 6 */ "\n",
    /* 7 */ "%s\n",
};


// Takes the length from the array's type at compile time, so a table's count follows when a
// message is appended. A plain pointer is rejected by the compiler instead of giving a wrong
// count.
template <class T, int N> constexpr int countOf(T (&)[N]) { return N; }

/* A text placed in a cell of the given width: left-aligned, or centred with
 * the odd blank on the right. */
int putCell(char* out, const char* text, int width, bool left)
{
    // strlen needs a terminated, non-null text, which holds for the rows of kxMethodOverview and
    // for the number formatted by the caller.
    int length = static_cast<int>(std::strlen(text));
    // A text that is too long is cut, not allowed to widen the cell. That keeps the column
    // dividers aligned and the row length fixed, on which the size of the buffer in
    // undefinedMethodFormat relies.
    if (length > width) length = width;
    // Integer division rounds the left margin down. For "14" in a cell of width 9 it gives (9 - 2)
    // / 2 = 3 blanks before, and the padding loop below adds the remaining 4 after.
    int before = left ? 0 : (width - length) / 2;
    int p = 0;
    for (int i = 0; i < before; ++i) out[p++] = ' ';
    // Copies the characters without a terminator. The row stays unterminated while it is being
    // built, and the closing snprintf in buildUndefinedMethodFormat ends the string.
    std::memcpy(out + p, text, static_cast<size_t>(length));
    p += length;
    while (p < width) out[p++] = ' ';
    // The divider comes on top of the width, so a cell occupies width + 1 characters. The seven
    // cells of a row take 53 + 7 = 60, and the line break makes 61, the same as the heading lines
    // and the rule.
    out[p++] = '|';
    // The caller advances its write position by this count, so it has to include the padding and
    // the divider.
    return p;
}

/* The set-up message of an undefined method: its number, then the overview of
 * the methods that exist. */
const char* buildUndefinedMethodFormat(char* format, size_t size)
{
    // The plus signs stand in the columns where putCell writes its dividers. A changed cell width
    // has to be repeated here and in the two heading lines.
    static const char* const rule = "--------+---------+-------+-------+--------+-------+-------+\n";
    // Marks the next free character. The pieces are appended at p one after another, and nothing
    // compares p with the end of the buffer until the closing rule is written.
    char* p = format;
    // The headings are passed as arguments of "%s", not as the format, so the "%d" in the first
    // one is copied literally. It is still there when kxErrorExpand runs later and replaces it
    // with the undefined method's number. The block is 255 characters long, below the bound of
    // 600. That matters because snprintf returns the length it wanted to write, and p would jump
    // too far after a truncation.
    p += std::snprintf(p, 600, "%s%s%s%s",
                       "Integration method %d is not defined.\nAllowed integration methods are:\n\n",
                       "        |         | model |       |        | dense | state |\n",
                       "method  | imethod | typ   | stiff | order  | output| event |\n", rule);
    // A method added to kxMethodOverview shows up here without further change and costs 61
    // characters of the buffer. With 14 rows the whole text is 255 + 14 * 61 + 61 = 1170
    // characters.
    for (const KxMethodOverview& m : kxMethodOverview) {
        char number[16];
        // The number becomes text first because putCell centres strings. Sixteen characters hold
        // any 32-bit int with its sign and terminator.
        std::snprintf(number, sizeof number, "%d", m.number);
        // Only the name is left-aligned. The widths 8, 9, 7, 7, 8, 7, 7 passed in these calls have
        // to match the heading lines and the rule character for character.
        p += putCell(p, m.name, 8, true);
        p += putCell(p, number, 9, false);
        p += putCell(p, m.modelType, 7, false);
        p += putCell(p, m.stiff, 7, false);
        p += putCell(p, m.order, 8, false);
        p += putCell(p, m.denseOutput, 7, false);
        p += putCell(p, m.stateEvent, 7, false);
        *p++ = '\n';
    }
    // The bound is the space left behind p, and this call also writes the terminator that the rows
    // lack. It must therefore remain the last write.
    std::snprintf(p, static_cast<size_t>(format + size - p), "%s", rule);
    // Returning the buffer lets undefinedMethodFormat run this function as the initialiser of a
    // static pointer.
    return format;
}

// The text is built on the first request and kept for the life of the program. The caller gets a
// pointer into static storage, which it must neither change nor free.
const char* undefinedMethodFormat()
{
    /* 16 lines of 61 characters and the two heading lines fit easily */
    static char format[2048];
    // The language runs this initialiser once, and a second thread arriving meanwhile waits for it
    // to finish. No reader therefore sees a half-written table, which filling the buffer on every
    // call would not guarantee.
    static const char* const built = buildUndefinedMethodFormat(format, sizeof format);
    return built;
}

// Describes one message table, so that a single lookup serves number ranges with different
// starting points.
struct Table {
    // Points at a static array; nothing is owned or copied.
    const char* const* formats;
    // Counts entry 0 as well, so the highest index that may be looked up is count - 1.
    int count;
    int offset; /* number of entry 1 minus 1 */
};

// The order must be that of the enumerators below, which are used as indexes into this array. The
// offset turns a message number into a position: 0 where numbering starts at 1, 1000 for the block
// utility messages.
const Table kTables[] = {
    {kIntegratorInputErrors, countOf(kIntegratorInputErrors), 0},
    {kSetupAndRunMessages, countOf(kSetupAndRunMessages), 0},
    {kBlockUtilityMessages, countOf(kBlockUtilityMessages), 1000},
    {kStorageMessages, countOf(kStorageMessages), 0},
};

// The values index both kTables and kRoutine. A new reporter needs its entry at the same position
// in all three lists.
enum { kRpderr, kKxerrs, kKxerru, kKxerrr };
// Parallel to the enumerators above, because report picks the name with the same index as the
// table.
constexpr const char* kRoutine[] = {"rpderr_", "kxerrs_", "kxerru_", "kxerrr_"};

/* Index into a table, 0 for a number outside it. */
int entryOf(int table, int number)
{
    // The table index is not checked here. report passes one of the enumerators, and
    // kxMessageFormat corrects a bad value before it calls.
    const Table& t = kTables[table];
    // Subtracting in long gives room, where long is wider than int, for a very negative number
    // less 1000.
    long index = static_cast<long>(number) - t.offset;
    // Index 0 is deliberately excluded from the valid range, as it holds the fallback text. With
    // the 54 block utility entries, 1053 gives index 53 and is found, while 1054, 1000 and -5 all
    // yield 0.
    return index >= 1 && index < t.count ? static_cast<int>(index) : 0;
}

/* Bounded output of the expansion. */
struct Out {
    // The caller's buffer, borrowed for the length of one expansion.
    char* text;
    // The full size of the buffer, including the place for the terminator.
    int size;
    // Characters stored so far and also the index of the next one. It never exceeds size - 1, so
    // the terminator can be written at this index at the end.
    int length;
    void put(char c)
    {
        // Once one place is left, further characters are dropped silently. The expansion can then
        // run on to the end of the format without checking for space; a buffer of size 4 keeps
        // three characters.
        if (length < size - 1) text[length++] = c;
    }
    // Goes through the single-character form, so the same limit applies. A count of zero or less,
    // such as the negative result of a failed formatting call, writes nothing.
    void put(const char* s, int n)
    {
        for (int i = 0; i < n; ++i) put(s[i]);
    }
};

/* One reporter: entry by number; outside the table entry 0, whose integer is
 * the number itself. */
int report(int table, int severity, int number, const double* reals, const int* ints,
           const char* text, int textlen, int step)
{
    // The lookup is repeated here although kxMessageFormat does its own, because the result
    // decides which integers accompany the format.
    const int entry = entryOf(table, number);
    const char* format = kxMessageFormat(table, number);
    // Entry 0 of the tables has a single "%d", and it must show the rejected number, not the first
    // of the caller's integers. Number 1060 given to kxerru_ thus prints "wrong error number
    // 1060". The count of 1 describes that one-element array.
    if (entry == 0) return kx_error_valn(severity, kRoutine[table], format, reals, -1, &number, 1,
                                         text, textlen, step);
    // The counts of -1 mean that the lengths are unknown: the conversions in the message alone
    // decide how many values are read. The caller's arrays must be at least as long as the message
    // needs. A null array is allowed and gives zeros.
    return kx_error_valn(severity, kRoutine[table], format, reals, -1, ints, -1, text, textlen,
                         step);
}

/* A warning of the block utility settings, for the run-setting holder. */
void warnBlockUtility(int code, int value)
{
    // The reporters take their arguments by address, in the Fortran manner, so the constant needs
    // a variable.
    const int severity = 1;
    // Supplies exactly one integer and no reals. A code used with this callback must therefore
    // name a message with at most one "%d", as 1031 to 1033 do; a second one would read past
    // value. A "%e" would print zero, because the real array is null.
    kxerru_(&severity, &code, nullptr, &value, " ", 1);
}

// The initialiser registers the callback while the program's static objects are being set up, so
// no caller has to do it. The comma operator gives the constant its value whatever the setter
// returns, and the attribute quiets the compiler about a constant that is never read.
[[maybe_unused]] const bool warningInstalled =
    (kxSetBlockUtilityWarning(warnBlockUtility), true);

}  // namespace

// Looks up the format without expanding it. The result is not null, whatever the arguments: bad
// numbers lead to entry 0, and the one null entry is replaced by the generated text. It points to
// static storage.
extern "C" const char* kxMessageFormat(int table, int number)
{
    // An unknown table is turned into the storage table before any indexing, since entryOf would
    // otherwise read outside kTables.
    if (table < 0 || table >= countOf(kTables)) table = kKxerrr;
    const int entry = entryOf(table, number);
    // The test has to come before the array access below, because entry 10 of this table is null.
    // It compares the table too, since number 10 means something else in the integrator table.
    if (table == kKxerrs && entry == 10) return undefinedMethodFormat();
    return kTables[table].formats[entry];
}

// Expands a message whose values come in arrays, which printf cannot do. It knows "%e", "%d" and
// "%s" without width or precision; in "%5d" the characters are copied as they stand. A negative
// count means "as many as the format asks for", and a count of zero or more is a limit behind
// which numbers print as 0 and texts as nothing. For text, step 0 selects strings separated by
// terminators and a positive step selects fields of that width.
extern "C" int kxErrorExpand(char* message, int size, const char* format, const double* reals,
                             int nreals, const int* ints, int nints, const char* text,
                             int textlen, int step)
{
    // Without room for a terminator nothing is written, so message must not be read as a string
    // after this return.
    if (!message || size <= 0) return 0;
    Out out{message, size, 0};
    // Together with the next two lines this makes a missing array an empty one, even when its
    // count was given as -1. The conversions then supply defaults and the null pointers are not
    // followed.
    if (!reals) nreals = 0;
    if (!ints) nints = 0;
    if (!text) textlen = 0;
    // Reals and integers are counted separately, so their order relative to each other in the
    // format does not matter. "JCROSS(%d) = %e" uses ints[0] and reals[0].
    int nextReal = 0;
    int nextInt = 0;
    // Counts characters in text, not items, because the length of an item depends on step and on
    // the contents.
    long position = 0;
    // A null format is treated as an empty one and gives an empty, terminated message.
    for (const char* f = format ? format : ""; *f; ++f) {
        // Looking at f[1] is allowed even for the last character, where it is the terminator and
        // matches no conversion.
        if (*f != '%' || (f[1] != 'e' && f[1] != 'd' && f[1] != 's')) {
            /* A '%' before any other character is copied with it; a lone one
             * at the end is copied alone. */
            out.put(*f);
            // Taking the second character along here stops it from being read as the start of a
            // conversion. "%%d" comes out unchanged, unlike with printf, which would shorten "%%"
            // to one sign.
            if (*f == '%' && f[1]) out.put(*++f);
            continue;
        }
        // Holds one formatted number. "%e" yields at most 14 characters for a double and "%d" at
        // most 11 for a 32-bit int.
        char number[64];
        // Steps onto the conversion letter; the loop's own increment then moves past it.
        switch (*++f) {
        case 'e': {
            // The test for a negative count comes first, so an unlimited array is read at nextReal
            // without comparison. With nreals = 1, a second "%e" prints 0.000000e+00.
            double v = nreals < 0 || nextReal < nreals ? reals[nextReal] : 0.0;
            // The position advances even when the default was used, so a further conversion does
            // not go back to an earlier value.
            ++nextReal;
            out.put(number, sprintfC(number, "%e", v));
            break;
        }
        case 'd': {
            // Follows the rule for reals: a negative count reads on, an exhausted or absent array
            // gives 0.
            int v = nints < 0 || nextInt < nints ? ints[nextInt] : 0;
            ++nextInt;
            out.put(number, std::snprintf(number, sizeof number, "%d", v));
            break;
        }
        default: {
            // With -1 the end of the text is unknown. Terminators end the strings when step is 0,
            // and the caller answers for the length when step is positive.
            const long limit = textlen < 0 ? -1 : textlen;
            // Leaves the switch, not the loop: the conversion disappears from the output and the
            // rest of the message follows. A null text, whose limit was set to 0, also ends here
            // before it is read.
            if (limit >= 0 && position >= limit) break;
            // Strings lie one behind another, separated by terminators. "ab\0cd" gives "ab" to the
            // first "%s" and "cd" to the second.
            if (step <= 0) {
                while ((limit < 0 || position < limit) && text[position]) out.put(text[position++]);
                ++position; /* behind the terminator */
                break;
            }
            // Fields of fixed width, as Fortran stores arrays of names. With step 8, "lsodar
            // dassl   " gives "lsodar" and then "dassl". When textlen is negative, text must have
            // step readable characters for each "%s", because the trimming below begins at the end
            // of the field.
            long length = step;
            // Shortens the last field if the text ends inside it. With a limit of 20, a step of 8
            // and position 16, four characters remain.
            if (limit >= 0 && position + length > limit) length = limit - position;
            const char* piece = text + position;
            // Advances by the full step, not by the printed length, so the next field starts at
            // its fixed place whatever was trimmed from this one.
            position += step;
            long end = length;
            // Removes padding from the right but stops at one character, so a field made up of
            // blanks still prints a single blank.
            while (end > 1) {
                // isspace is undefined for negative values, which a plain char may have for
                // characters beyond ASCII.
                const unsigned char c = static_cast<unsigned char>(piece[end - 1]);
                // A terminator met from the right ends the trimming and is dropped itself. Blanks
                // in front of it belong to the string and stay: the four characters "ab \0" print
                // as "ab " with its blank.
                if (c == '\0') {
                    --end;
                    break;
                }
                if (!std::isspace(c)) break;
                --end;
            }
            // Stops at an earlier terminator as well, so leftovers behind the end of a short
            // string in a wide field are not printed.
            for (long i = 0; i < end && piece[i]; ++i) out.put(piece[i]);
            break;
        }
        }
    }
    // There is room for this in every case, since Out keeps length at size - 1 or below.
    message[out.length] = '\0';
    // The number of characters stored, without the terminator. After a truncation it is not the
    // length the full message would have had, which is where it differs from snprintf.
    return out.length;
}

// The common end of the reporters: expands the message and hands it to aprint, whose result it
// returns. The conventions for counts and step are those of kxErrorExpand.
extern "C" int kx_error_valn(int severity, const char*, const char* format, const double* reals,
                             int nreals, const int* ints, int nints, const char* text,
                             int textlen, int step)
{
    // A longer message is cut, not rejected. The method overview is the one to watch when the size
    // or the method table changes, as it needs about 1170 characters plus the terminator.
    char message[KX_MESSAGE_SIZE];
    kxErrorExpand(message, sizeof message, format, reals, nreals, ints, nints, text, textlen,
                  step);
    return aprint(severity, message);
}

// The form for callers that do not state any lengths. The arrays must cover the conversions of the
// format; with step 0 the texts must be terminated, and with a positive step they must fill their
// fields.
extern "C" int kx_error_val(int severity, const char* routine, const char* format,
                            const double* reals, const int* ints, const char* text, int step)
{
    return kx_error_valn(severity, routine, format, reals, -1, ints, -1, text, -1, step);
}

// Reports the integrators' input errors. The caller passes no text, as no message of this table
// contains "%s". The result is 1 for warnings and errors alike, so it cannot be used to tell them
// apart.
extern "C" int rpderr_(const int* ierr, const double* rpar, const int* ipar)
{
    const int number = *ierr;
    // The severity follows from the number here, whereas the other reporters receive it from their
    // caller. These three get 1, among them 36, whose text says that the solver continues. A new
    // message in the table is reported with severity 2 unless its number is added.
    const int severity = number == 34 || number == 36 || number == 50 ? 1 : 2;
    report(kRpderr, severity, number, rpar, ipar, " ", 1, 1);
    return 1;
}

// textlen is the length Fortran passes along with a character argument, so text needs no
// terminator. For an undefined method, number 10 with ipar[0] = 15 prints that number followed by
// the overview of the existing methods.
extern "C" int kxerrs_(const int* severity, const int* ierr, const double* rpar, const int* ipar,
                       const char* text, int textlen)
{
    // Passing textlen as both limit and step makes the whole argument one field: the first "%s"
    // takes it, and its trailing blanks are trimmed.
    report(kKxerrs, *severity, *ierr, rpar, ipar, text, textlen, textlen);
    return 0;
}

// The same path for the block utility messages, whose codes begin at 1001. A code without the
// 1000, such as 31, lies outside the table and prints the fallback text with that number.
extern "C" int kxerru_(const int* severity, const int* code, const double* rpar, const int* ipar,
                       const char* text, int textlen)
{
    report(kKxerru, *severity, *code, rpar, ipar, text, textlen, textlen);
    return 0;
}

// The same path for storage errors. Number 7 prints the caller's text on a line of its own.
extern "C" int kxerrr_(const int* severity, const int* ierr, const double* rpar, const int* ipar,
                       const char* text, int textlen)
{
    report(kKxerrr, *severity, *ierr, rpar, ipar, text, textlen, textlen);
    return 0;
}

extern "C" int disstr_(const char* text, long textlen)
{
    /* aprintf77_ cuts the text to 998 characters and appends the line break;
     * the length is bounded here first so that it cannot wrap in the int. */
    const int severity = 0;
    // Both comparisons are made in long before the conversion to int. A length of 5000 becomes
    // 998, which loses nothing that aprintf77_ would have printed, and a negative length becomes
    // 0.
    const int length = textlen > 998 ? 998 : textlen < 0 ? 0 : static_cast<int>(textlen);
    aprintf77_(&severity, text, length);
    return 0;
}

// Hands the text to aprint without passing it through kxErrorExpand, for messages that need no
// values filled in.
extern "C" int kxPrint(int severity, const char* text) { return aprint(severity, text); }

// Records the code in the current instance block instead of printing it. rperrq_ reads it back
// later, provided the same instance is current then.
extern "C" int rperrs_(const int* code)
{
    corvsimGetThreadData()->errorCode = *code;
    return 1;
}

// Writes the same field as rperrs_, so the later of the two calls decides what rperrq_ returns.
// The text argument is not kept.
extern "C" int rperot_(const int* code, const char*, int)
{
    corvsimGetThreadData()->errorCode = *code;
    return 1;
}

// Mode 1 fetches the code stored by rperrs_ or rperot_; any other mode yields 0. Reading does not
// clear the field, so repeated queries give the same code until another is stored.
extern "C" int rperrq_(const int* mode, int* code, char* routine, int routinelen)
{
    *code = *mode == 1 ? corvsimGetThreadData()->errorCode : 0;
    // No routine name is recorded, so the caller's field is returned blank. It is filled over its
    // full length without a terminator, as a Fortran character variable expects.
    if (routine && routinelen > 0) std::memset(routine, ' ', static_cast<size_t>(routinelen));
    return 0;
}

// This entry point and the two after it accept the call, leave their arguments unread and return
// 0, so that code calling them links and carries on.
extern "C" int rperrn_(const char*, int) { return 0; }
extern "C" int rperrb_(const int*) { return 0; }
extern "C" int rperrp_(const int*) { return 0; }

// Leaves the message in the shared amatError buffer for someone else to print, replacing what was
// there. The code goes into optimiserErrorCode, separate from errorCode, so rperrq_ does not
// report it.
extern "C" int rperrt_(const int* code, const char* text, int textlen)
{
    // A negative length or a null text becomes an empty text. A negative width or precision would
    // mean something different to snprintf.
    if (textlen < 0 || !text) textlen = 0;
    // Width and precision are both textlen, so snprintf reads no more than that many characters
    // and text needs no terminator. Code 7 with the text "abc" and length 3 gives "RPERRT ERROR 7:
    // abc" between two line breaks. A text too long for the buffer is cut.
    std::snprintf(amatError, sizeof amatError, "\nRPERRT ERROR %d: %-*.*s\n", *code, textlen,
                  textlen, text ? text : "");
    corvsimGetThreadData()->optimiserErrorCode = *code;
    return 0;
}
