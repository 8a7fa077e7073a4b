// What the host-level tests share: value references built from category,
// index and demand level, and units loaded once for the whole process, as a
// host keeps a library loaded while it has instances (the process-wide state
// of a unit, such as the instance-data template, lives as long as the library).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fmuhost.h"

namespace hosttest {

constexpr fmi2ValueReference vr(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}

inline std::string unitPath(const char* name)
{
    return std::string(VRX_UNIT_DIR) + "/" + name + ".so";
}

// The unit named `name`, loaded on first use; fails the current test when it
// cannot be loaded and leaves `unit` untouched then.
inline void loadShared(const char* name, fmuhost::Unit* unit)
{
    static std::map<std::string, fmuhost::Unit> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        fmuhost::Unit u;
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath(name), &u, &error)) << error;
        it = loaded.emplace(name, u).first;
    }
    *unit = it->second;
}

}  // namespace hosttest
