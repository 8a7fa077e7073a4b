// One brisa instance with its block-interface vectors for calling equation
// parts straight after an initial call: poisoned arrays for the write sets,
// one part at a time inside its section (or outside it), in an event pass or
// not, and the relations and failure texts a part leaves.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "../../../models/brisa/kxmodel.h"
#include "../../../models/common/quorlen/quorlen.h"
#include "../model_test_support.h"
#include "kxruntime.h"

namespace brisatest {

// What no part writes: a slot still holding it was not written.
constexpr double kSentinel = -7.25e77;
constexpr double kPoison = kSentinel;

class BrisaParts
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
    // One part straight, inside its section (or not); 1 when it raised.
    int part(Part p, int status = 0, bool section = true)
    {
        QiErr = status;
        did->sectionActive = section ? 1 : 0;
        VRXPropagateDidToThread(did);
        current = this;
        currentPart = p;
        const int raised = vrxtest::raises([] {
            BrisaParts* t = current;
            currentPart(&t->idemand, &t->icall, &t->time, t->X, nullptr, t->U, t->DP, nullptr,
                        nullptr, t->F, t->Y, t->W, t->QZ, t->duser, t->iuser, nullptr, t->did,
                        &t->QiErr);
        });
        return raised ? 1 : QiErr;
    }
    // A part in an event pass, which hands the relations to the handler.
    int eventPart(Part p)
    {
        did->event = 1;
        const int status = part(p);
        did->event = 0;
        return status;
    }
    void poison()
    {
        for (double& v : F) v = kSentinel;
        for (double& v : Y) v = kSentinel;
        for (double& v : QZ) v = kSentinel;
    }
    template <std::size_t N> static std::set<int> written(const double (&v)[N])
    {
        std::set<int> s;
        for (std::size_t i = 0; i < N; ++i)
            if (v[i] != kSentinel) s.insert(static_cast<int>(i));
        return s;
    }
    static std::set<int> range(int first, int last, std::set<int> s = {})
    {
        for (int i = first; i <= last; ++i) s.insert(i);
        return s;
    }
    // The indicators of relations i...
    static std::set<int> indicators(std::initializer_list<int> relations)
    {
        std::set<int> s;
        for (int i : relations) s.insert(2 * i - 2), s.insert(2 * i - 1);
        return s;
    }
    // The report of the last failure: its message line and the stack lines.
    std::vector<std::string> failure()
    {
        const std::vector<std::string> m = vrxtest::messages();
        std::vector<std::string> out;
        bool on = false;
        for (const std::string& line : m) {
            on = on || line.find("Model error") != std::string::npos;
            if (on) out.push_back(line);
        }
        return out;
    }
    int relationValue(int i) { return VRX_relationState(did)[i]; }
    int relationUsed(int i) { return VRX_relationEvaluated(did)[i]; }
    int truth(int relation) { return VRX_relationState(did)[relation]; }

    static inline BrisaParts* current = nullptr;
    static inline Part currentPart = nullptr;
};

}  // namespace brisatest
