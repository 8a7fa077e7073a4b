// A whole brisa instance driven the way the FMI layer drives it: a record
// from the template, the run-setting blocks, the block-interface vectors at
// their declared start values, and calls through the block entry (or
// straight into equations_ or one part where a test sets the pass flags
// itself).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../../models/brisa/kxmodel.h"
#include "../model_test_support.h"
#include "kxruntime.h"

namespace brisatest {

class Brisa
    : public vrxtest::BlockModel<BRISA_NX, BRISA_NU, BRISA_NP, BRISA_NY, BRISA_NW, BRISA_NZ> {
protected:
    void SetUp() override
    {
        openInstance("brisa");
        ASSERT_EQ(static_cast<size_t>(vrxInstanceDataSize()), vrxInstanceLayout.recordSize);
        allocateRecord(vrxInstanceDataSize());
        declare_(X, DP, U, nullptr, &QiErr);
    }
    // The reset closes the table objects.
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

    int initialise(double t = 0.0)
    {
        icall = 0;
        return call(0, t);
    }

    // An initial pass as the block entry opens it, for calls straight into
    // the model.
    void initialPass()
    {
        did->initial = 1;
        did->event = 1;
        did->parametersChanged = 1;
        icall = 0;
    }

    using Part = void (*)(BRISA_EQUATION_ARGS);
    // equations_ (part null) or one part, with the pass flags as the test
    // left them; a runtime error comes back as 1.
    int equations(int demand, int status = 0, Part part = nullptr)
    {
        idemand = demand;
        QiErr = status;
        VRXPropagateDidToThread(did);
        current = this;
        currentPart = part;
        const int raised = vrxtest::raises([] {
            Brisa* b = current;
            if (currentPart)
                currentPart(&b->idemand, &b->icall, &b->time, b->X, nullptr, b->U, b->DP,
                            nullptr, nullptr, b->F, b->Y, b->W, b->QZ, b->duser, b->iuser,
                            nullptr, b->did, &b->QiErr);
            else
                equations_(&b->idemand, &b->icall, &b->time, b->X, nullptr, b->U, b->DP,
                           nullptr, nullptr, b->F, b->Y, b->W, b->QZ, b->duser, b->iuser,
                           nullptr, b->did, &b->QiErr, 0);
        });
        return raised ? 1 : QiErr;
    }

    // The lines logged from the one holding `from` on.
    static std::vector<std::string> report(const std::string& from)
    {
        std::vector<std::string> lines;
        bool on = false;
        for (const std::string& m : vrxtest::messages()) {
            on = on || m.find(from) != std::string::npos;
            if (on) lines.push_back(m);
        }
        return lines;
    }

    static inline Brisa* current = nullptr;
    static inline Part currentPart = nullptr;
};

// The vectors' contents, to compare what a call wrote.
struct Snapshot {
    std::vector<double> X, F, Y, W, QZ;
};

inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Positions of v that differ between before and after.
inline std::vector<int> changed(const std::vector<double>& before, const double* after)
{
    std::vector<int> positions;
    for (size_t i = 0; i < before.size(); ++i)
        if (!same(before[i], after[i])) positions.push_back(static_cast<int>(i));
    return positions;
}

}  // namespace brisatest
