// The simulation loop on a unit's own model block: kalmo at the operating
// point of its own tests, integrated by LSODAR, the method the kernel picks
// for it, and by DASSL; the two agree at every output point.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxloop.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "rsyaux.h"

#if defined(VRX_OPEN_KALMO)

namespace kxtest {
namespace {

// Sea level at Mach 0.4, ambient 288.15 K and 101300 Pa, loop ports at 1 bar,
// cooling air 263.15 K (tests/python/test_kalmo_fmu.py).
const double kPoint[15] = {0,      0.4, 288.15, 101300, 100000, 0, 0,     0,
                           0,      100000, 0,   0,      0,      0, 263.15};

// One output point: the time, the states and the outputs.
typedef std::vector<double> Point;

class UnitLoop : public KernelBlockTest {
protected:
    void TearDown() override
    {
        close();
        KernelBlockTest::TearDown();
    }
    void close()
    {
        corvsimSetThreadData(block.get());
        aads19_();
        if (opened) {
            int id = 1, code = 3, status = 0;
            aadcbc_(&id, &code, &status);
        }
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
        opened = false;
    }
    static double* reals(KxWorkIndex index)
    {
        return static_cast<double*>(rsyWorkAddress(index, 3));
    }
    // The output points of a run from 0 to stop with the method.
    std::vector<Point> run(int method, double stop, double increment, double tolerance)
    {
        std::vector<Point> points;
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        EXPECT_EQ(ierr, 0) << allPrinted();
        if (ierr != 0) return points;
        opened = true;
        ThreadCorvsimSimulator* s = block.get();
        s->StartTime = 0, s->StopTime = stop, s->Increment = increment, s->nInterval = 0;
        s->Tolerance = tolerance, s->Algorithm = method;
        aadsbc_(&ierr);
        EXPECT_EQ(ierr, 0) << allPrinted();
        for (int i = 0; i < 15; ++i) reals(s->uBlock)[i] = kPoint[i];
        int status = -1;
        s->T = 0;
        aadsbj_(&status);
        EXPECT_EQ(status, 0) << allPrinted();
        aadsbi_(&status);
        EXPECT_EQ(status, 0) << allPrinted();
        for (int calls = 0; calls < 100000; ++calls) {
            aadsbs_(&status);
            if (status != KX_LOOP_OUTPUT) break;
            if (s->resultRows == 0) continue;
            Point p(1, s->T);
            p.insert(p.end(), reals(s->xBlock), reals(s->xBlock) + s->NX);
            p.insert(p.end(), reals(s->yBlock), reals(s->yBlock) + s->NY);
            points.push_back(p);
        }
        EXPECT_EQ(status, KX_LOOP_END) << allPrinted();
        EXPECT_EQ(s->nStateEvents, 1) << method;
        return points;
    }
    bool opened = false;
};

// The points on the communication grid (events add others).
std::vector<Point> onGrid(const std::vector<Point>& points, double increment)
{
    std::vector<Point> grid;
    for (const Point& p : points) {
        const double k = std::round(p[0] / increment);
        if (std::fabs(p[0] - k * increment) < 1e-12 && (grid.empty() || grid.back()[0] != p[0]))
            grid.push_back(p);
    }
    return grid;
}

// Over the unit's start transient, which holds its first state event (near
// 0.56 ms) and most of the work of a longer run (its fastest modes decay in
// it): at tolerance 1e-8 both methods stay within 2e-5 of each other, each
// quantity measured against its largest magnitude in the run.
TEST_F(UnitLoop, LsodarAndDasslAgreeOverTheStartTransient)
{
    const double stop = 0.002, increment = 0.0002, tolerance = 1e-8;
    const std::vector<Point> lsodar = onGrid(run(4, stop, increment, tolerance), increment);
    close();
    const std::vector<Point> dassl = onGrid(run(8, stop, increment, tolerance), increment);
    ASSERT_EQ(lsodar.size(), 11u);
    ASSERT_EQ(dassl.size(), lsodar.size());
    // each column against its own size over the run, so that a quantity
    // passing zero is not judged relative to its tiny values
    const size_t columns = lsodar[0].size();
    for (size_t j = 1; j < columns; ++j) {
        double size = 0;
        for (const Point& p : lsodar) size = std::max(size, std::fabs(p[j]));
        for (size_t k = 0; k < lsodar.size(); ++k) {
            const double d = std::fabs(lsodar[k][j] - dassl[k][j]) / (size + 1e-12);
            EXPECT_LT(d, 2e-5) << "column " << j << " at " << lsodar[k][0];
        }
    }
}

}  // namespace
}  // namespace kxtest

#endif
