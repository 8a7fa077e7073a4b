// A unit loaded through the test host with one model-exchange instance
// initialised at an input point and in continuous-time mode, for the tests
// that compare the kernel's view of a unit's model block with the unit's own
// interface; and the comparison to rounding.
#ifndef VRX_TESTS_KERNEL_UNIT_AT_POINT_H
#define VRX_TESTS_KERNEL_UNIT_AT_POINT_H

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fmuhost.h"

namespace kxtest {

// Value references as a unit's description gives them: the demand level at
// which the model computes the value (derivatives 2, outputs 1) in bits 28 to
// 31, the category in bits 24 to 27.
inline fmi2ValueReference unitRef(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}

struct UnitAtPoint {
    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    fmi2Component c = nullptr;

    // Loads <name>.so, instantiates it for model exchange, sets the inputs
    // to the point during initialisation, settles the events and enters
    // continuous-time mode.
    void open(const char* name, const char* guid, const std::vector<double>& point)
    {
        std::string error;
        ASSERT_TRUE(fmuhost::load(std::string(VRX_UNIT_DIR) + "/" + name + ".so", &unit, &error))
            << error;
        c = unit.fmi2Instantiate(name, fmi2ModelExchange, guid, "", &recorder.functions, fmi2False,
                                 fmi2False);
        ASSERT_NE(c, nullptr) << recorder.dump();
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        for (unsigned i = 0; i < point.size(); ++i) {
            const fmi2ValueReference r = unitRef(5, i);
            ASSERT_EQ(unit.fmi2SetReal(c, &r, 1, &point[i]), fmi2OK) << recorder.dump();
        }
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
            ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK);
    }

    // States, derivatives and outputs of the instance.
    void values(size_t nx, size_t ny, std::vector<double>* x, std::vector<double>* dx,
                std::vector<double>* y)
    {
        x->assign(nx, NAN);
        dx->assign(nx, NAN);
        y->assign(ny, NAN);
        ASSERT_EQ(unit.fmi2GetContinuousStates(c, x->data(), nx), fmi2OK);
        ASSERT_EQ(unit.fmi2GetDerivatives(c, dx->data(), nx), fmi2OK) << recorder.dump();
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < ny; ++i) refs.push_back(unitRef(4, i, 1));
        ASSERT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), y->data()), fmi2OK);
    }

    void close()
    {
        if (c) unit.fmi2FreeInstance(c);
        c = nullptr;
        EXPECT_EQ(recorder.liveBlocks, 0);
        fmuhost::unload(&unit);
    }
};

// Equal to rounding: both sides run the same model code on the same values,
// but a state the kernel rebuilds from its scaled form may differ in the last
// bits.
constexpr double kRounding = 1e-12;

inline void expectNear(const std::vector<double>& kernel, const std::vector<double>& unit,
                       const char* what, double tolerance = kRounding)
{
    ASSERT_EQ(kernel.size(), unit.size()) << what;
    for (size_t i = 0; i < unit.size(); ++i)
        EXPECT_NEAR(kernel[i], unit[i], tolerance * (1 + std::fabs(unit[i])))
            << what << "[" << i << "]";
}

}  // namespace kxtest

#endif
