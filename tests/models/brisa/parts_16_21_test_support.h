// An initialised brisa instance on which the derivative parts 16 to 21 run
// one at a time, with poisoned arrays to see what a part writes.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <vector>

#include "../../../models/brisa/kxmodel.h"
#include "../../../models/common/quorlen/quorlen.h"
#include "../model_test_support.h"
#include "kxruntime.h"

namespace brisatest {

constexpr double kPoison = -7.25e77;

class LateParts
    : public vrxtest::BlockModel<BRISA_NX, BRISA_NU, BRISA_NP, BRISA_NY, BRISA_NW, BRISA_NZ> {
protected:
    using Part = void (*)(BRISA_EQUATION_ARGS);

    void SetUp() override
    {
        openInstance("brisa");
        allocateRecord(vrxInstanceDataSize());
        declare_(X, DP, U, nullptr, &QiErr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

    int initialise()
    {
        icall = 0;
        return call(0, 0);
    }
    // One part straight, inside its section; 1 when it raised.
    int part(Part p, int status = 0, bool section = true)
    {
        QiErr = status;
        did->sectionActive = section ? 1 : 0;
        VRXPropagateDidToThread(did);
        current = this;
        currentPart = p;
        const int raised = vrxtest::raises([] {
            LateParts* t = current;
            currentPart(&t->idemand, &t->icall, &t->time, t->X, nullptr, t->U, t->DP, nullptr,
                        nullptr, t->F, t->Y, t->W, t->QZ, t->duser, t->iuser, nullptr, t->did,
                        &t->QiErr);
        });
        return raised ? 1 : QiErr;
    }
    void poison()
    {
        for (double& v : F) v = kPoison;
        for (double& v : Y) v = kPoison;
        for (double& v : QZ) v = kPoison;
    }
    template <std::size_t N> static std::set<int> written(const double (&v)[N])
    {
        std::set<int> s;
        for (std::size_t i = 0; i < N; ++i)
            if (v[i] != kPoison) s.insert(static_cast<int>(i));
        return s;
    }
    static std::set<int> indicators(std::initializer_list<int> relations)
    {
        std::set<int> s;
        for (int i : relations) s.insert(2 * i - 2), s.insert(2 * i - 1);
        return s;
    }
    int truth(int relation) { return VRX_relationState(did)[relation]; }

    static inline LateParts* current = nullptr;
    static inline Part currentPart = nullptr;
};

}  // namespace brisatest
