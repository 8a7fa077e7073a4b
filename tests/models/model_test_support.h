// The scaffolding every unit's model test shares: an instance driven through
// the block entry the way the FMI layer's gate drives it. A fixture derives
// from BlockModel with its unit's dimensions, calls openInstance and
// allocateRecord in its SetUp (after any check of its own on the record size)
// and then its unit's declare function; its TearDown calls closeInstance with
// what that unit's record needs released.
#ifndef VRX_MODEL_TEST_SUPPORT_H
#define VRX_MODEL_TEST_SUPPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "fmiCommonFunctions_int.h"
#include "kxblock5.h"
#include "../runtime/runtime_test_support.h"
#include "util.h"

namespace vrxtest {

// Whether some message logged so far holds the text.
inline bool anyMessageHolds(const std::string& text)
{
    for (const std::string& m : vrxtest::messages())
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// The message target, the instance record and the run-setting blocks, with
// no block-interface vectors: a unit without states or parameters keeps its
// own and passes null for the rest.
class ModelInstance : public ::testing::Test {
protected:
    // Messages go to the recording logger under the unit's name.
    void openInstance(const char* name, int loggingOn = 1)
    {
        vrxtest::logged().clear();
        target.logger = vrxtest::recordingLogger;
        target.instanceName = name;
        target.loggingOn = loggingOn;
        VrxSetMessageTarget(&target);
    }
    // A zeroed record of the layout's size with the run-setting blocks hooked in.
    void allocateRecord(std::size_t size = vrxInstanceLayout.recordSize)
    {
        did = static_cast<VRXInstanceData*>(std::calloc(1, size));
        VRXInitializeDid(did);
        did->basicD = duser;
        did->basicI = iuser;
        setBasicStruct(duser, iuser);
    }
    struct Release {
        bool resetRunState;  // closes what the run opened (table objects)
        bool delayBuffer;    // the first delay's ring, allocated by the model code
    };
    // The message target is withdrawn last, so what the reset reports still
    // reaches the recording logger.
    void closeInstance(Release release)
    {
        if (did) {
            VRXPropagateDidToThread(did);
            if (release.resetRunState) VRXResetRunState(did);
            if (release.delayBuffer) std::free(VRX_delays(did)[0].x);
            std::free(did);
            did = nullptr;
            VRXPropagateDidToThread(nullptr);
            releaseBasicStruct(duser, iuser);
        }
        VrxSetMessageTarget(nullptr);
    }

    // Whether some log line holds the text.
    static bool logged(const std::string& text) { return anyMessageHolds(text); }
    static std::string log()
    {
        std::string all;
        for (const std::string& m : vrxtest::messages()) all += m + "\n";
        return all;
    }

    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    int idemand = 0, icall = 0, QiErr = 0;
    double time = 0;
};

// The unit's table of the states its initial equations compute, which the
// interface reads for its refusals and the description generator for the
// states' initial attributes, in ascending order.
inline std::vector<int> calculatedStateTable()
{
    std::vector<int> table(vrxCalculatedStates, vrxCalculatedStates + vrxCalculatedStateCount);
    std::sort(table.begin(), table.end());
    return table;
}

// The block-interface vectors of a unit with states, parameters and
// crossing functions, and the block call on them.
template <std::size_t NX, std::size_t NU, std::size_t NP, std::size_t NY, std::size_t NW,
          std::size_t NZ>
class BlockModel : public ModelInstance {
protected:
    // One block call at the given demand level; returns QiErr.
    int call(int demand, double t = 0.0)
    {
        idemand = demand;
        time = t;
        QiErr = 0;
        kxblock_tid(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ,
                    duser, iuser, nullptr, did, &QiErr, 0);
        return QiErr;
    }

    // Moves every state off what it holds by a step of its own; the values
    // moved to. The initial call then shows which states it computes.
    std::vector<double> moveStates()
    {
        for (double& x : X) x = x * (1 + 0x1p-20) + 0x1p-20;
        return std::vector<double>(X, X + NX);
    }
    // The states that do not hold what they were given any more, by index:
    // those the call in between replaced, whatever they held.
    std::vector<int> replacedStates(const std::vector<double>& given) const
    {
        std::vector<int> replaced;
        for (std::size_t i = 0; i < NX; ++i)
            if (!(X[i] == given[i])) replaced.push_back(static_cast<int>(i));
        return replaced;
    }

    double X[NX] = {};
    double F[NX] = {};
    double U[NU] = {};
    double DP[NP] = {};
    double Y[NY] = {};
    double W[NW] = {};
    double QZ[NZ] = {};
};

}  // namespace vrxtest

#endif
