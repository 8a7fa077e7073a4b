// The family forms parts 10 to 15 add: the exchanger's thermal block with
// its transfer units as one quotient or as a reciprocal times the
// conductance (same value, different failure text), and an ejector port's
// flow target in both forms.
#include <functional>

#include "families_test_support.h"

using brisatest::Family;
using namespace brisa;

namespace {

class PartsTenToFifteenFamilies : public Family {
protected:
    // A secondary exchanger with flows, conductances and temperatures set.
    void exchanger()
    {
        const HexRecord& x = hex("ECS.sHEX.hexPFA2A");
        const double states[16] = {0.3, 0.5, 320, 300, 0, 0, 0, 0, 330, 310,
                                   5000, 6000, 40, 50, 340, 305};
        for (int k = 0; k < 16; ++k) X[x.x + k] = states[k];
        W[x.w + 51] = 1010;  // Cph
        W[x.w + 52] = 1005;  // Cpc
        W[x.w + 55] = 4000;  // MCph
        W[x.w + 20] = 360;   // Th1
        W[x.w + 21] = 290;   // Tc1
        DP[8] = 0.001;
    }
    std::vector<double> thermal(HexForm form)
    {
        const Eval e = call();
        EXPECT_EQ(run([&] { hexThermal(hex("ECS.sHEX.hexPFA2A"), e, form); }), 0);
        return F;
    }
    std::string failure(HexForm form)
    {
        const Eval e = call();
        vrxtest::logged().clear();
        EXPECT_EQ(run([&] { hexThermal(hex("ECS.sHEX.hexPFA2A"), e, form); }), 1);
        const auto lines = report("Model error");
        return lines.empty() ? std::string() : lines[0];
    }
};

}  // namespace

TEST_F(PartsTenToFifteenFamilies, ThermalBlockFormsAgreeAndFailApart)
{
    exchanger();
    const std::vector<double> quotient = thermal(HexForm::Quotient);
    const std::vector<double> reciprocal = thermal(HexForm::Reciprocal);
    const HexRecord& x = hex("ECS.sHEX.hexPFA2A");
    for (int k : {2, 3, 8, 9, 12, 13, 14, 15})
        EXPECT_NEAR(reciprocal[x.x + k], quotient[x.x + k],
                    1e-12 * std::max(1.0, std::fabs(quotient[x.x + k])))
            << k;
    // the cold transfer units by hand: hac/(2|mc|Cpc)
    EXPECT_NEAR(W[x.w + 50], 50 / (2.0 * 0.5 * 1005), 1e-15);
    W[x.w + 52] = 0;  // Cpc
    EXPECT_NE(failure(HexForm::Quotient)
                  .find("(ECS.sHEX.hexPFA2A.hac) / "
                        "(2.0*(abs(ECS.sHEX.hexPFA2A.mc)*ECS.sHEX.hexPFA2A.Cpc))"),
              std::string::npos);
    EXPECT_NE(failure(HexForm::Reciprocal)
                  .find("(1.0) / (2.0*(abs(ECS.sHEX.hexPFA2A.mc)*ECS.sHEX.hexPFA2A.Cpc))"),
              std::string::npos);
}

TEST_F(PartsTenToFifteenFamilies, EjectorFlowTargetForms)
{
    const EjectorRecord& j = ejector("ECS.pHEX.ejector");
    DP[12] = 100;           // cd.DPlin
    DP[j.dp + 2] = 0.0125;  // A3
    DP[j.dp + 3] = 0.8;     // z3
    W[j.w + EJW_Dp3] = 450;
    W[j.w + EJW_rho] = 1.2;
    const Eval e = call();
    ASSERT_EQ(run([&] { ejectorFlowTarget(j, e, 3, EjectorForm::Quotient); }), 0);
    const double q3 = 450 / 1.8;
    EXPECT_DOUBLE_EQ(W[j.w + EJW_q3], q3);
    const double byHand = 0.0125 * std::sqrt(2 * 1.2) * q3 / std::pow(q3 * q3 + 100.0 * 100.0, 0.25);
    EXPECT_NEAR(W[j.w + EJW_mClc3], byHand, 1e-15);
    ASSERT_EQ(run([&] { ejectorFlowTarget(j, e, 3, EjectorForm::Reciprocal); }), 0);
    EXPECT_NEAR(W[j.w + EJW_mClc3], byHand, 1e-15);
    // q = 0 and no linear range: the power is 0 and the division fails
    W[j.w + EJW_Dp3] = 0;
    DP[12] = 0;
    vrxtest::logged().clear();
    ASSERT_EQ(run([&] { ejectorFlowTarget(j, e, 3, EjectorForm::Quotient); }), 1);
    const auto lines = report("Model error");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("(ECS.pHEX.ejector.A3*sqrt(2*ECS.pHEX.ejector.rho)*ECS.pHEX.ejector."
                            "q3) / ((ECS.pHEX.ejector.q3^2+cd.DPlin^2)^0.25) = (0) / (0)"),
              std::string::npos)
        << lines[0];
}
