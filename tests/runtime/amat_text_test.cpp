// Matrix files in the text encoding: byte-exact writing, reading back, and
// the refusal of malformed files with their codes and texts.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "amat_test_util.h"

using namespace amattest;

namespace {

// Writes m alone into a text file without class matrix and returns the file.
std::string writeAlone(const std::string& file, AmatMatrix m, char** comments = nullptr, int column = 0)
{
  // EXPECT is used here since gtest's ASSERT macros return without a value and so do not compile
  // in a function that returns a string. The empty class name keeps the class matrix out, so the
  // returned text starts with "#1" and goes straight on to the declaration of m.
  AmatPutFile out;
  EXPECT_EQ(amatPutOpen(file.c_str(), 0, binNormal, "", nullptr, nullptr, &out), 0);
  EXPECT_EQ(amatPutMatrixD(&out, nullptr, comments, column, m), 0) << error();
  amatPutClose(&out);
  return readFile(file);
}

// One code covers both steps: the result of the open if that failed, otherwise the result of the
// matrix read. The caller owns m and releases it with amatDel.
struct Read {
  int code;
  AmatMatrix m;
};

// The preset type restricts what is accepted: voidMatrix takes the matrix as the file declares it,
// a definite type can lead to a refusal with code 2. The class name "NoClass" opens a file without
// asking for a class matrix.
Read readFirst(const std::string& file, int type = voidMatrix)
{
  Read r;
  // Presets are set after amatInit, which would otherwise overwrite them.
  amatInit(&r.m);
  r.m.type = type;
  AmatGetFile in;
  r.code = amatGetOpen(file.c_str(), "NoClass", nullptr, &in);
  if (r.code == 0) {
    r.code = amatGetMatrix(&in, &r.m);
    // The record outlives the handle: callers use r.m after this close.
    amatGetClose(&in);
  }
  return r;
}

}  // namespace

TEST(AmatText, ExampleFileIsWrittenByteForByteAndReadBack)
{
  std::string file = path("example.txt");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 0, binNormal, "Atrajectory", "1.1", "Example run", &out), 0);
  int a[8] = {0, 1, 1, 2, 0, 0, -1, -1};
  ASSERT_EQ(amatPutMatrix(&out, matrix("A", 2, 4, integerMatrix, a)), 0);
  amatPutClose(&out);
  EXPECT_EQ(readFile(file), golden("example.txt"));

  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Atrajectory", "1.1", &in), 0) << error();
  // The string passes to the caller, who frees it; that is why the second call below gets a null
  // pointer.
  char* descr = amatGetDescr(&in);
  EXPECT_STREQ(descr, "Example run");
  free(descr);
  EXPECT_EQ(amatGetDescr(&in), nullptr);  // detached
  AmatMatrix m;
  amatInit(&m);
  ASSERT_EQ(amatGetMatrix(&in, &m), 0);
  EXPECT_STREQ(m.name, "A");
  EXPECT_EQ(m.type, integerMatrix);
  // Comparing the raw bytes shows that the element order in memory survives the round trip, not
  // just the set of values.
  EXPECT_EQ(0, memcmp(m.data, a, sizeof a));
  amatDel(&m);
  // The record can be used again after amatDel. The end of the file has its own code 3, apart from
  // the 4 for malformed content, so a loop over all matrices can tell the two.
  EXPECT_EQ(amatGetMatrix(&in, &m), 3);  // end of file where a header should begin
  amatGetClose(&in);
  amatGetClose(&in);  // a closed handle is left alone
}

TEST(AmatText, NumberFormsOfEveryNumericType)
{
  struct Case {
    const char* what;
    AmatMatrix m;
    std::string body;  // what follows "#1\n"
  };
  // Storage is column by column: 0, 3, -12 form the first column and 2.5, 123456, 12 the second.
  // The first holds only small whole numbers and stays narrow; in the second, 12 is padded with
  // blanks to the width of the exponent form. 123456 is whole as well, but large enough to be
  // written with an exponent.
  double d[6] = {0, 3, -12, 2.5, 123456, 12};
  // Infinity becomes the largest finite float. 7 is written as an integer, while 0.1 and the large
  // whole number -100001 take the exponent form with eight significant digits.
  float f[4] = {std::numeric_limits<float>::infinity(), 7.0f, 0.1f, -100001.0f};
  // The -8 sets the width for the row: two characters and a separating blank, so 1 to 7 take three
  // columns each. As the eighth number it moves to a second line.
  int wide[8] = {1, 2, 3, 4, 5, 6, 7, -8};
  // A row matrix is passed as an array of row pointers, hence the extra level. In this type
  // infinity is written as the word INF, whereas the plain double matrix below replaces it by the
  // largest finite value.
  double rowA[2] = {std::numeric_limits<double>::infinity(), 1.5};
  double* rows[1] = {rowA};
  double inf[1] = {-std::numeric_limits<double>::infinity()};
  std::vector<double> longRow(4);
  // The values 0.5 to 3.5 are not whole, so each takes 24 characters. Three of them make 72, which
  // passes the limit of 70, and the fourth starts a new line.
  for (int j = 0; j < 4; ++j) longRow[j] = 0.5 + j;
  const Case cases[] = {
      {"integer and non-integer double columns", matrix("D", 3, 2, doubleMatrix, d),
       "double D(3,2)\n"
       "   0  2.5000000000000000E+00\n"
       "   3  1.2345600000000000E+05\n"
       " -12      12                \n\n"},
      {"float forms, infinity limited", matrix("F", 1, 4, realMatrix, f),
       "float F(1,4)\n"
       "  3.4028235E+38       7         1.0000000E-01 -1.0000100E+05\n\n"},
      {"seven integers per line", matrix("I", 1, 8, integerMatrix, wide),
       "int I(1,8)\n"
       "  1  2  3  4  5  6  7\n     -8\n\n"},
      {"double row matrix keeps infinities", matrix("R", 1, 2, doubleRowMatrix, rows),
       "double R(1,2)\n"
       "                     INF  1.5000000000000000E+00\n\n"},
      {"double matrix limits infinities", matrix("L", 1, 1, doubleMatrix, inf),
       "double L(1,1)\n"
       " -1.7976931348623157E+308\n\n"},
      {"a line is broken after 70 characters", matrix("W", 1, 4, doubleMatrix, longRow.data()),
       "double W(1,4)\n"
       "  5.0000000000000000E-01  1.5000000000000000E+00  2.5000000000000000E+00\n"
       "  3.5000000000000000E+00\n\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("n" + std::to_string(i++) + ".txt");
    // The first line is the same for all cases and is added here, so the table holds only the
    // declaration, the numbers and the closing empty line.
    EXPECT_EQ(writeAlone(file, c.m), "#1\n" + c.body) << c.what;
  }
}

TEST(AmatText, InfinitiesComeBackAsWrittenValues)
{
  std::string file = path("inf.txt");
  double inf[1] = {std::numeric_limits<double>::infinity()};
  writeAlone(file, matrix("L", 1, 1, doubleMatrix, inf));
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0) << error();
  // The written number has 17 significant digits, enough to restore a double exactly, so plain
  // equality is right here. The infinity itself is lost.
  EXPECT_EQ(static_cast<double*>(r.m.data)[0], std::numeric_limits<double>::max());
  amatDel(&r.m);
}

TEST(AmatText, RowCommentsFollowTheirRows)
{
  std::string file = path("comments.txt");
  double v[2] = {1, 2};
  char c1[] = "first";
  // Backslash and newline are both escaped in a row comment. A raw newline would put the "c" on a
  // line of its own, outside the comment and among the numbers.
  char c2[] = "a\\b\nc";
  char* comments[2] = {c1, c2};
  EXPECT_EQ(writeAlone(file, matrix("C", 2, 1, doubleMatrix, v), comments, 4),
            "#1\ndouble C(2,1)\n  1   # first\n  2   # a\\\\b\\nc\n\n");
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0) << error();
  // Getting 2 for the second row shows that the reader skipped the comment behind the first.
  EXPECT_EQ(static_cast<double*>(r.m.data)[1], 2.0);
  amatDel(&r.m);
  // Column 0: the text stands as it is behind the numbers.
  char c3[] = "#x";
  // With column 0 neither a comment mark nor blanks are added, so the caller's text has to bring
  // its own "#" if the file is to stay readable.
  char* plain[1] = {c3};
  double one[1] = {1};
  EXPECT_EQ(writeAlone(path("plain.txt"), matrix("P", 1, 1, doubleMatrix, one), plain, 0),
            "#1\ndouble P(1,1)\n  1#x\n\n");
}

TEST(AmatText, CharRowsAreEscapedAndReadBack)
{
  std::string file = path("chars.txt");
  char r0[] = "a\\b";
  char r1[] = "two\nlines";
  char r2[] = "trailing  ";
  // A null row is allowed and is written as an empty line. The column count 0 passed below leaves
  // the width to the writer, which declares 10, the length of "trailing  ".
  char* rows[4] = {r0, r1, nullptr, r2};
  EXPECT_EQ(writeAlone(file, matrix("T", 4, 0, charMatrix, rows)),
            "#1\nchar T(4,10)\na\\\\b\ntwo\\nlines\n\ntrailing  \n\n");
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0) << error();
  ASSERT_EQ(r.m.nrow, 4);
  char** got = static_cast<char**>(r.m.data);
  EXPECT_STREQ(got[0], "a\\b");
  EXPECT_STREQ(got[1], "two\nlines");
  EXPECT_STREQ(got[2], "");  // an absent row comes back empty
  // Blanks at the end of a row are data and must not be trimmed on either side.
  EXPECT_STREQ(got[3], "trailing  ");
  EXPECT_EQ(r.m.ncol, 10);
  amatDel(&r.m);
}

TEST(AmatText, DeclaredWidthTooSmallForARowIsWidened)
{
  // The reader takes 2*ncol characters of a row; the writer makes room for
  // the longest escaped row so that nothing is cut.
  std::string file = path("narrow.txt");
  char r0[] = "abcdefgh";
  char* rows[1] = {r0};
  // The row has 8 characters, so the declared 2 columns would let the reader take only 4. The
  // writer raises the count to 4, because 2*4 = 8 just covers the row.
  EXPECT_EQ(writeAlone(file, matrix("N", 1, 2, charMatrix, rows)), "#1\nchar N(1,4)\nabcdefgh\n\n");
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0);
  EXPECT_STREQ(static_cast<char**>(r.m.data)[0], "abcdefgh");
  amatDel(&r.m);
}

TEST(AmatText, ReaderAcceptsTheFormsOfTheFormat)
{
  struct Case {
    const char* what;
    std::string text;
    // Type preset for the read; voidMatrix keeps the type declared in the file.
    int type;
    double values[4];
    // Number of entries of values that are compared; the rest are zero filled.
    int n;
  };
  const Case cases[] = {
      {"blanks after the parenthesis and the comma", "#1\ndouble x( 1, 2)\n 1 2\n", voidMatrix, {1, 2}, 2},
      {"comments between numbers", "#1 # version line comment\n# c\nint x(1,2)\n 1 # c\n 2\n",
       voidMatrix, {1, 2}, 2},
      {"integers are truncated toward zero", "#1\nint x(1,2)\n 2.9 -2.9\n", voidMatrix, {2, -2}, 2},
      {"decimal point under any locale, exponent forms", "#1\nfloat x(1,2)\n 1.5 -2.5E+01\n",
       doubleMatrix, {1.5, -25}, 2},
      {"carriage-return line ends in numbers", "#1\r\ndouble x(1,2)\r\n 1 2\r\n", voidMatrix, {1, 2}, 2},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("f" + std::to_string(i++) + ".txt");
    writeFile(file, c.text);
    Read r = readFirst(file, c.type);
    // This has to be an ASSERT: after a failed read there would be no data for the loop below.
    ASSERT_EQ(r.code, 0) << c.what << ": " << error();
    for (int k = 0; k < c.n; ++k) {
      // The cast follows the type found in the record, since with a voidMatrix preset an int
      // declaration yields int storage. The expected values are exactly representable, so they can
      // be compared for equality.
      double v = r.m.type == integerMatrix ? static_cast<int*>(r.m.data)[k]
                 : r.m.type == realMatrix  ? static_cast<float*>(r.m.data)[k]
                                           : static_cast<double*>(r.m.data)[k];
      EXPECT_EQ(v, c.values[k]) << c.what;
    }
    amatDel(&r.m);
  }
}

#if !VRX_WINDOWS_BUILD
// The mark puts three bytes ahead of "#1". The open has to pass over them before it checks the
// format line, the class name and the version.
TEST(AmatText, ByteOrderMarkIsSkipped)
{
  std::string file = path("bom.txt");
  writeFile(file, "\xEF\xBB\xBF" + golden("example.txt"));
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Atrajectory", "1.1", &in), 0) << error();
  amatGetClose(&in);
}
#endif

TEST(AmatText, CarriageReturnsStayInCharRows)
{
  std::string file = path("crlf.txt");
  writeFile(file, "#1\r\nchar c(1,3)\r\nabc\r\n");
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0);
  // The row is four characters long with its carriage return, one more than the declared 3 but
  // within the 2*3 = 6 the reader takes. Among numbers the same character counts as blank space.
  EXPECT_STREQ(static_cast<char**>(r.m.data)[0], "abc\r");
  amatDel(&r.m);
}

TEST(AmatText, MalformedFilesAreRefusedWithCodeAndText)
{
  // One character more than the longest name allowed.
  const std::string name101(101, 'n');
  struct Case {
    const char* what;
    std::string text;
    int type;
    // Row preset: 0 leaves the count open, a positive value demands exactly that many, and a
    // negative one sets an upper bound, so -5 means at most 5.
    int nrow;
    // Code 4 stands for a malformed declaration or data, 2 for a matrix that is well formed but
    // conflicts with the presets, 5 for a file whose first line cannot be accepted.
    int code;
    const char* message;
  };
  // The size checks differ in their message. 2000000000 times 2000000000 overflows the element
  // count, while 10000 times 10000 fits an int but not the few bytes in the file. The three bytes
  // "ab\n" cannot hold five char rows even if each were a bare line end; three rows pass that test
  // and fail during reading.
  const Case cases[] = {
      {"name of 101 characters", "#1\ndouble " + name101 + "(1,1)\n 1\n", voidMatrix, 0, 4,
       "Error scanning the following declaration on file"},
      {"blank between name and parenthesis", "#1\ndouble x (1,1)\n 1\n", voidMatrix, 0, 4,
       "Expected is: <type> <name> (<row_dimension>, <column_dimension>)"},
      {"unknown type word", "#1\ninteger x(1,1)\n 1\n", voidMatrix, 0, 4, "Expected is:"},
      {"dimensions the file cannot hold", "#1\ndouble x(10000,10000)\n 1 2\n", voidMatrix, 0, 4,
       "because the file holds less data than the matrix dimensions require."},
      {"element count beyond the integer range", "#1\ndouble x(2000000000,2000000000)\n 1\n", voidMatrix,
       0, 4, "because the number of matrix elements is too large."},
      {"truncated numbers", "#1\ndouble x(1,3)\n 1 2", voidMatrix, 0, 4,
       "Error reading matrix header from file"},
      {"a word among the numbers", "#1\ndouble x(1,2)\n 1 x\n", voidMatrix, 0, 4,
       "Error when reading numeric data of matrix \"x(1,2)\" from file"},
      {"negative rows", "#1\ndouble x(-1,2)\n", voidMatrix, 0, 4, "Wrong row dimension (= -1) of matrix \"x\""},
      {"more char rows than lines left", "#1\nchar c(5,2)\nab\n", voidMatrix, 0, 4,
       "because the file holds less data"},
      {"char rows past the end", "#1\nchar c(3,2)\nab\n", voidMatrix, 0, 4,
       "Error reading data of text matrix \"c(3,2)\" from file"},
      {"numeric matrix asked for as char", "#1\ndouble x(1,1)\n 1\n", charMatrix, 0, 2,
       "because matrix should be of type \"char\" and not of type \"double\"."},
      {"row count above the preset bound", "#1\ndouble x(6,1)\n 1 2 3 4 5 6\n", voidMatrix, -5, 2,
       "because row dimension <= 5 required."},
      {"row count unequal to the preset", "#1\ndouble x(6,1)\n 1 2 3 4 5 6\n", voidMatrix, 3, 2,
       "because row dimension = 3 required."},
      {"missing format mark", "#2\n", voidMatrix, 0, 5,
       "Error reading format and version information in first line of \nfile"},
      {"empty file", "", voidMatrix, 0, 5, "End-Of-File reached."},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("m" + std::to_string(i++) + ".txt");
    writeFile(file, c.text);
    Read r;
    amatInit(&r.m);
    r.m.type = c.type;
    r.m.nrow = c.nrow;
    AmatGetFile in;
    r.code = amatGetOpen(file.c_str(), "NoClass", nullptr, &in);
    if (r.code == 0) {
      r.code = amatGetMatrix(&in, &r.m);
      amatGetClose(&in);
    }
    EXPECT_EQ(r.code, c.code) << c.what;
    // The error text is fetched after the handle was closed, so closing must not clear it.
    EXPECT_NE(error().find(c.message), std::string::npos) << c.what << ": " << error();
    EXPECT_EQ(r.m.data, nullptr) << c.what;  // a failed read leaves the record as it was
  }
}

TEST(AmatText, PresetBoundsAcceptWhatTheyAllow)
{
  std::string file = path("five.txt");
  writeFile(file, "#1\ndouble x(5,1)\n 1 2 3 4 5\n");
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  AmatMatrix m;
  amatInit(&m);
  // The bound includes its own value: five rows pass with -5, and the preset is then replaced by
  // the actual count.
  m.nrow = -5;
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  EXPECT_EQ(m.nrow, 5);
  amatDel(&m);
  amatGetClose(&in);
}

TEST(AmatText, ClassMatrixDecidesOpening)
{
  std::string file = path("class.txt");
  // The three rows of the class matrix are class name, version and description; 11 is the length
  // of "Atrajectory", the longest of them.
  writeFile(file, "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nrun\n\ndouble x(1,1)\n 1\n");
  struct Case {
    const char* className;
    const char* version;
    // A wrong class gives 2 and a wrong version 3. A null version accepts any version.
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"Atrajectory", "1.1", 3,
       "because the version number  (= \"1.0\") does not correspond to\nthe required version number (= \"1.1\")."},
      {"Atrajectory", nullptr, 0, ""},
      {"Other", nullptr, 2, "because the class name (= \"Atrajectory\") does not correspond to"},
  };
  for (const Case& c : cases) {
    AmatGetFile in;
    EXPECT_EQ(amatGetOpen(file.c_str(), c.className, c.version, &in), c.code) << c.className;
    // For the case that succeeds the message is empty, which is found in any text, so only the
    // code counts there.
    EXPECT_NE(error().find(c.message), std::string::npos) << error();
    // The handle is closed after refused opens too; amatGetOpen must leave it in a state that
    // amatGetClose accepts.
    amatGetClose(&in);
  }
  // Without a class the class matrix is the first matrix read.
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0);
  EXPECT_STREQ(r.m.name, "Aclass");
  amatDel(&r.m);

  std::string numeric = path("numeric.txt");
  writeFile(numeric, "#1\ndouble x(1,1)\n 1\n");
  AmatGetFile in;
  // Code 1 means the file is readable but its first matrix is no class matrix; a file that cannot
  // be opened gives 5, as the next check shows.
  EXPECT_EQ(amatGetOpen(numeric.c_str(), "Atrajectory", nullptr, &in), 1);
  EXPECT_EQ(amatGetOpen(path("absent.txt").c_str(), "NoClass", nullptr, &in), 5);
  EXPECT_NE(error().find("Not possible to open file"), std::string::npos);
}

TEST(AmatText, LookAheadKeepsTheHeaderForTheNextRead)
{
  std::string file = path("ahead.txt");
  writeFile(file, "#1\ndouble x(1,1)\n 1\nint y(1,1)\n 2\n");
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  int eof = 0;
  // Asking for the name consumes the header from the file, so the handle keeps it pending and the
  // following amatGetMatrix starts from it. The returned name belongs to the caller.
  char* name = amatGetName(&in, &eof);
  ASSERT_STREQ(name, "x");
  free(name);
  AmatMatrix m;
  amatInit(&m);
  ASSERT_EQ(amatGetMatrix(&in, &m), 0);
  EXPECT_STREQ(m.name, "x");
  amatDel(&m);
  name = amatGetName(&in, &eof);
  ASSERT_STREQ(name, "y");
  free(name);
  m.type = charMatrix;  // the presets still apply to a pending header
  EXPECT_EQ(amatGetMatrix(&in, &m), 2);
  amatGetClose(&in);
  // Opening again starts from the first matrix, with no header left pending from the earlier use
  // of the handle.
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  for (const char* expected : {"x", "y"}) {
    name = amatGetName(&in, &eof);
    ASSERT_STREQ(name, expected);
    free(name);
    // Without this the charMatrix preset from the refused read above would still apply and x would
    // be refused as well.
    amatInit(&m);
    ASSERT_EQ(amatGetMatrix(&in, &m), 0);
    amatDel(&m);
  }
  // A null name alone does not say why there is none; eof set to 1 marks the regular end.
  EXPECT_EQ(amatGetName(&in, &eof), nullptr);
  EXPECT_EQ(eof, 1);
  amatGetClose(&in);
}

TEST(AmatText, WritersRefuseWhatNoReaderAccepts)
{
  AmatPutFile out;
  std::string file = path("refused.txt");
  // binTrans matters here: with binNormal, amatPutRinit would return the same code 1 because of
  // the storage order, and its name check would go untested.
  ASSERT_EQ(amatPutOpen(file.c_str(), 0, binTrans, "", nullptr, nullptr, &out), 0);
  double v[1] = {1};
  const std::string name101(101, 'n');
  const std::string name100(100, 'n');
  for (const char* bad : {name101.c_str(), "a b", "a(b", "a\tb", ""}) {
    EXPECT_EQ(amatPutMatrix(&out, matrix(bad, 1, 1, doubleMatrix, v)), 1) << bad;
    EXPECT_NE(error().find("must have 1 to 100 characters"), std::string::npos);
    EXPECT_EQ(amatPutRinit(&out, bad, 1, doubleMatrix), 1) << bad;
  }
  EXPECT_EQ(amatPutMatrix(&out, matrix(name100.c_str(), 1, 1, doubleMatrix, v)), 0);
  EXPECT_EQ(amatPutMatrix(&out, matrix("v", 1, 1, voidMatrix, v)), 1);
  EXPECT_NE(error().find("(matrix.type = voidMatrix)"), std::string::npos);
  AmatMatrix unnamed = matrix(nullptr, 1, 1, doubleMatrix, v);
  // A null name is reported as a null pointer with code 4, unlike the empty name above, which is a
  // bad name with code 1.
  EXPECT_EQ(amatPutMatrix(&out, unnamed), 4);
  EXPECT_EQ(amatPutMatrix(nullptr, unnamed), 4);
  EXPECT_EQ(error(), "Unexpected null-pointer");
  amatPutClose(&out);
  Read r = readFirst(file);
  ASSERT_EQ(r.code, 0) << error();
  // The first matrix in the file is the one with 100 characters, so the refused calls before it
  // left no partial declaration behind.
  EXPECT_EQ(std::string(r.m.name), name100);
  amatDel(&r.m);
}

TEST(AmatText, RowWiseWritingNeedsTransposedStorageAndAFile)
{
  AmatPutFile out;
  std::string file = path("normal.txt");
  ASSERT_EQ(amatPutOpen(file.c_str(), 0, binNormal, "", nullptr, nullptr, &out), 0);
  EXPECT_EQ(amatPutRinit(&out, "x", 2, doubleMatrix), 1);
  EXPECT_NE(error().find("the file has to be opened with \"bstruct = binTrans\""), std::string::npos);
  // The file is still binNormal, yet the message is about the type, so the type is checked before
  // the storage order.
  EXPECT_EQ(amatPutRinit(&out, "x", 2, integerMatrix), 1);
  EXPECT_NE(error().find("Wrong argument \"type\" (= 1) in function amatPutRinit"), std::string::npos);
  amatPutClose(&out);

  ASSERT_EQ(amatPutOpen("", 0, binTrans, "", nullptr, nullptr, &out), 0);  // standard output
  EXPECT_EQ(amatPutRinit(&out, "x", 2, doubleMatrix), 1);
  EXPECT_EQ(error(), "Not possible to use functions amatPutRxxx, in order to write\n");
  amatPutClose(&out);
  // The host's standard output stays open.
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
  // A successful flush shows that the stream, and not just its descriptor, is still usable.
  EXPECT_EQ(fflush(stdout), 0);
}

TEST(AmatText, RowWiseFileIsReadableAfterEveryRow)
{
  std::string file = path("rows.txt");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 0, binTrans, "", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutRinit(&out, "x", 2, doubleMatrix), 0);
  const char* goldens[4] = {"rows0.txt", "rows1.txt", nullptr, "rows3.txt"};
  // Row number k holds k-1 and 0.5*k. The pass with 0 rows checks that the declaration alone is
  // already a valid matrix. There is no golden file for two rows; that state is checked only by
  // reading it.
  for (int rows = 0; rows <= 3; ++rows) {
    if (rows > 0) {
      double row[2] = {rows - 1.0, 0.5 * rows};
      ASSERT_EQ(amatPutRdouble(&out, row), 0) << error();
    }
    if (goldens[rows]) {
      EXPECT_EQ(readFile(file), golden(goldens[rows])) << rows;
    }
    Read r = readFirst(file);  // a separate reader, while the writer goes on
    ASSERT_EQ(r.code, 0) << rows << ": " << error();
    // The declared row count must be brought up to date with each row, or a reader arriving in
    // between would see too few.
    EXPECT_EQ(r.m.nrow, rows);
    EXPECT_EQ(r.m.ncol, 2);
    if (rows > 0) {
      // Reading gives column storage, so the last element of the second column has index 2*rows-1:
      // for 3 rows that is index 5 with the value 1.5.
      EXPECT_EQ(static_cast<double*>(r.m.data)[rows - 1 + rows], 0.5 * rows);
    }
    amatDel(&r.m);
  }
  ASSERT_EQ(amatPutRclose(&out), 0);
  double after[1] = {7};
  ASSERT_EQ(amatPutMatrix(&out, matrix("y", 1, 1, doubleMatrix, after)), 0);
  amatPutClose(&out);
  // The golden text ends right after the last row; the empty line that closes x comes only once
  // row-wise writing is finished.
  EXPECT_EQ(readFile(file), golden("rows3.txt") + "\ndouble y(1,1)\n  7\n\n");
}

TEST(AmatText, GrowingRowMatrixIsReReadFromItsPosition)
{
  std::string file = path("grow.txt");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 0, binTrans, "", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutRinit(&out, "x", 2, doubleMatrix), 0);

  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  // Two positions are kept: before points to the declaration of x, after to the place behind the
  // rows read so far, here none.
  fpos_t before, after;
  ASSERT_EQ(fgetpos(in.file, &before), 0);
  AmatMatrix m;
  amatInit(&m);
  m.type = doubleRowMatrix;
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  EXPECT_EQ(m.nrow, 0);
  ASSERT_EQ(fgetpos(in.file, &after), 0);

  for (int i = 0; i < 3; ++i) {
    double row[2] = {static_cast<double>(i), 10.0 + i};
    ASSERT_EQ(amatPutRdouble(&out, row), 0);
  }
  // Going back to the declaration lets the reader pick up the new row count, and fsetpos also
  // clears an end-of-file state left by the first read. The position after is handed over
  // separately for the data.
  ASSERT_EQ(fsetpos(in.file, &before), 0);
  ASSERT_EQ(amatGetMatrixP2(&in, &m, 0, &after), 0) << error();
  EXPECT_EQ(m.nrow, 3);
  EXPECT_EQ(m.nrowRead, 3);
  // The third row is 2 and 12; a row matrix is indexed by row pointer first, then by column.
  EXPECT_EQ(static_cast<double**>(m.data)[2][1], 12.0);
  amatDel(&m);
  amatGetClose(&in);
  amatPutClose(&out);
}

TEST(AmatText, ConnectedStreamGetsMatricesOnly)
{
  std::string file = path("connected.txt");
  FILE* stream = fopen(file.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  AmatPutFile out;
  std::string name = "log";
  // The stream stays the caller's. No "#1" line is written on connecting, so the file begins with
  // the caller's header and could not be opened as a matrix file.
  amatPutConnect(stream, name.c_str(), &out);
  int v[2] = {4, -5};
  ASSERT_EQ(amatPutMatrixD(&out, "# header", nullptr, 0, matrix("v", 1, 2, integerMatrix, v)), 0);
  EXPECT_EQ(amatPutRinit(&out, "r", 1, doubleMatrix), 1);  // a connected stream is no file of its own
  amatPutClose(&out);  // hands the stream back instead of closing it
  EXPECT_EQ(fputs("end\n", stream) >= 0, true);
  fclose(stream);
  EXPECT_EQ(readFile(file), "# header\nint v(1,2)\n  4 -5\n\nend\n");
  // The handle was given a pointer into this string, which therefore has to outlive it and must
  // come back unchanged.
  EXPECT_EQ(name, "log");

  std::string escaped = path("escaped.txt");
  stream = fopen(escaped.c_str(), "w");
  // With both flags set the text is escaped and the line ended; with both 0 the three characters
  // go out as they are and no newline follows.
  EXPECT_EQ(writeStringAndPossiblyEndl(stream, "a\\b\nc", 1, 1), 1);
  EXPECT_EQ(writeStringAndPossiblyEndl(stream, "a\\b", 0, 0), 3);
  fclose(stream);
  EXPECT_EQ(readFile(escaped), "a\\\\b\\nc\na\\b");
}
