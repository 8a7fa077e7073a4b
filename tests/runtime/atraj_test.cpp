// Trajectory files: writing row by row (byte-exact), reading the three forms,
// following a growing file, evaluation across jumps with extrapolation and
// splines, and the plot sampling.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amat_test_util.h"
#include "atraj.h"

using namespace amattest;

namespace {

// Gives a heap copy, because the matrix names are released with free() and a literal could not be.
char* dup(const char* text) { return strdup(text); }

// Builds the string array of a character matrix, with the array and each string on the heap. An
// empty list still gets one zeroed slot, so the result is not a zero-size allocation, and a null
// text stays a null entry.
char** rows(std::initializer_list<const char*> texts)
{
  char** r = static_cast<char**>(calloc(texts.size() > 0 ? texts.size() : 1, sizeof(char*)));
  int i = 0;
  for (const char* t : texts) r[i++] = t ? strdup(t) : nullptr;
  return r;
}

// The trajectory of the golden file: Time, p (constant, in data_1), x and y
// (in data_2, y stored negated with spline 1 and linear extrapolation).
AtrajObject* makeTrajectory()
{
  // Two data matrices; precision 0 stands for floats stored by column.
  AtrajObject* traj = atrajNew(2, 0);
  traj->text = dup("test run");
  amatDel(&traj->name);  // the caller fills the matrices itself
  amatDel(&traj->description);
  amatDel(&traj->info);
  amatInitValue(dup("name"), 4, 4, charMatrix, rows({"Time", "p", "x", "y"}), &traj->name);
  // The column count of a character matrix is its longest string: "Time in seconds" has 15
  // characters.
  amatInitValue(dup("description"), 4, 15, charMatrix, rows({"Time in seconds", "parameter", "state", ""}),
                &traj->description);
  int* info = static_cast<int*>(malloc(16 * sizeof(int)));
  // Read across the columns, each signal has four numbers: matrix, column, interpolation,
  // extrapolation. Time is 0, 1, 0, -1 and y is 2, -3, 1, 1, that is data_2, column 3 with the
  // sign turned, spline method 1, linear extrapolation. Index i of signal s sits at 4 * i + s,
  // which later tests use to change single entries.
  const int table[16] = {0, 1, 2, 2, 1, 2, 2, -3, 0, 0, 0, 1, -1, 0, 0, 1};  // column-major 4x4
  memcpy(info, table, sizeof table);
  amatInitValue(dup("dataInfo"), 4, 4, integerMatrix, info, &traj->info);
  float* d1 = static_cast<float*>(malloc(4 * sizeof(float)));
  // Also by column: the times 0 and 10 first, then p as 3.5 at both ends. This range, not the rows
  // of data_2, sets the time limits.
  const float range[4] = {0, 10, 3.5f, 3.5f};
  memcpy(d1, range, sizeof range);
  free(traj->data[0].name);
  amatInitValue(dup("data_1"), 2, 2, realMatrix, d1, &traj->data[0]);
  // No rows yet: they are appended one at a time by the writer, which needs the 3 columns to know
  // the length of a row.
  traj->data[1].nrow = 0;
  traj->data[1].ncol = 3;
  traj->data[1].type = realMatrix;
  return traj;
}

// Time, x and the negated y. The two rows at time 1 form a jump: x goes from 1 to 5, while y is 2
// on both sides.
const float kRows[4][3] = {{0, 0, 0}, {1, 1, -2}, {1, 5, -2}, {2, 6, -3}};

AtrajObject* readGolden(int precision)
{
  return atrajRead((std::string(VRX_TEST_DATA) + "/amat/traj.mat").c_str(), precision);
}

}  // namespace

TEST(Atraj, RowWiseWriterProducesTheGoldenFile)
{
  std::string file = path("traj.mat");
  AtrajObject* traj = makeTrajectory();
  AmatPutFile out;
  // With 1 as the third argument data_1 is written whole and data_2 is left open for atrajWreal.
  ASSERT_EQ(atrajWinit(file.c_str(), traj, 1, 1, &out), 0) << error();
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(atrajWreal(&out, kRows[r]), 0) << error();
    // Reading while the writer still has the file open shows that each call leaves a complete file
    // with the right row count behind.
    AtrajObject* partial = atrajRead(file.c_str(), 0);  // readable after every row
    ASSERT_NE(partial, nullptr) << error();
    EXPECT_EQ(atrajGetRowDim(partial), r + 1);
    atrajDelAll(partial);
  }
  ASSERT_EQ(atrajWclose(&out, traj, 1), 0) << error();
  EXPECT_EQ(readFile(file), golden("traj.mat"));
  // The data written are released, the names kept.
  EXPECT_EQ(traj->data[0].data, nullptr);
  EXPECT_EQ(traj->data[0].type, voidMatrix);
  EXPECT_STREQ(traj->data[0].name, "data_1");
  EXPECT_STREQ(traj->data[1].name, "data_2");
  atrajDelAll(traj);
}

TEST(Atraj, TextFileCarriesTheDataInfoCommentAndReadsBack)
{
  std::string file = path("traj.txt");
  AtrajObject* traj = makeTrajectory();
  float* d2 = static_cast<float*>(malloc(12 * sizeof(float)));
  // kRows is stored by row but the matrix by column, so row r, column c goes to r + 4 * c.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d2[r + 4 * c] = kRows[r][c];
  traj->data[1].data = d2;
  traj->data[1].nrow = 4;
  ASSERT_EQ(atrajWrite(file.c_str(), traj, 0), 0) << error();
  std::string text = readFile(file);
  size_t start = text.find("\n\n# Matrix with 4 columns");
  size_t end = text.find("\nint dataInfo(4,4)");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The difference less one leaves out the newline at start, so the count begins with the second
  // newline of the blank line.
  EXPECT_EQ(end - start - 1, 1201u);  // the comment text in front of "dataInfo"
  EXPECT_NE(text.find("int dataInfo(4,4)\n  0  1  0 -1   # Time\n  1  2  0  0   # p\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, 47), "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ntest run\n\n");
  atrajDelAll(traj);

  // Precision 1 does not widen stored floats: the matrix stays realMatrix here, whereas the file
  // with double data further down becomes doubleMatrix.
  AtrajObject* back = atrajRead(file.c_str(), 1);
  ASSERT_NE(back, nullptr) << error();
  EXPECT_EQ(back->nData, 2);
  EXPECT_EQ(back->data[1].type, realMatrix);  // stored as floats
  EXPECT_STREQ(atrajGetDescription(back, 0), "Time in seconds");
  EXPECT_STREQ(atrajGetDescription(back, 3), "");
  double row[4];
  ASSERT_EQ(atrajGetRowD(back, 3, row), 0) << error();
  // The last row joins both matrices: time 2, then p = 3.5 from data_1, x = 6, and y = 3 from the
  // stored -3.
  EXPECT_EQ(std::vector<double>(row, row + 4), (std::vector<double>{2, 3.5, 6, 3}));
  atrajDelAll(back);
}

TEST(Atraj, ReadingTheGoldenFile)
{
  AtrajObject* traj = readGolden(0);
  ASSERT_NE(traj, nullptr) << error();
  EXPECT_STREQ(traj->text, "test run");
  EXPECT_EQ(atrajGetNsig(traj), 4);
  EXPECT_STREQ(atrajGetName(traj, 2), "x");
  EXPECT_EQ(atrajGetName(traj, 4), nullptr);
  EXPECT_EQ(atrajGetDescription(traj, 3), nullptr);  // blank in a binary file: absent
  EXPECT_EQ(atrajGetTimeMin(traj), 0.0);
  EXPECT_EQ(atrajGetTimeMax(traj), 10.0);  // from "data_1", not "data_2"
  EXPECT_EQ(atrajGetRowDim(traj), 4);
  // Matrix, row and column all count from 0, so this is x in the third row of data_2, just after
  // the jump.
  EXPECT_EQ(atrajGetDataRowColumn(traj, 1, 2, 1), 5.0);
  EXPECT_EQ(atrajGetDataRowColumn(traj, 1, 9, 1), 0.0);  // outside: no value
  float values[4];
  ASSERT_EQ(atrajGetRowR(traj, 1, values), 0);
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{1, 3.5f, 1, 2}));
  // Equal bounds are accepted and give 0 even with a null buffer.
  EXPECT_EQ(atrajGetRowDsub(traj, 1, nullptr, 2, 2), 0);
  // Rows count from 0, so with four rows index 4 is the first one refused.
  EXPECT_EQ(atrajGetRowRsub(traj, 4, values, 0, 1), 1);
  EXPECT_EQ(error(), "irow=4 of atrajGetRow is not in range 0..4.\n");
  EXPECT_EQ(atrajGetRowRsub(traj, 0, values, 2, 1), 1);
  EXPECT_EQ(error(), "Index to atrajGetRow{D,R}sub 2..1 is must be increasing.\n");
  // A count of 1 is not taken over; the value becomes 201, the number a fresh object has too. The
  // plot test below sets 5.
  atrajSetNpoints(traj, 1);
  EXPECT_EQ(traj->npoints, 201);
  atrajDelAll(traj);
}

TEST(Atraj, EvaluationAcrossAJump)
{
  AtrajObject* traj = readGolden(0);
  ASSERT_NE(traj, nullptr) << error();
  const char* names[3] = {"x", "y", "p"};
  // The results come in the order of this list, not of the file: out[0] is x, out[1] is y, out[2]
  // is p.
  ASSERT_EQ(atrajEvalInit(traj, names, 3, 0.0), 0) << error();
  int has = 0;
  // The next jump is the first time that is stored twice in a row, here rows 1 and 2 at time 1.
  EXPECT_EQ(atrajEvalNextJump(traj, &has), 1.0);
  EXPECT_EQ(has, 1);
  double out[3];
  ASSERT_EQ(atrajEvalD(traj, out, 0.5), 0);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[2], 3.5);
  ASSERT_EQ(atrajEvalD(traj, out, 1.0), 0);
  EXPECT_EQ(out[0], 1.0);  // before passing the jump
  EXPECT_EQ(out[1], 2.0);
  // Time alone does not carry the evaluation over a jump. Until atrajEvalNextInterval is called
  // only rows 0 and 1 count, so y follows the line through (0, 0) and (1, 2) and reaches 3.
  ASSERT_EQ(atrajEvalD(traj, out, 1.5), 0);
  EXPECT_EQ(out[0], 1.0);  // beyond the stretch: the value before the jump is kept
  EXPECT_EQ(out[1], 3.0);  // or, with extrapolation 1, the line through its last two rows
  atrajEvalNextInterval(traj);
  // The 10 comes from data_1, which takes part because p was asked for; data_2 ends at 2.
  EXPECT_EQ(atrajEvalNextJump(traj, &has), 10.0);  // no jump left: the largest last abscissa
  EXPECT_EQ(has, 0);
  // The same time as before the step now gives the right side of the jump, 5 where it was 1.
  ASSERT_EQ(atrajEvalD(traj, out, 1.0), 0);
  EXPECT_EQ(out[0], 5.0);
  ASSERT_EQ(atrajEvalD(traj, out, 1.5), 0);
  // Halfway between rows 2 and 3: 5 + 0.5 * (6 - 5).
  EXPECT_EQ(out[0], 5.5);
  EXPECT_EQ(out[1], 2.5);  // negated column, two points: linear
  ASSERT_EQ(atrajEvalD(traj, out, 3.0), 0);
  EXPECT_EQ(out[0], 6.0);  // extrapolation 0 keeps the last value
  // The line through (1, 2) and (2, 3) gives 4 at time 3.
  EXPECT_EQ(out[1], 4.0);  // extrapolation 1 continues the line
  atrajDelAll(traj);
}

TEST(Atraj, EvaluationOfDoubleAndRowData)
{
  std::string file = path("double.txt");
  writeFile(file, "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nd\n\nchar name(2,1)\nt\nx\n\n"
                  "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
                  "double data_1(4,2)\n 0 0\n 1 1\n 1 5\n 2 6\n");
  // Indexed by the precision argument: the reader converts the same double data to floats or
  // doubles, by column or by row.
  const int types[4] = {realMatrix, doubleMatrix, realRowMatrix, doubleRowMatrix};
  for (int precision = 0; precision < 4; ++precision) {
    AtrajObject* traj = atrajRead(file.c_str(), precision);
    ASSERT_NE(traj, nullptr) << error();
    EXPECT_EQ(traj->data[0].type, types[precision]);
    const char* names[1] = {"x"};
    ASSERT_EQ(atrajEvalInit(traj, names, 1, 0.0), 0) << error();
    double out[1];
    // Each storage form has its own evaluator, and all of them write doubles. The choice has to
    // match the type checked above, as the mismatch below shows.
    auto eval = [&](double t) {
      switch (precision) {
        case 0: return atrajEvalRD(traj, out, t);
        case 1: return atrajEvalD(traj, out, t);
        case 2: return atrajEvalRowR(traj, out, t);
        default: return atrajEvalRowD(traj, out, t);
      }
    };
    ASSERT_EQ(eval(0.5), 0) << precision << ": " << error();
    EXPECT_EQ(out[0], 0.5) << precision;
    ASSERT_EQ(eval(1.0), 0);
    EXPECT_EQ(out[0], 1.0) << precision;
    // Needed before asking for 1.5: without it the value before the jump, 1, would be held.
    atrajEvalNextInterval(traj);
    ASSERT_EQ(eval(1.5), 0);
    EXPECT_EQ(out[0], 5.5) << precision;
    // A mismatch between evaluator and storage returns 1 and sets the output to 0, so the old 5.5
    // does not survive.
    if (precision == 2) {
      EXPECT_EQ(atrajEvalRowD(traj, out, 1.5), 1);  // float rows are not double rows
      EXPECT_EQ(error(), "Signal \"x\" has not type \"doubleMatrix\".\n");
      EXPECT_EQ(out[0], 0.0);
    }
    atrajDelAll(traj);
  }
}

TEST(Atraj, UnknownNamesAreListedAndLeftAlone)
{
  AtrajObject* traj = readGolden(0);
  ASSERT_NE(traj, nullptr);
  const char* names[3] = {"nope", "x", "gone"};
  // The result 1 is not fatal: the names that were found can still be evaluated.
  EXPECT_EQ(atrajEvalInit(traj, names, 3, 0.0), 1);
  EXPECT_EQ(error(), "   nope\n   gone\n");
  // A value no signal takes, so untouched entries can be recognised. Unknown names keep their
  // place in the output, which is why x is still found at index 1.
  double out[3] = {-7, -7, -7};
  ASSERT_EQ(atrajEvalD(traj, out, 0.25), 0);
  EXPECT_EQ(out[0], -7.0);
  EXPECT_EQ(out[1], 0.25);
  EXPECT_EQ(out[2], -7.0);
  const char* none[1] = {"x"};
  // A list with a count of 0 is refused with 2. A null list with count 0 on a valid object is
  // accepted instead, as the not-a-number test at the end uses it.
  EXPECT_EQ(atrajEvalInit(traj, none, 0, 0.0), 2);
  EXPECT_EQ(error(), "Argument nname=0 is wrong.\n");
  EXPECT_EQ(atrajEvalInit(nullptr, nullptr, 0, 0.0), 2);
  atrajDelAll(traj);
}

TEST(Atraj, SplinesTouchTheEndsAndStayInTheHull)
{
  const double x[3] = {0, 1, 3};
  const double y[3] = {0, 2, 1};
  for (int method = 1; method <= 4; ++method) {
    EXPECT_NEAR(ipoSplineD(method, x, y, 3, 0, 0.0), 0.0, 1e-9) << method;
    EXPECT_NEAR(ipoSplineD(method, x, y, 3, 1, 3.0), 1.0, 1e-9) << method;
    for (double t = 0.05; t < 3; t += 0.05) {
      // The fifth argument is the row to the left of t, which the caller has to find: 0 for t
      // below 1, otherwise 1.
      double v = ipoSplineD(method, x, y, 3, t < 1 ? 0 : 1, t);
      double upper = t < 1 ? 2 * t : 2 - 0.5 * (t - 1);  // inside the triangle of the points
      // The lower side of the triangle is the straight line from (0, 0) to (3, 1), hence t / 3;
      // the upper bound runs through the middle point (1, 2).
      EXPECT_GE(v, t / 3 - 1e-9) << method << " " << t;
      EXPECT_LE(v, upper + 1e-9) << method << " " << t;
    }
  }
  // Method 1 is the quadratic Bezier curve with the control points L, V, R.
  EXPECT_NEAR(ipoSplineD(1, x, y, 3, 0, 1.0), 1.1421356237309504, 1e-12);
  const float xf[2] = {0, 2};
  const float yf[2] = {1, 3};
  EXPECT_EQ(ipoSplineR(2, xf, yf, 2, 0, 1.0f), 2.0f);  // two points: linear
}

TEST(Atraj, PlotSamplingIncludesBothSidesOfEveryJump)
{
  AtrajObject* traj = readGolden(0);
  ASSERT_NE(traj, nullptr);
  int n = 0;
  double *x = nullptr, *y = nullptr;
  // x: interpolation 0 in the matrix of the abscissa: taken directly.
  EXPECT_EQ(atrajGetYdataD(traj, "x", &n, &x, &y), 1);  // float data: copied
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::vector<double>(y, y + 4), (std::vector<double>{0, 1, 5, 6}));
  free(x);
  free(y);
  // y: spline: sampled on npoints plus both sides of the jump.
  atrajSetNpoints(traj, 5);
  ASSERT_EQ(atrajGetYdataD(traj, "y", &n, &x, &y), 1) << error();
  // Five sample points and at most one more for each side of the jump.
  EXPECT_LE(n, 5 + 2);
  std::vector<double> xs(x, x + n);
  int atJump = 0;
  for (double v : xs) atJump += v == 1.0;
  // Time 1 must appear twice, or a plot would draw a slope in place of the step.
  EXPECT_EQ(atJump, 2) << ::testing::PrintToString(xs);
  EXPECT_EQ(xs.front(), 0.0);
  // The samples end with the last row of data_2, not with the stop time 10 of data_1.
  EXPECT_EQ(xs.back(), 2.0);
  EXPECT_EQ(y[n - 1], 3.0);  // the negated column comes out with its sign
  for (int i = 1; i < n; ++i) EXPECT_GE(xs[i], xs[i - 1]);
  free(x);
  free(y);
  // Column 2, row 3 of dataInfo: the interpolation of y. At 0 the four stored rows are returned
  // instead of samples.
  static_cast<int*>(traj->info.data)[2 * 4 + 3] = 0;  // y linear: now taken directly, negated too
  ASSERT_EQ(atrajGetYdataD(traj, "y", &n, &x, &y), 1);
  EXPECT_EQ(std::vector<double>(y, y + n), (std::vector<double>{0, 2, 2, 3}));
  free(x);
  free(y);
  // Puts the spline back, since the float version below is again expected to sample y.
  static_cast<int*>(traj->info.data)[2 * 4 + 3] = 1;
  float *xf = nullptr, *yf = nullptr;
  // These pointers refer to the trajectory's own storage and must not be freed; they are simply
  // overwritten by the next call.
  EXPECT_EQ(atrajGetYdataR(traj, "x", &n, &xf, &yf), 0);  // float data in place
  EXPECT_EQ(yf[2], 5.0f);
  EXPECT_EQ(atrajGetYdataR(traj, "y", &n, &xf, &yf), 1);
  EXPECT_LE(n, 7);
  EXPECT_EQ(yf[0], 0.0f);
  free(xf);
  free(yf);
  EXPECT_EQ(atrajGetYdataD(traj, "none", &n, &x, &y), 2);
  EXPECT_EQ(error(), "Signal \"none\" is not contained in trajectory.\n");
  // Signals against each other, and a window on the latest part.
  ASSERT_EQ(atrajGetXYdataD(traj, "x", "y", &n, &x, &y), 1) << error();
  EXPECT_EQ(x[0], 0.0);
  free(x);
  free(y);
  // A window of 0.5 before the last time, 2, starts at 1.5. No row is stored there, so the first
  // point has to be computed between rows.
  ASSERT_EQ(atrajGetXYdataDiOnline(traj, "Time", 0, "x", 2, &n, 0.5, &x, &y), 1) << error();
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[n - 1], 2.0);
  free(x);
  free(y);
  atrajDelAll(traj);
}

TEST(Atraj, OtherFormsOfInput)
{
  // A null message means the text must be read; otherwise reading must fail and the error must
  // contain the message, which need not be all of it.
  struct Case {
    const char* what;
    std::string text;
    int nsig;
    const char* firstName;
    const char* message;  // nullptr: read
  };
  // The first two cases carry no dataInfo, so the reader has to make up the layout, and for the
  // plain matrix the names as well. The column number -9 is reported as 9 because its sign only
  // marks a negated signal. The rejected counts of 2000000000 matrices and 1000000000 columns
  // stand in tiny files, so sizes taken from the text need checking before they are relied on.
  const Case cases[] = {
      {"version 1.0", "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(2,1)\nt\nv\n\n"
                      "double data(2,2)\n 0 1\n 1 2\n",
       2, "t", nullptr},
      {"plain matrix", "#1\ndouble m(2,3)\n 0 1 2\n 1 2 4\n", 3, "col_1", nullptr},
      {"plain matrix of one column", "#1\ndouble m(2,1)\n 0\n 1\n", 0, nullptr,
       "because the matrix for a trajectory object must have at least\n2 columns."},
      {"version 1.2", "#1\nchar Aclass(3,11)\nAtrajectory\n1.2\nnew\n\n", 0, nullptr,
       "because the version number (= 1.2) is not 1.0 or 1.1."},
      {"interpolation method 5",
       "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nx\n\nchar name(2,1)\nt\nv\n\nchar description(0,0)\n\n"
       "int dataInfo(2,4)\n 0 1 0 -1\n 1 2 5 0\n\nfloat data_1(2,2)\n 0 1\n 1 2\n",
       0, nullptr, "because element dataInfo(2,3) = 5 (= interpolation method)\nmust be in the range 0..4."},
      {"column beyond the data", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nx\n\nchar name(2,1)\nt\nv\n\n"
                                 "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 -9 0 0\n\n"
                                 "float data_1(2,2)\n 0 1\n 1 2\n",
       0, nullptr, "because element (2,1:2) = [1, 9] references a column of\nmatrix \"data_1(2,2)\""},
      {"far more data matrices than the file holds",
       "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nx\n\nchar name(2,1)\nt\nv\n\nchar description(0,0)\n\n"
       "int dataInfo(2,4)\n 0 1 0 -1\n 2000000000 2 0 0\n",
       0, nullptr, "references 2000000000 data matrices, more than the file can hold."},
      {"plain matrix without rows", "#1\ndouble m(0,1000000000)\n", 0, nullptr,
       "because the last data matrix \"m(0,1000000000)\" has no rows."},
      {"decreasing abscissa", "#1\ndouble m(3,2)\n 0 1\n 2 1\n 1 1\n", 0, nullptr,
       "because the abscissa (first column) is decreasing from row 2 to row 3"},
      {"dataInfo without columns", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nx\n\nchar name(2,1)\nt\nv\n\n"
                                   "char description(0,0)\n\nint dataInfo(2,0)\n\n",
       0, nullptr, "dataInfo"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("in" + std::to_string(i++) + ".txt");
    writeFile(file, c.text);
    AtrajObject* traj = atrajRead(file.c_str(), 1);
    if (!c.message) {
      ASSERT_NE(traj, nullptr) << c.what << ": " << error();
      EXPECT_EQ(atrajGetNsig(traj), c.nsig) << c.what;
      EXPECT_STREQ(atrajGetName(traj, 0), c.firstName);
      // The data matrix gets this name whatever it was called in the file, here "data" or "m".
      EXPECT_STREQ(traj->data[0].name, "data_1");
      const char* names[1] = {atrajGetName(traj, 1)};
      ASSERT_EQ(atrajEvalInit(traj, names, 1, 0.0), 0) << error();
      double out[1];
      ASSERT_EQ(atrajEvalD(traj, out, 0.5), 0);
      // The second column of both readable cases goes from 1 at time 0 to 2 at time 1, so halfway
      // gives 1.5.
      EXPECT_EQ(out[0], 1.5) << c.what;
      atrajDelAll(traj);
    } else {
      EXPECT_EQ(traj, nullptr) << c.what;
      EXPECT_NE(error().find(c.message), std::string::npos) << c.what << ": " << error();
    }
  }
}

TEST(Atraj, FollowingAGrowingFile)
{
  std::string file = path("grow.mat");
  AtrajObject* traj = makeTrajectory();
  AmatPutFile out;
  ASSERT_EQ(atrajWinit(file.c_str(), traj, 1, 1, &out), 0);
  // One row is written before the reader opens the file, so that data_2 is not empty when it is
  // read.
  ASSERT_EQ(atrajWreal(&out, kRows[0]), 0);
  AtrajRemember remember;
  // Precision 2 keeps floats by row, so new rows can be added at the end of the storage; by column
  // each addition would shift the later columns. It also requires atrajEvalRowR below.
  AtrajObject* reader = atrajReadRemember(file.c_str(), 2, &remember);
  ASSERT_NE(reader, nullptr) << error();
  EXPECT_EQ(remember.traj, reader);
  // Returns the number of rows added since the last look: 0 here, then 2, 1 and 20.
  EXPECT_EQ(atrajMoreRemember(&remember), 0);
  ASSERT_EQ(atrajWreal(&out, kRows[1]), 0);
  ASSERT_EQ(atrajWreal(&out, kRows[2]), 0);
  EXPECT_EQ(atrajMoreRemember(&remember), 2);
  ASSERT_EQ(atrajWreal(&out, kRows[3]), 0);
  EXPECT_EQ(atrajMoreRemember(&remember), 1);
  EXPECT_EQ(atrajGetDataRowColumn(reader, 1, 3, 1), 6.0);
  // Evaluation goes on while the row storage grows (and moves).
  const char* names[1] = {"x"};
  // The evaluation is set up before the 20 rows arrive and used after them, so it must not depend
  // on the old address of the rows.
  ASSERT_EQ(atrajEvalInit(reader, names, 1, 0.0), 0) << error();
  for (int k = 0; k < 20; ++k) {
    const float row[3] = {3.0f + k, 7.0f + k, 0};
    ASSERT_EQ(atrajWreal(&out, row), 0);
  }
  EXPECT_EQ(atrajMoreRemember(&remember), 20);
  double value[1];
  ASSERT_EQ(atrajEvalRowR(reader, value, 0.5), 0) << error();
  // Time 0.5 still lies in the first stretch, between x = 0 and x = 1, although the data now reach
  // time 22.
  EXPECT_EQ(value[0], 0.5);
  // Ends the following only. The trajectory read stays with the caller, who deletes it separately.
  atrajCloseRemember(&remember);
  EXPECT_EQ(atrajMoreRemember(&remember), 0);
  atrajDelAll(reader);
  ASSERT_EQ(atrajWclose(&out, traj, 1), 0);
  atrajDelAll(traj);
}

TEST(Atraj, WriterCodesReachTheCaller)
{
  AtrajObject* traj = makeTrajectory();
  AmatPutFile out;
  // On Linux this device accepts the open but fails writes with "no space left", so the error
  // shows up only when data are flushed.
  ASSERT_EQ(atrajWinit("/dev/full", traj, 1, 1, &out), 1);  // nothing reaches the device
  atrajDelAll(traj);

  traj = makeTrajectory();
  std::string file = path("k2.mat");
  // data_2 needs real contents this time, because with 2 as the third argument it is written whole
  // as well.
  traj->data[1].data = calloc(3, sizeof(float));
  traj->data[1].nrow = 1;
  ASSERT_EQ(atrajWinit(file.c_str(), traj, 2, 1, &out), 0);  // k = nData: written whole, closed
  EXPECT_EQ(out.file, nullptr);
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Atrajectory", "1.1", &in), 0);
  EXPECT_EQ(in.binTrans, 1);
  amatGetClose(&in);
  atrajDelAll(traj);

  // A row that cannot be written is reported by atrajWreal and atrajWdouble alike.
  out = AmatPutFile();
  EXPECT_EQ(atrajWreal(&out, kRows[0]), 4);
  const double row[3] = {0, 0, 0};
  EXPECT_EQ(atrajWdouble(&out, row), 4);
}

TEST(Atraj, LifeCycleMessages)
{
  // A negative count still yields an object, with no matrices and a message, and it has to be
  // deleted like any other.
  AtrajObject* traj = atrajNew(-1, 0);
  ASSERT_NE(traj, nullptr);
  EXPECT_EQ(traj->nData, 0);
  EXPECT_EQ(error(), "Input argument nData=-1 of function atrajInit must be >= 0.\n");
  atrajDelAll(traj);
  traj = atrajNew(2, 1);
  EXPECT_EQ(traj->data[1].type, doubleMatrix);
  // Resizing to 1 is refused while the object holds two matrices, but the resize to 0 below
  // succeeds.
  EXPECT_EQ(atrajResize(traj, 1, 1), 1);
  EXPECT_EQ(error(), "traj->nData (=2) of function atrajResize must be zero.\n");
  EXPECT_EQ(atrajResize(traj, 0, 1), 0);
  // Empties the record without freeing it, so traj may still be read and initialised again.
  // atrajDelAll frees the record too and must come last.
  atrajDel(traj);
  EXPECT_EQ(traj->nData, 0);
  EXPECT_EQ(atrajInit(traj, 1, 3), 0);  // the record can be initialised again
  EXPECT_EQ(traj->data[0].type, doubleRowMatrix);
  EXPECT_EQ(traj->npoints, 201);
  atrajDelAll(traj);
}

TEST(Atraj, AbscissaRowOfACallersObjectIsChecked)
{
  AtrajObject* traj = makeTrajectory();
  // Entry 4 is the first one of the second column: the column number of Time.
  static_cast<int*>(traj->info.data)[4] = 0;  // column 0 for the abscissa
  traj->data[1].data = calloc(3, sizeof(float));
  traj->data[1].nrow = 1;
  float values[4];
  EXPECT_EQ(atrajGetRowR(traj, 0, values), 0);  // the abscissa takes column 1 whatever is stored
  // Matrix number 0 is what marks the abscissa. With 1, Time is looked up in data_1 like p, and
  // its column 0 does not exist there.
  static_cast<int*>(traj->info.data)[0] = 1;   // now an ordinary signal with column 0
  EXPECT_EQ(atrajGetRowR(traj, 0, values), 1);
  EXPECT_NE(error().find("is not stored in matrix"), std::string::npos) << error();
  atrajDelAll(traj);
}

TEST(Atraj, OnlyTrajectoriesOfVersion11AreFollowed)
{
  std::string file = path("old.txt");
  writeFile(file, "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(2,1)\nt\nv\n\n"
                  "double data(2,2)\n 0 1\n 1 2\n");
  AtrajRemember remember;
  AtrajObject* traj = atrajReadRemember(file.c_str(), 3, &remember);
  ASSERT_NE(traj, nullptr) << error();
  // The file is read normally, but nothing is kept for following it. Asking for more rows is then
  // harmless and gives 0, and the caller only has to delete the trajectory.
  EXPECT_EQ(remember.get.file, nullptr);
  EXPECT_EQ(remember.traj, nullptr);
  EXPECT_EQ(atrajMoreRemember(&remember), 0);
  atrajDelAll(traj);
}

TEST(Atraj, StopTimeIsReplacedByTheTimeReached)
{
  std::string file = path("stop.mat");
  AtrajObject* traj = makeTrajectory();
  AmatPutFile out;
  ASSERT_EQ(atrajWinit(file.c_str(), traj, 1, 1, &out), 0);
  // In state 2 the writer knows where the stop time of data_1 lies in the file, which was already
  // written by atrajWinit. The Windows build stays in state 1, so the block below is skipped
  // there.
  EXPECT_EQ(out.patchState, VRX_WINDOWS_BUILD ? 1 : 2);  // armed, then the position of the stop time
  ASSERT_EQ(atrajWreal(&out, kRows[0]), 0);
  if (out.patchState == 2) {  // what the writer of a run does when it ends early
    out.patchValue = 2.0;
    // State 3 asks for patchValue to be written over the stop time by one of the calls that
    // follow.
    out.patchState = 3;
  }
  ASSERT_EQ(atrajWreal(&out, kRows[1]), 0);
  ASSERT_EQ(atrajWclose(&out, traj, 1), 0);
  atrajDelAll(traj);
  AtrajObject* back = atrajRead(file.c_str(), 0);
  ASSERT_NE(back, nullptr) << error();
  // The 2 can only come from the patch: the last row written is at time 1, and data_1 was written
  // with 10.
  EXPECT_EQ(atrajGetTimeMax(back), VRX_WINDOWS_BUILD ? 10.0 : 2.0);
  atrajDelAll(back);
}

TEST(Atraj, NotANumberAbscissaStaysInsideTheData)
{
  std::string file = path("nan.txt");
  // Comparisons with a NaN are false, so a search for the interval may run to either end; with a
  // single row each wrong index lies outside the data.
  writeFile(file, "#1\ndouble m(1,2)\n nan 4\n");
  for (int precision = 0; precision < 4; ++precision) {
    AtrajObject* traj = atrajRead(file.c_str(), precision);
    ASSERT_NE(traj, nullptr) << error();
    const double t = atrajGetTimeMin(traj);
    EXPECT_TRUE(std::isnan(t));
    // A null list with count 0 selects all signals in file order, so out[1] is the second column.
    ASSERT_EQ(atrajEvalInit(traj, nullptr, 0, t), 0) << error();
    double out[2] = {0, 0};
    // The row forms need their own evaluators, while atrajEvalD takes both column forms, floats
    // included.
    int code = precision == 2 ? atrajEvalRowR(traj, out, t)
               : precision == 3 ? atrajEvalRowD(traj, out, t)
                                : atrajEvalD(traj, out, t);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out[1], 4.0) << precision;
    atrajDelAll(traj);
  }
}
