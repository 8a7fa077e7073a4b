// The model inputs of a kernel run: host derivatives, a missing file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxinput.h"
#include "test_block_support.h"

namespace kxtest {
namespace {

using Inputs = DeclaredTestBlock;

TEST_F(Inputs, TaylorPolynomialOfTheHostsDerivatives)
{
    double rows[3] = {0.5, 1.0, 2.0}; // u(t0), u', u''
    block->inputDerivativeOrder = 2;
    block->inputDerivativeCount = 1;
    block->inputDerivativeT0 = 1.0;
    block->inputDerivatives = rows;
    block->inputExtrapolationTime = -1.0;
    block->NU = 1;
    double u[1] = {9.0};
    double t = 2.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_DOUBLE_EQ(u[0], 0.5 + 1.0 + 2.0 / 2);
    // not before the reference time
    u[0] = 9.0;
    t = 0.5;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 9.0);
    // real-time mode: zero inputs
    block->grid = 5;
    t = 3.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.0);
    std::free(block->inputExtrapolation);
    block->inputExtrapolation = nullptr;
    block->inputDerivatives = nullptr;
}

TEST_F(Inputs, WithoutASourceTheInputsKeepTheirValues)
{
    double u[1] = {0.75};
    double t = 1.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.75);
}

TEST_F(Inputs, AMissingFileLeavesTheStartValues)
{
    std::remove("kxin_missing_inputs.txt");
    int status = -7, index = -7, print = 1;
    double start = 0;
    printed().clear();
    EXPECT_EQ(aarsa1_("kxin_missing_inputs.txt", nullptr, &start, nullptr, &status, &print, &index), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(index, 0);
    const std::string text = allPrinted();
    EXPECT_NE(text.find("\"kxin_missing_inputs.txt\" loading (input signals u)"), std::string::npos);
    EXPECT_NE(text.find("could not be opened"), std::string::npos) << text;
    EXPECT_NE(text.find("   u\n"), std::string::npos) << text;
    EXPECT_EQ(aarsa1_("x", nullptr, &start, nullptr, nullptr, &print, &index), 1);
    double u[1] = {0.25};
    double t = 1.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.25);
    aarsa_close();
}

}  // namespace
}  // namespace kxtest
