// Helpers shared by the tests of the matrix and trajectory files: a scratch
// directory of its own for every test (the two runtime flavours and all
// tests run in parallel), whole-file reads and small file writers.
#ifndef AMAT_TEST_UTIL_H
#define AMAT_TEST_UTIL_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "amat.h"

namespace amattest {

inline std::string workDir()
{
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(VRX_TEST_WORK) + "/h3_w" + std::to_string(VRX_WINDOWS_BUILD) + "_" +
                    info->test_suite_name() + "_" + info->name();
  mkdir(dir.c_str(), 0777);
  return dir;
}

inline std::string path(const std::string& name) { return workDir() + "/" + name; }

inline std::string readFile(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& file, const std::string& bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string golden(const std::string& name)
{
  return readFile(std::string(VRX_TEST_DATA) + "/amat/" + name);
}

// Binary level-4 pieces: a 20-byte header and the name with its zero byte.
inline std::string word(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string header(int type, int mrows, int ncols, const std::string& name, int namlen = -1)
{
  return word(type) + word(mrows) + word(ncols) + word(0) +
         word(namlen < 0 ? static_cast<int>(name.size()) + 1 : namlen) + name + std::string(1, '\0');
}
template <class T> std::string raw(std::initializer_list<T> values)
{
  std::string s;
  for (T v : values) s.append(reinterpret_cast<const char*>(&v), sizeof v);
  return s;
}

inline std::string error() { return amatErrorFunction(); }

// A matrix record over data the test owns.
inline AmatMatrix matrix(const char* name, int nrow, int ncol, int type, void* data)
{
  AmatMatrix m;
  amatInitValue(const_cast<char*>(name), nrow, ncol, type, data, &m);
  return m;
}

}  // namespace amattest

#endif
