// A brisa instance record with the block-interface vectors at their declared
// start values, for calling the component families directly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../../models/brisa/instances.h"
#include "../../../models/common/quorlen/quorlen.h"
#include "../model_test_support.h"
#include "kxruntime.h"

namespace brisatest {

class Family : public vrxtest::ModelInstance {
protected:
    void SetUp() override
    {
        openInstance("brisa");
        allocateRecord();
        VRXPropagateDidToThread(did);
        declare__0(X.data(), DP.data(), U.data(), nullptr, &QiErr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

    brisa::Eval call()
    {
        return brisa::Eval{&idemand, &icall, &time, X.data(), U.data(), DP.data(), F.data(),
                           Y.data(), W.data(), QZ.data(), iuser, did};
    }
    // Runs f as the block entry would; 1 when it raised a model error.
    template <class Body> int run(Body&& body)
    {
        VRXPropagateDidToThread(did);
        return vrxtest::raises(body);
    }
    // The lines of the last error report, from the error text on.
    std::vector<std::string> report(const std::string& from)
    {
        std::vector<std::string> lines;
        bool on = false;
        for (const std::string& m : vrxtest::messages()) {
            on = on || m.find(from) != std::string::npos;
            if (on) lines.push_back(m);
        }
        return lines;
    }
    // An event pass decides the relations; between events they keep their value.
    void eventPass(bool on) { did->event = on ? 1 : 0; }
    int relationValue(int i) { return VRX_relationState(did)[i]; }
    int relationUsed(int i) { return VRX_relationEvaluated(did)[i]; }

    std::vector<double> X = std::vector<double>(BRISA_NX);
    std::vector<double> F = std::vector<double>(BRISA_NX);
    std::vector<double> U = std::vector<double>(BRISA_NU);
    std::vector<double> DP = std::vector<double>(BRISA_NP);
    std::vector<double> Y = std::vector<double>(BRISA_NY);
    std::vector<double> W = std::vector<double>(BRISA_NW);
    std::vector<double> QZ = std::vector<double>(BRISA_NZ);
};

}  // namespace brisatest
