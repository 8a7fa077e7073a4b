// Writes binary matrix files for a third-party reader (scipy.io.loadmat, see
// tests/python/test_amat_scipy.py, which runs this test with
// VRX_AMAT_SCIPY_DIR set to a directory of its own). Run by ctest, the files
// go to a scratch directory and are read back here.
#include <cstdlib>
#include <cstring>
#include <string>

#include "amat_test_util.h"

using namespace amattest;

namespace {

std::string outputDir()
{
  const char* dir = getenv("VRX_AMAT_SCIPY_DIR");
  return dir && *dir ? std::string(dir) : workDir();
}

}  // namespace

TEST(AmatScipy, WriteFiles)
{
  const std::string dir = outputDir();
  int I[6] = {1, 2, 3, 4, 5, 6};
  float F[4] = {0.5f, 2.0f, -1.0f, 3.25f};
  double D[4] = {1e-3, -2.0, 4.0, 1e10};
  const char* text[2] = {"ab", "abcd"};
  for (int bstruct : {binNormal, binTrans}) {
    std::string file = dir + (bstruct == binTrans ? "/numeric_trans.mat" : "/numeric_normal.mat");
    AmatPutFile out;
    ASSERT_EQ(amatPutOpen(file.c_str(), 1, bstruct, "Ascipy", "1", "numbers", &out), 0) << error();
    ASSERT_EQ(amatPutMatrix(&out, matrix("I", 2, 3, integerMatrix, I)), 0);
    ASSERT_EQ(amatPutMatrix(&out, matrix("F", 2, 2, realMatrix, F)), 0);
    ASSERT_EQ(amatPutMatrix(&out, matrix("D", 2, 2, doubleMatrix, D)), 0);
    ASSERT_EQ(amatPutMatrix(&out, matrix("C", 2, 0, charMatrix, const_cast<char**>(text))), 0);
    amatPutClose(&out);
  }
  std::string file = dir + "/rows.mat";
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 1, binTrans, "Ascipy", "1", nullptr, &out), 0);
  ASSERT_EQ(amatPutRinit(&out, "x", 2, doubleMatrix), 0);
  for (int i = 0; i < 3; ++i) {
    double row[2] = {static_cast<double>(i), 0.5 * i};
    ASSERT_EQ(amatPutRdouble(&out, row), 0);
  }
  ASSERT_EQ(amatPutRclose(&out), 0);
  amatPutClose(&out);

  // The same files read back through this library.
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Ascipy", "1", &in), 0) << error();
  AmatMatrix x;
  amatInit(&x);
  ASSERT_EQ(amatGetMatrix(&in, &x), 0);
  EXPECT_EQ(x.nrow, 3);
  EXPECT_EQ(static_cast<double*>(x.data)[2 + 3], 1.0);
  amatDel(&x);
  amatGetClose(&in);
}
