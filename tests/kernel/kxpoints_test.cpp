// Output points on the test block: what one point evaluation leaves in the
// value block for the result row.
#include "evaluation_support.h"
#include "kxpoints.h"

namespace kxtest {
namespace {

using OutputPoint = EvaluationBlock;

// An informational status is no failure, and its evaluation is complete: the
// point carries the derivatives and outputs of this time, never those of an
// earlier evaluation.
TEST_F(OutputPoint, AnInformationalStatusStillGivesCurrentValues)
{
    struct Case {
        int notice, demand;  // the block's status and the level it comes at
    };
    const Case cases[] = {{0, 2}, {-995, 2}, {-993, 2}, {-990, 2}, {-993, 1}};
    block->lxd = block->ly = block->lw = 1;
    block->Algorithm = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        SCOPED_TRACE(c.demand);
        model().notice = c.notice;
        model().noticeDemand = c.demand;
        for (int& i : block->ICALL) i = 0;
        block->T = 0.5;
        double* yScaled = at(block->yScaled);
        yScaled[0] = 0.2, yScaled[1] = 0.3;  // x, with scales 1
        u()[0] = 0.5;
        const BlockPartsView parts{rw(), iw()};
        for (double* stale : {xd(), xd() + 1, at(block->yBlock), at(block->yBlock) + 1,
                              at(block->wBlock), parts.Y(), parts.Y() + 1, F(), F() + 1})
            *stale = 99.0;
        const int mode = 2;
        int status = -7, pointStatus = -7;
        aadsbv_(&mode, &status, &pointStatus);
        EXPECT_EQ(status, KX_POINT_WRITE);
        EXPECT_EQ(pointStatus, 0);
        EXPECT_EQ(at(block->valueBlock)[0], 0.5);
        EXPECT_DOUBLE_EQ(xd()[0], -1.5 * 0.2);
        EXPECT_EQ(xd()[1], 0.5);
        EXPECT_DOUBLE_EQ(at(block->yBlock)[0], 2 * 0.2 + 0.5);
        EXPECT_EQ(at(block->yBlock)[1], 0.3);
        EXPECT_DOUBLE_EQ(at(block->wBlock)[0], 0.2 + 0.3);
        EXPECT_EQ(block->resultRows, 1);
    }
}

}  // namespace
}  // namespace kxtest
