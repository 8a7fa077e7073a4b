// A whole run of the test block through the simulation loop: the block and
// simulation set-up, the checks, the block start, the run preparation and
// the loop called until it ends, with the rows each output point asks for.
#ifndef LOOP_SUPPORT_H
#define LOOP_SUPPORT_H

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxblocksetup.h"
#include "kxcheck.h"
#include "kxinput.h"
#include "kxloop.h"
#include "kxpoints.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "rsyaux.h"
#include "scripted_driver.h"

namespace kxtest {

// One result row as the result writer would take it.
struct Row {
    double t, x1, x2, y1, w, xd1;
};

struct LoopResult {
    std::vector<Row> rows;
    std::vector<int> statuses;  // every status of the loop, the last one ending it
    int last() const { return statuses.empty() ? -99 : statuses.back(); }
};

class LoopRun : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        resetDriverScript();
        kxSetLoopDriver(nullptr);
        // the block answers its set-up and start calls as its control asks
        kxSetBlockAnswerSeam(kernelblockAnswers);
        kxSetBlockStartSeam(kernelblockStartCounts);
    }
    void TearDown() override
    {
        closeRun();
        kxSetBlockAnswerSeam(nullptr);
        kxSetBlockStartSeam(nullptr);
        KernelBlockTest::TearDown();
    }
    // Ends a run as its close would and forgets what the test asked of the
    // block and of the integrator, so that the next case starts afresh.
    void closeRun()
    {
        corvsimSetThreadData(block.get());
        kxSetLoopDriver(nullptr);
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        closeKernelModel(opened);
        opened = false;
    }
    // The grid the model controls (grid 4), with 0.25 s as its first
    // increment.
    int prepareModelGrid()
    {
        return prepare(4, 0.0, 0.2, 0.1, [](ThreadCorvsimSimulator* s) {
            s->grid = 4;
            const double h = 0.25;
            blosst_(&h);
        });
    }
    // Opens the block and sets the experiment; customise changes settings
    // before the checks. Returns the status of the first failing stage (0:
    // prepared).
    int prepare(int method, double start, double stop, double increment,
                const std::function<void(ThreadCorvsimSimulator*)>& customise = nullptr)
    {
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        if (ierr != 0) return 10 + ierr;
        opened = true;
        ThreadCorvsimSimulator* s = block.get();
        s->StartTime = start, s->StopTime = stop, s->Increment = increment, s->nInterval = 0;
        s->Algorithm = method, s->Tolerance = 1e-8;
        if (customise) customise(s);
        aadsbc_(&ierr);
        if (ierr != 0) return 20 + ierr;
        int status = 0;
        s->T = s->StartTime;
        aadsbj_(&status);
        if (status != 0) return 30 + status;
        aadsbi_(&status);
        if (status != 0) return 40 + status;
        return 0;
    }
    double* reals(KxWorkIndex i) { return static_cast<double*>(rsyWorkAddress(i, 3)); }
    Row row(KxWorkIndex base)
    {
        const double* v = reals(base);
        const ThreadCorvsimSimulator* s = block.get();
        const long long x = s->xBlock - s->valueBlock, y = s->yBlock - s->valueBlock;
        const long long w = s->wBlock - s->valueBlock, xd = s->xdBlock - s->valueBlock;
        return Row{block->T, v[x], v[x + 1], v[y], v[w], v[xd]};
    }
    // Calls the loop while it asks for rows (at most calls times), taking
    // the rows after each output point; between calls, between(run) may
    // change the instance.
    LoopResult run(int calls = 100000, const std::function<void(LoopResult&)>& between = nullptr)
    {
        LoopResult r;
        for (int k = 0; k < calls; ++k) {
            int status = -99;
            aadsbs_(&status);
            r.statuses.push_back(status);
            if (status != 0) break;
            if (block->resultRows == 2) r.rows.push_back(row(block->savedValueBlock));
            if (block->resultRows >= 1) r.rows.push_back(row(block->valueBlock));
            if (between) between(r);
        }
        return r;
    }
    static std::vector<double> times(const LoopResult& r)
    {
        std::vector<double> t;
        for (const Row& row : r.rows) t.push_back(row.t);
        return t;
    }
    bool opened = false;
};

}  // namespace kxtest

#endif  // LOOP_SUPPORT_H
