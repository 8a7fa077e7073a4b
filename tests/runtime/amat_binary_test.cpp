// Matrix files in the binary (level-4 MAT) encoding: byte-exact writing in
// both storages, conversions on reading, row-by-row writing with its header
// patches, and the refusal of malformed files without crash or huge
// allocation.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "amat_test_util.h"

using namespace amattest;

namespace {

int I[6] = {1, 2, 3, 4, 5, 6};              // 2x3 column-major: [1 3 5; 2 4 6]
float F[4] = {0.5f, 2.0f, -1.0f, 3.25f};    // [0.5 -1; 2 3.25]
double D[4] = {1e-3, -2.0, 4.0, 1e10};      // [1e-3 4; -2 1e10]

// Writes I, F and D in this order. The conversion test counts matrices to reach the one it wants,
// and the caller-storage test expects I, of size 2 by 3, to come first. A failed ASSERT leaves
// only this helper; the calling test goes on.
void writeNumeric(const std::string& file, int bstruct)
{
  AmatPutFile out;
  // The class name depends on the storage, so a reader has to open the transposed file as "Atest"
  // and the normal one as "NoClass".
  ASSERT_EQ(amatPutOpen(file.c_str(), 1, bstruct, bstruct == binTrans ? "Atest" : "", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutMatrix(&out, matrix("I", 2, 3, integerMatrix, I)), 0);
  ASSERT_EQ(amatPutMatrix(&out, matrix("F", 2, 2, realMatrix, F)), 0);
  ASSERT_EQ(amatPutMatrix(&out, matrix("D", 2, 2, doubleMatrix, D)), 0);
  amatPutClose(&out);
}

// Reads element (i, j) as a double whatever the storage. Plain matrices are column-major: in the
// 2x3 matrix I, element (0, 2) is at 0 + 2 * 2 = 4 and holds 5. Row matrices hold one pointer per
// row. The default branch takes the data as rows of doubles, so a char matrix must not be passed.
double at(const AmatMatrix& m, int i, int j)
{
  switch (m.type) {
    case integerMatrix: return static_cast<int*>(m.data)[i + j * m.nrow];
    case realMatrix: return static_cast<float*>(m.data)[i + j * m.nrow];
    case doubleMatrix: return static_cast<double*>(m.data)[i + j * m.nrow];
    case realRowMatrix: return static_cast<float**>(m.data)[i][j];
    default: return static_cast<double**>(m.data)[i][j];
  }
}

// Opens a binary file and reads its first matrix (class "NoClass").
int readOne(const std::string& file, AmatMatrix* m, int precision = 0, int trimBlanks = 1)
{
  AmatGetFile in;
  int code = amatGetOpen(file.c_str(), "NoClass", nullptr, &in);
  // Open failures are shifted by 100 so that a test can tell them from read failures: an open code
  // 5 comes back as 105, a read code 4 as 4.
  if (code) return 100 + code;
  code = amatGetMatrixP3(&in, m, precision, nullptr, trimBlanks);
  // Closed whether or not the read worked; the matrix stays with the caller, who has to release
  // it.
  amatGetClose(&in);
  return code;
}

}  // namespace

TEST(AmatBinary, CharMatricesInBothStorages)
{
  // Rows of different length: the file needs a common width, which is that of the longest row, 4,
  // and not the column count given by the caller.
  const char* rowsText[2] = {"ab", "abcd"};
  char** rows = const_cast<char**>(rowsText);
  std::string normal = path("char_normal.mat");
  ASSERT_EQ(amatWrite(normal.c_str(), 1, matrix("C", 2, 0, charMatrix, rows)), 0);
  EXPECT_EQ(readFile(normal), golden("char_normal.mat"));
  // The header takes five 4-byte words and the name "C" with its zero byte, 22 bytes together. The
  // characters follow column by column: "aa", "bb", " c", " d", where the blanks pad the shorter
  // row.
  EXPECT_EQ(readFile(normal).substr(22), "aabb c d");

  std::string trans = path("char_trans.mat");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(trans.c_str(), 1, binTrans, "Atest", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutMatrix(&out, matrix("C", 2, 7, charMatrix, rows)), 0);  // caller's ncol unused
  amatPutClose(&out);
  EXPECT_EQ(readFile(trans), golden("char_trans.mat"));

  for (const std::string& file : {normal, trans}) {
    AmatGetFile in;
    // Both files must give the same rows, so the storage may not show in what the reader delivers.
    ASSERT_EQ(amatGetOpen(file.c_str(), file == trans ? "Atest" : "NoClass", nullptr, &in), 0) << error();
    EXPECT_EQ(amatGetVersion(&in), nullptr);  // a blank version row is an absent row
    AmatMatrix m;
    amatInit(&m);
    ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
    EXPECT_EQ(m.ncol, 4);
    // Stored as "ab" and two padding blanks; the default reading trims them.
    EXPECT_STREQ(static_cast<char**>(m.data)[0], "ab");
    EXPECT_STREQ(static_cast<char**>(m.data)[1], "abcd");
    amatDel(&m);
    amatGetClose(&in);
  }
}

TEST(AmatBinary, CharPaddingAndTrimming)
{
  const char* rowsText[3] = {"ab ", "", "abcd"};
  char** rows = const_cast<char**>(rowsText);
  struct Case {
    char padding;
    int trimBlanks;
    const char* first;
    const char* second;  // nullptr: absent
  };
  // The width is 4, from "abcd". With blank padding "ab " is stored as "ab" and two blanks, so its
  // own blank can no longer be told from the padding: trimming removes both, no trimming keeps
  // both. With zero padding the text ends at the zero, and its own blank survives even when
  // trimming is on. The empty row comes back as null, as four blanks or as an empty string,
  // depending on the pair.
  const Case cases[] = {{' ', 1, "ab", nullptr},
                        {' ', 0, "ab  ", "    "},
                        {'\0', 0, "ab ", nullptr},
                        {'\0', 1, "ab ", ""}};
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("pad" + std::to_string(i++) + ".mat");
    AmatPutFile out;
    ASSERT_EQ(amatPutOpen(file.c_str(), 1, binNormal, "", nullptr, nullptr, &out), 0);
    ASSERT_EQ(amatPutMatrixPadding(&out, c.padding, matrix("P", 3, 0, charMatrix, rows)), 0);
    amatPutClose(&out);
    AmatMatrix m;
    amatInit(&m);
    ASSERT_EQ(readOne(file, &m, 0, c.trimBlanks), 0) << error();
    char** got = static_cast<char**>(m.data);
    EXPECT_STREQ(got[0], c.first);
    if (c.second) {
      EXPECT_STREQ(got[1], c.second);
    } else {
      EXPECT_EQ(got[1], nullptr);  // an empty row is absent after the binary encoding
    }
    // This row fills the width and has no padding, so no combination may change it.
    EXPECT_STREQ(got[2], "abcd");
    amatDel(&m);
  }
}

TEST(AmatBinary, CharMatrixOfDoubleCodes)
{
  std::string file = path("codes.mat");
  // The type word 1 means text whose elements are doubles, so 'h' is stored as the number 104.0
  // and has to be turned back into a character.
  writeFile(file, header(1, 1, 2, "c") + raw<double>({'h', 'i'}));
  AmatMatrix m;
  amatInit(&m);
  ASSERT_EQ(readOne(file, &m), 0) << error();
  EXPECT_EQ(m.type, charMatrix);
  EXPECT_STREQ(static_cast<char**>(m.data)[0], "hi");
  amatDel(&m);
}

TEST(AmatBinary, NumericMatricesInBothStoragesAndTheirConversions)
{
  std::string normal = path("numeric_normal.mat");
  std::string trans = path("numeric_trans.mat");
  writeNumeric(normal, binNormal);
  writeNumeric(trans, binTrans);
  EXPECT_EQ(readFile(normal), golden("numeric_normal.mat"));
  EXPECT_EQ(readFile(trans), golden("numeric_trans.mat"));

  // One reading: the matrix, the type asked for, the precision argument, and the type that must
  // come back. F and D use just the first four values.
  struct Case {
    const char* name;
    int asked;
    int precision;
    int delivered;
    double values[6];  // row by row
  };
  // With precision 0 the stored precision wins over a request for doubles: F asked as doubleMatrix
  // arrives as floats. Precision 2 turns D into floats, precision 3 gives doubles. Conversion to
  // integers cuts off the fraction, 3.25 to 3 and 0.5 to 0. Only 1e-3 is cast in the float case,
  // because 4, -2 and 1e10 are exact as floats.
  const Case cases[] = {
      {"I", voidMatrix, 0, integerMatrix, {1, 3, 5, 2, 4, 6}},
      {"I", doubleRowMatrix, 0, doubleRowMatrix, {1, 3, 5, 2, 4, 6}},
      {"I", realMatrix, 0, realMatrix, {1, 3, 5, 2, 4, 6}},
      {"F", doubleMatrix, 0, realMatrix, {0.5, -1, 2, 3.25}},  // the caller must look at the type
      {"F", voidMatrix, 3, doubleMatrix, {0.5, -1, 2, 3.25}},
      {"F", doubleRowMatrix, 0, realRowMatrix, {0.5, -1, 2, 3.25}},
      {"F", integerMatrix, 0, integerMatrix, {0, -1, 2, 3}},
      {"D", voidMatrix, 2, realMatrix, {static_cast<float>(1e-3), 4, -2, 1e10}},
      {"D", integerMatrix, 0, integerMatrix, {0, 4, -2, INT_MAX}},  // saturated, not wrapped
      {"D", doubleRowMatrix, 0, doubleRowMatrix, {1e-3, 4, -2, 1e10}},
      // precision 3: doubles wherever doubles are asked for
      {"F", doubleMatrix, 3, doubleMatrix, {0.5, -1, 2, 3.25}},
      {"F", doubleRowMatrix, 3, doubleRowMatrix, {0.5, -1, 2, 3.25}},
      {"I", doubleMatrix, 3, doubleMatrix, {1, 3, 5, 2, 4, 6}},
      {"F", realMatrix, 3, realMatrix, {0.5, -1, 2, 3.25}},
      {"D", integerMatrix, 3, integerMatrix, {0, 4, -2, INT_MAX}},
  };
  for (const std::string& file : {normal, trans}) {
    for (const Case& c : cases) {
      AmatGetFile in;
      ASSERT_EQ(amatGetOpen(file.c_str(), file == trans ? "Atest" : "NoClass", nullptr, &in), 0);
      EXPECT_EQ(in.binTrans, file == trans ? 1 : 0);
      AmatMatrix m;
      amatInit(&m);
      // A preset name makes the reader check that the next matrix is the wanted one. It must come
      // from the heap because amatDel releases it.
      m.name = strdup(c.name);
      m.type = c.asked;
      int skipped = 0;
      while (strcmp(c.name, skipped == 0 ? "I" : skipped == 1 ? "F" : "D") != 0) {
        AmatMatrix other;
        amatInit(&other);
        ASSERT_EQ(amatGetMatrix(&in, &other), 0);
        amatDel(&other);
        ++skipped;
      }
      ASSERT_EQ(amatGetMatrixP(&in, &m, c.precision), 0) << c.name << ": " << error();
      EXPECT_EQ(m.type, c.delivered) << c.name << " as " << c.asked;
      // The expected values are listed row by row while the data may be column-major; at() bridges
      // the two. F(1, 0) is values[1 * 2 + 0] = 2 and lies at F[1].
      for (int i = 0; i < m.nrow; ++i)
        for (int j = 0; j < m.ncol; ++j)
          EXPECT_EQ(at(m, i, j), c.values[i * m.ncol + j]) << c.name << " as " << c.asked << " (" << i << "," << j << ")";
      amatDel(&m);
      amatGetClose(&in);
    }
  }
}

TEST(AmatBinary, MalformedFilesAreRefusedWithoutHarm)
{
  const std::string longName(300, 'L');
  // The bytes of a damaged file, the code readOne must return and a part of the message that must
  // appear.
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    const char* message;
  };
  // The header words are type, rows and columns. In the type word the thousands give the number
  // format, the tens the precision and the units the kind, so 30 is precision 3 and 51 is text of
  // precision 5. Sizes are to be checked against the file before memory is taken: 100000 by 10000
  // doubles would need 8 GB, while the file holds 16 bytes. Code 3 is the end of the file within
  // the header, 4 a refused matrix, and 105 a failed open.
  const Case cases[] = {
      {"dimensions far beyond the file", header(0, 100000, 10000, "x") + raw<double>({1, 2}), 4,
       "because the file holds less data than the matrix dimensions require."},
      {"element count beyond the integer range", header(0, INT_MAX, INT_MAX, "x"), 4,
       "because the number of matrix elements is too large."},
      {"truncated data", header(0, 2, 2, "x") + raw<double>({1, 2, 3}), 4,
       "because the file holds less data"},
      {"truncated header", word(0) + word(2), 3, "End-Of-File reached."},
      {"name longer than the file", word(0) + word(1) + word(1) + word(0) + word(1000000000) + "abc", 4,
       "Error reading matrix header from file"},
      {"negative rows", header(0, -1, 2, "x"), 4, "Wrong row dimension (= -1) of matrix \"x\""},
      {"negative columns", header(0, 2, -7, "x"), 4, "Wrong column dimension (= -7) of matrix \"x\""},
      {"numeric precision 3", header(30, 1, 1, "x") + raw<double>({1}), 4,
       "Wrong precision flag (= 3) of numeric matrix \"x\""},
      {"type flag 2", header(2, 1, 1, "x") + raw<double>({1}), 4, "Wrong type flag (= 2) of matrix \"x\""},
      {"big-endian number format", header(1000, 1, 1, "x") + raw<double>({1}), 4,
       "The file has incorrect format (note that binary files must be saved with '-v4' in MATLAB)."},
      {"char precision 1", header(11, 1, 1, "c") + "ab", 4, "Wrong precision flag (= 1) of character matrix"},
      {"char precision 1, many rows", header(11, 1000000000, 0, "c"), 4,
       "Wrong precision flag (= 1) of character matrix"},
      {"huge char matrix", header(51, 100000, 1000, "c") + "ab", 4, "holds less data"},
      {"many char rows without characters", header(51, 1000000000, 0, "c"), 4, "holds less data"},
      {"truncated char data", header(51, 2, 3, "c") + "abcd", 4, "because the file holds less data"},
      {"empty file", "", 105, "Error reading first character from file"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string file = path("bad" + std::to_string(i++) + ".mat");
    writeFile(file, c.bytes);
    AmatMatrix m;
    amatInit(&m);
    EXPECT_EQ(readOne(file, &m), c.code) << c.what;
    EXPECT_NE(error().find(c.message), std::string::npos) << c.what << ": " << error();
    // A refused matrix leaves the record empty, so the caller has nothing to release and the loop
    // needs no amatDel.
    EXPECT_EQ(m.data, nullptr) << c.what;
    EXPECT_EQ(m.name, nullptr) << c.what;
  }
  // A row matrix with many rows of no columns is bounded the same way.
  std::string file = path("rows.mat");
  // No columns means no data bytes, so a check of the data size alone would let this pass. The
  // cost would be the row pointers: a thousand million of them.
  writeFile(file, header(0, 1000000000, 0, "r"));
  AmatMatrix m;
  amatInit(&m);
  // Asking for rows is what would make the reader set up one pointer per row.
  m.type = doubleRowMatrix;
  EXPECT_EQ(readOne(file, &m), 4);
  EXPECT_EQ(m.data, nullptr);
}

TEST(AmatBinary, NamesOfAnyLengthTheFileHolds)
{
  const std::string longName(300, 'L');
  std::string file = path("names.mat");
  // The second name lacks its zero byte: it still ends at its stored length.
  writeFile(file, header(0, 1, 1, longName) + raw<double>({1}) + word(0) + word(1) + word(1) + word(0) +
                      word(3) + "abc" + raw<double>({2}));
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  AmatMatrix m;
  amatInit(&m);
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  // The full 300 characters arrive; the stored length decides, not a fixed buffer.
  EXPECT_EQ(std::string(m.name), longName);
  // Releasing also clears the record, so the next read starts with no preset name or type and
  // accepts whatever comes next.
  amatDel(&m);
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  EXPECT_STREQ(m.name, "abc");
  // The value is right only if the reader consumed exactly three name bytes; one more and the
  // double would be read from the wrong place.
  EXPECT_EQ(static_cast<double*>(m.data)[0], 2.0);
  amatDel(&m);
  amatGetClose(&in);

  // With a preset name a long stored name is compared by its first 100 characters.
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  // One hundred characters against the stored three hundred: they count as the same name because
  // the comparison stops there.
  m.name = strdup(std::string(100, 'L').c_str());
  EXPECT_EQ(amatGetMatrix(&in, &m), 0) << error();
  amatDel(&m);
  amatGetClose(&in);
}

TEST(AmatBinary, CallerStorageNeedsPresetSizes)
{
  std::string file = path("storage.mat");
  writeNumeric(file, binNormal);
  double storage[4] = {0, 0, 0, 0};
  AmatMatrix m;
  amatInit(&m);
  // Data that is already set tells the reader to fill the caller's array instead of allocating
  // one. It then needs the sizes and the type beforehand, and here the sizes are still 0.
  m.data = storage;
  m.type = doubleMatrix;
  EXPECT_EQ(readOne(file, &m), 4);
  EXPECT_NE(error().find("Programming error when reading matrix \"I(2,3)\""), std::string::npos) << error();
  EXPECT_NE(error().find("(matrix.nrow = 0, matrix.ncol = 0, matrix.type = doubleMatrix)"), std::string::npos);
  // Sizes are given now, but they do not match the file: four doubles could not take the six
  // elements of I.
  m.nrow = 2;
  m.ncol = 2;
  EXPECT_EQ(readOne(file, &m), 2);  // "I" is 2x3: refused before anything is stored
  EXPECT_EQ(storage[3], 0.0);
  m.nrow = 2;
  m.ncol = 3;
  // The matching request: 2 by 3 integers, with an array of six to receive them.
  m.type = integerMatrix;
  int ints[6] = {};
  m.data = ints;
  ASSERT_EQ(readOne(file, &m), 0) << error();
  // The last element (1, 2) lies at 1 + 2 * 2 = 5, so the caller's array is filled column by
  // column too.
  EXPECT_EQ(ints[5], 6);
  EXPECT_EQ(m.data, ints);
  // The name is released alone. amatDel would also free the data, which is an array on the stack
  // here.
  free(m.name);
}

TEST(AmatBinary, RowWiseFileIsReadableAfterEveryRow)
{
  std::string file = path("rows.mat");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 1, binTrans, "Atest", nullptr, nullptr, &out), 0);
  // Writes a header for no rows yet, which is why the loop can read the file before the first row
  // is put.
  ASSERT_EQ(amatPutRinit(&out, "x", 2, doubleRowMatrix), 0);
  // Expected file contents by row count; after two rows the bytes are not compared, but the file
  // is still read back.
  const char* goldens[4] = {"rows0.mat", "rows1.mat", nullptr, "rows3.mat"};
  for (int rows = 0; rows <= 3; ++rows) {
    if (rows > 0) {
      // Row 1 is (0, 0.5), row 2 (1, 1) and row 3 (2, 1.5), so each row can be told from the
      // others.
      double row[2] = {rows - 1.0, 0.5 * rows};
      ASSERT_EQ(amatPutRdouble(&out, row), 0) << error();
    }
    if (goldens[rows]) {
      EXPECT_EQ(readFile(file), golden(goldens[rows])) << rows;
    }
    AmatGetFile in;  // a separate reader, while the writer goes on
    // The reader sees just what has reached the file. Data and patched row count must therefore
    // both be written out when amatPutRdouble returns.
    ASSERT_EQ(amatGetOpen(file.c_str(), "Atest", nullptr, &in), 0) << error();
    AmatMatrix m;
    amatInit(&m);
    ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
    EXPECT_EQ(m.nrow, rows);
    EXPECT_EQ(m.ncol, 2);
    if (rows > 0) {
      // The second column of the newest row: a row count patched ahead of its data would fail
      // here.
      EXPECT_EQ(at(m, rows - 1, 1), 0.5 * rows);
    }
    amatDel(&m);
    amatGetClose(&in);
  }
  ASSERT_EQ(amatPutRclose(&out), 0);
  amatPutClose(&out);
  // Ending the matrix and closing the file add nothing; the contents are those after the third
  // row.
  EXPECT_EQ(readFile(file), golden("rows3.mat"));
}

TEST(AmatBinary, GrowingRowMatrixIsReReadFromItsPosition)
{
  std::string file = path("grow.mat");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 1, binTrans, "Atest", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutRinit(&out, "x", 2, realMatrix), 0);
  float row[2] = {0, 0};
  // One row is in the file before the reader opens it, so the first read has something to deliver.
  ASSERT_EQ(amatPutRreal(&out, row), 0);

  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Atest", nullptr, &in), 0);
  // Two positions steer the repeated reading: before is the start of the matrix header, after is
  // the end of the data read so far.
  fpos_t before, after;
  ASSERT_EQ(fgetpos(in.file, &before), 0);
  AmatMatrix m;
  amatInit(&m);
  m.type = doubleRowMatrix;
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  EXPECT_EQ(m.type, realRowMatrix);  // stored as floats
  EXPECT_EQ(m.nrow, 1);
  ASSERT_EQ(fgetpos(in.file, &after), 0);
  int expected = 1;
  // The rounds append 1, 4, 7 and 10 rows, so the totals are 2, 6, 13 and 23. The growing steps
  // make the reader extend its row storage more than once.
  for (int round = 0; round < 4; ++round) {
    for (int k = 0; k < 3 * round + 1; ++k, ++expected) {
      // The first column holds the row's own index and the second 1.5, unlike the first row, which
      // is all zero.
      float next[2] = {static_cast<float>(expected), 1.5f};
      ASSERT_EQ(amatPutRreal(&out, next), 0);
    }
    // Back to the header, because the new row count stands there; after tells the reader where the
    // rows it does not have yet begin.
    ASSERT_EQ(fsetpos(in.file, &before), 0);
    ASSERT_EQ(amatGetMatrixP2(&in, &m, 0, &after), 0) << error();
    // Has to be taken again after each read. With the old position the next round would read rows
    // it already holds.
    ASSERT_EQ(fgetpos(in.file, &after), 0);
    EXPECT_EQ(m.nrow, expected);
    EXPECT_EQ(m.nrowRead, expected);
    // nrowMax is the allocated number of rows and may run ahead of the rows in use, but never
    // behind them.
    EXPECT_GE(m.nrowMax, m.nrow);
  }
  // The newest row has arrived and the first is still the one from the first read, so growing kept
  // the old rows.
  EXPECT_EQ(static_cast<float**>(m.data)[m.nrow - 1][1], 1.5f);
  EXPECT_EQ(static_cast<float**>(m.data)[0][1], 0.0f);
  amatDel(&m);
  amatGetClose(&in);
  amatPutClose(&out);
}

TEST(AmatBinary, GrowingMatrixWhoseDimensionsChangeIsRefused)
{
  std::string file = path("changed.mat");
  // Stored as 2 by 1. Read as transposed, it is one row of two columns, which is why nrow is 1 at
  // the end.
  writeFile(file, header(0, 2, 1, "x") + raw<double>({1, 2}));
  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  in.binTrans = 1;  // as a file written row by row
  fpos_t before, after;
  ASSERT_EQ(fgetpos(in.file, &before), 0);
  AmatMatrix m;
  amatInit(&m);
  m.type = doubleRowMatrix;
  ASSERT_EQ(amatGetMatrix(&in, &m), 0) << error();
  ASSERT_EQ(fgetpos(in.file, &after), 0);
  amatGetClose(&in);
  // Now 3 by 2, which read as transposed is two rows of three columns. The row count may grow
  // between reads, but the columns went from 2 to 3, so the new data cannot continue the old rows.
  writeFile(file, header(0, 3, 2, "x") + raw<double>({1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(amatGetOpen(file.c_str(), "NoClass", nullptr, &in), 0);
  in.binTrans = 1;
  ASSERT_EQ(fsetpos(in.file, &before), 0);
  EXPECT_EQ(amatGetMatrixP2(&in, &m, 0, &after), 4);
  EXPECT_NE(error().find("because its dimensions do not continue those read before"), std::string::npos);
  // The refusal leaves the earlier matrix as it was, with its one row, and it can still be
  // released normally.
  EXPECT_EQ(m.nrow, 1);
  amatDel(&m);
  amatGetClose(&in);
}

TEST(AmatBinary, EndValuePatchOfATwoRowMatrix)
{
  std::string file = path("patch.mat");
  AmatPutFile out;
  ASSERT_EQ(amatPutOpen(file.c_str(), 1, binTrans, "Atest", nullptr, nullptr, &out), 0);
  // State 1 asks the next matrix to note where its end value lies. Where this is supported the
  // state goes 1, 2 when the position is known, 3 when the patch is ordered, and 0 when it is
  // done.
  out.patchState = 1;
  float range[4] = {0.0f, 10.0f, 5.0f, 5.0f};  // two rows: (0, 5) and (10, 5)
  ASSERT_EQ(amatPutMatrix(&out, matrix("data_1", 2, 2, realMatrix, range)), 0);
#if VRX_WINDOWS_BUILD
  EXPECT_EQ(out.patchState, 1);  // no position is recorded
#else
  EXPECT_EQ(out.patchState, 2);
  EXPECT_EQ(out.patchType, 5);
#endif
  // The patch is carried out while a row of a later matrix is put, so a row-wise matrix has to be
  // open.
  ASSERT_EQ(amatPutRinit(&out, "data_2", 2, realMatrix), 0);
  float row[2] = {0, 1};
  ASSERT_EQ(amatPutRreal(&out, row), 0);
  out.patchValue = 7.5;
  // The order is given only if a position was recorded. Elsewhere the state stays 1 and the end
  // value keeps its first content.
  if (out.patchState == 2) out.patchState = 3;
  row[0] = 7.5f;
  // Putting this row also writes patchValue to the recorded place, and must then go on behind the
  // rows already there.
  ASSERT_EQ(amatPutRreal(&out, row), 0);
#if !VRX_WINDOWS_BUILD
  EXPECT_EQ(out.patchState, 0);
#endif
  ASSERT_EQ(amatPutRclose(&out), 0);
  amatPutClose(&out);

  AmatGetFile in;
  ASSERT_EQ(amatGetOpen(file.c_str(), "Atest", nullptr, &in), 0);
  AmatMatrix m;
  amatInit(&m);
  ASSERT_EQ(amatGetMatrix(&in, &m), 0);
  // Element (1, 0) is the 10 of the second row, replaced by 7.5. Its neighbour (1, 1) must still
  // be 5, which shows that a single value was overwritten.
  EXPECT_EQ(at(m, 1, 0), VRX_WINDOWS_BUILD ? 10.0 : 7.5);  // the stop time, or the time reached
  EXPECT_EQ(at(m, 1, 1), 5.0);
  amatDel(&m);
  amatGetClose(&in);
}

TEST(AmatBinary, FailedHeaderPatchIsReportedAsFailure)
{
  AmatPutFile out;
  // The device accepts the open but reports a full disk on writing, so the failure comes with the
  // first flush and not here.
  ASSERT_EQ(amatPutOpen("/dev/full", 1, binTrans, "", nullptr, nullptr, &out), 0);
  ASSERT_EQ(amatPutRinit(&out, "x", 1, doubleMatrix), 1);  // its flush fails already
  amatPutClose(&out);
  ASSERT_EQ(amatPutOpen("/dev/full", 0, binTrans, "", nullptr, nullptr, &out), 0);
  out.rowName = strdup("x");  // as after an initialisation whose header reached the disk
  // Name and column count are set by hand, because a real initialisation would already fail on
  // this device and the row function could not be reached.
  out.rowNcol = 1;
  double row[1] = {1};
  // The row may sit in the stream's buffer at first; the failure has to surface in this call, not
  // at the close.
  EXPECT_EQ(amatPutRdouble(&out, row), 1);
  EXPECT_NE(error().find("Error when writing matrix \"x\" row-wise to file \"/dev/full\""), std::string::npos)
      << error();
  amatPutClose(&out);
}

// A file small enough to stay in the stream's buffer until its close: only
// the close can find the disk full, and it fails the write, naming the file.
TEST(AmatBinary, WriteAllFailsWhenTheCloseFindsTheDiskFull)
{
  double t[3] = {0, 1, 2};
  AmatMatrix tm = matrix("t", 3, 1, doubleMatrix, t);
  AmatWriteEntry entries[1] = {{&tm, 0, nullptr, nullptr}};
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(amatWriteAll("/dev/full", format, "Ainput", "1", nullptr, entries, 1), 1);
    // The whole text is compared: the system's reason must belong to the failed close and follow
    // the file name.
    EXPECT_EQ(error(), "Error when writing file \"/dev/full\":\nNo space left on device\n");
  }
}

TEST(AmatBinary, ReadAllChecksPresenceAndDimensions)
{
  std::string file = path("all.mat");
  double u[6] = {1, 2, 3, 4, 5, 6};
  double t[3] = {0, 1, 2};
  AmatMatrix um = matrix("u", 3, 2, doubleMatrix, u), tm = matrix("t", 3, 1, doubleMatrix, t);
  // The file holds t before u, and the read tables below list them in the same order.
  AmatWriteEntry entries[2] = {{&tm, 0, nullptr, nullptr}, {&um, 0, nullptr, nullptr}};
  ASSERT_EQ(amatWriteAll(file.c_str(), 1, "Ainput", "1", nullptr, entries, 2), 0);

  // What is varied in a reading: the dimension that u's rows must agree with, an index out of
  // range, and whether the absent matrix w is required.
  struct Case {
    const char* what;
    int uRowDim;
    int uRowIndex;
    bool wantExtra;
    int code;
    const char* message;
  };
  // The dimension numbers point into the table: 1 stands for the rows of its first matrix and 2
  // for that matrix's columns, while 0 asks for no check. With t of 3 by 1 and u of 3 by 2, number
  // 1 compares 3 with 3 and passes; number 2 compares 3 with 1 and fails.
  const Case cases[] = {
      {"consistent", 1, 0, false, 0, ""},
      {"rows against columns", 2, 0, false, 5,
       "because row dimension does not agree with column dimension of\nmatrix \"t(3,1)\"."},
      {"index out of range", 1, 7, false, 5, "Index rowIndex/colIndex (= 7) stored in 1-th matrix \"u\""},
      {"required matrix missing", 0, 0, true, 5, "Matrix \"w\" has to be present on file"},
  };
  for (const Case& c : cases) {
    // Fresh records for each case, since a reading fills them and a failed one may leave some
    // filled.
    AmatMatrix mt, mu, mw;
    amatInit(&mt);
    amatInit(&mu);
    amatInit(&mw);
    mt.name = strdup("t");
    mu.name = strdup("u");
    mw.name = strdup("w");
    AmatReadEntry table[3] = {{&mt, 1, 0, 0, 0, 0, 0},
                              {&mu, 1, c.uRowDim, 0, c.uRowIndex, 0, 0},
                              {&mw, c.wantExtra, 0, 0, 0, 0, 0}};
    EXPECT_EQ(amatReadAll(file.c_str(), "Ainput", "1", table, 3), c.code) << c.what;
    // The consistent case has an empty message, which is found in any text, so this check counts
    // for the failures alone.
    EXPECT_NE(error().find(c.message), std::string::npos) << c.what << ": " << error();
    if (c.code == 0) {
      EXPECT_EQ(table[0].present, 1);
      EXPECT_EQ(table[1].present, 1);
      // A matrix that is not required may be absent: it is marked so and the reading still
      // succeeds.
      EXPECT_EQ(table[2].present, 0);
      // Element (2, 1) of three rows lies at 2 + 1 * 3 = 5, the last value of u.
      EXPECT_EQ(at(mu, 2, 1), 6.0);
    }
    amatDel(&mt);
    amatDel(&mu);
    amatDel(&mw);
  }
  // A matrix the table does not expect fails, even after the required ones.
  AmatMatrix mt;
  amatInit(&mt);
  mt.name = strdup("t");
  AmatReadEntry only[1] = {{&mt, 1, 0, 0, 0, 0, 0}};
  EXPECT_EQ(amatReadAll(file.c_str(), "Ainput", "1", only, 1), 5);
  EXPECT_NE(error().find("Matrix \"u\" is not expected on file"), std::string::npos);
  amatDel(&mt);
}

// A reader that takes its data as doubles asks for them with precision 3:
// whatever numbers the file stores arrive as doubles, in its own storage
// and in storage the reader allocates, in either encoding; characters are
// refused with the matrix's name.
TEST(AmatBinary, ReadAllDeliversDoublesWhateverNumbersTheFileStores)
{
  float f[3] = {0.5f, 2.0f, -1.0f};
  // 40000 is beyond a signed 16-bit number, so it also shows that integers keep their full range
  // on the way to double.
  int n[4] = {1, -2, 3, 40000};
  char* rows[2] = {const_cast<char*>("1 2"), const_cast<char*>("3 4")};
  AmatMatrix e = matrix("e", 3, 1, realMatrix, f), g = matrix("g", 3, 1, realMatrix, f),
             v = matrix("v", 2, 2, integerMatrix, n), c = matrix("c", 2, 3, charMatrix, rows);
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    const std::string file = path(format ? "stored.mat" : "stored.txt");
    AmatWriteEntry entries[4] = {{&e, 0, nullptr, nullptr}, {&g, 0, nullptr, nullptr},
                                 {&v, 0, nullptr, nullptr}, {&c, 0, nullptr, nullptr}};
    ASSERT_EQ(amatWriteAll(file.c_str(), format, "Ainput", "1", nullptr, entries, 4), 0) << error();
    // The two passes differ in one thing: the type asked for the text matrix c, once char and once
    // double.
    for (bool withChars : {false, true}) {
      double own[3] = {9, 9, 9};
      AmatMatrix me, mg, mv, mc;
      // This record uses the test's own array, while g, with the same contents, lets the reader
      // allocate. The two ways of storing must convert alike.
      amatInitValue(strdup("e"), -3, 1, doubleMatrix, own, &me);
      for (AmatMatrix* m : {&mg, &mv, &mc}) amatInit(m);
      mg.name = strdup("g"), mv.name = strdup("v"), mc.name = strdup("c");
      mg.type = mv.type = doubleMatrix;
      mc.type = withChars ? doubleMatrix : charMatrix;
      AmatReadEntry table[4] = {{&me, 1, 0, 0, 0, 0, 0}, {&mg, 1, 0, 0, 0, 0, 0},
                                {&mv, 1, 0, 0, 0, 0, 0}, {&mc, 1, 0, 0, 0, 0, 0}};
      // The last argument is the precision. With 3 the floats and integers arrive as doubles, so
      // the test may read own directly as doubles.
      const int code = amatReadAllP(file.c_str(), "Ainput", "1", table, 4, 3);
      if (withChars) {
        EXPECT_EQ(code, 5);
        EXPECT_NE(error().find("Error when reading matrix \"c(2,"), std::string::npos) << error();
        EXPECT_NE(error().find("and not of type \"char\""), std::string::npos) << error();
      } else {
        ASSERT_EQ(code, 0) << error();
        for (const AmatMatrix* m : {&me, &mg, &mv}) EXPECT_EQ(m->type, doubleMatrix) << m->name;
        EXPECT_EQ(std::vector<double>(own, own + 3), (std::vector<double>{0.5, 2, -1}));
        EXPECT_EQ(at(mg, 2, 0), -1.0);
        // Column-major again: (0, 1) is n[2] = 3 and (1, 1) is n[3] = 40000.
        EXPECT_EQ(at(mv, 0, 1), 3.0);
        EXPECT_EQ(at(mv, 1, 1), 40000.0);
      }
      // Detached first, since amatDel would otherwise free own, which is on the stack.
      me.data = nullptr;
      for (AmatMatrix* m : {&me, &mg, &mv, &mc}) amatDel(m);
    }
  }
}

// A matrix the file stores twice: the later one is read in place of the
// earlier, which leaves nothing behind.
TEST(AmatBinary, ReadAllTakesTheLastOfAMatrixStoredTwice)
{
  // The second n and v are longer than the first, so a reader that kept the old storage or size
  // would be noticed.
  char* first[2] = {const_cast<char*>("a"), const_cast<char*>("b")};
  char* second[3] = {const_cast<char*>("c"), const_cast<char*>("d"), const_cast<char*>("e")};
  double one[2] = {1, 2}, two[3] = {3, 4, 5}, own[2] = {9, 9};
  AmatMatrix n1 = matrix("n", 2, 1, charMatrix, first), n2 = matrix("n", 3, 1, charMatrix, second);
  AmatMatrix v1 = matrix("v", 2, 1, doubleMatrix, one), v2 = matrix("v", 3, 1, doubleMatrix, two);
  // Both f have two rows because own has room for two; the second takes 3 and 4 from the array
  // two, hence own[1] is 4 at the end.
  AmatMatrix f1 = matrix("f", 2, 1, doubleMatrix, one), f2 = matrix("f", 2, 1, doubleMatrix, two);
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    const std::string file = path(format ? "twice.mat" : "twice.txt");
    AmatWriteEntry entries[6] = {{&n1, 0, nullptr, nullptr}, {&v1, 0, nullptr, nullptr}, {&f1, 0, nullptr, nullptr},
                                 {&n2, 0, nullptr, nullptr}, {&v2, 0, nullptr, nullptr}, {&f2, 0, nullptr, nullptr}};
    ASSERT_EQ(amatWriteAll(file.c_str(), format, "Ainput", "1", nullptr, entries, 6), 0) << error();
    AmatMatrix mn, mv, mf;
    amatInit(&mn);
    amatInit(&mv);
    amatInitValue(strdup("f"), 2, 1, doubleMatrix, own, &mf);
    mn.name = strdup("n"), mv.name = strdup("v");
    mn.type = charMatrix;
    mv.type = doubleMatrix;
    // The rows of v are tied to those of n. After the later pair has been read this compares 3
    // with 3; a new v against the old n would be 3 against 2 and fail.
    AmatReadEntry table[3] = {{&mn, 1, 0, 0, 0, 0, 0}, {&mv, 1, 1, 0, 0, 0, 0}, {&mf, 1, 0, 0, 0, 0, 0}};
    ASSERT_EQ(amatReadAll(file.c_str(), "Ainput", "1", table, 3), 0) << error();
    ASSERT_EQ(mn.nrow, 3);
    EXPECT_STREQ(static_cast<char**>(mn.data)[2], "e");
    ASSERT_EQ(mv.nrow, 3);
    EXPECT_EQ(at(mv, 2, 0), 5.0);
    EXPECT_EQ(own[1], 4.0);
    mf.data = nullptr;
    for (AmatMatrix* m : {&mn, &mv, &mf}) amatDel(m);
  }
}

TEST(AmatBinary, TextTables)
{
  // Names are numbered from 1 while the array counts from 0, so gen[8] is "x9".
  char** gen = amatTextGen("x", 12);
  ASSERT_NE(gen, nullptr);
  EXPECT_STREQ(gen[8], "x9");
  EXPECT_STREQ(gen[11], "x12");
  // The added rows continue the numbering with the new prefix: the one at index 13 becomes "s14".
  // Only the returned pointer is used from here on.
  gen = amatTextResize(gen, 12, 14, "s");
  ASSERT_NE(gen, nullptr);
  EXPECT_STREQ(gen[13], "s14");
  gen = amatTextResize(gen, 14, 1, "s");
  ASSERT_NE(gen, nullptr);
  EXPECT_STREQ(gen[0], "x1");
  // Shrinking to no rows gives null as its regular result, and gen is not used after it.
  EXPECT_EQ(amatTextResize(gen, 1, 0, "s"), nullptr);

  const char* namesText[3] = {"a", "b", "c"};
  const char* wantText[3] = {"b", "c", "a"};
  const char* twiceText[2] = {"a", "a"};
  AmatMatrix names = matrix("names", 3, 1, charMatrix, const_cast<char**>(namesText));
  AmatMatrix want = matrix("want", 3, 1, charMatrix, const_cast<char**>(wantText));
  AmatMatrix twice = matrix("twice", 2, 1, charMatrix, const_cast<char**>(twiceText));
  // The result gives, for each wanted name, its position in names counted from 0: "b" is 1, "c" is
  // 2 and "a" is 0. The caller frees the array.
  int* index = amatTextIndex(0, names, want);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{1, 2, 0}));
  free(index);
  // A name in names serves one request: the first "a" gets 0 and the second finds none left, which
  // gives -1.
  index = amatTextIndex(0, names, twice);
  EXPECT_EQ(std::vector<int>(index, index + 2), (std::vector<int>{0, -1}));
  free(index);
  // With 1 as first argument an unmatched name is a failure of the whole call: null is returned
  // and the message names it.
  EXPECT_EQ(amatTextIndex(1, names, twice), nullptr);
  EXPECT_EQ(error(), "Name \"a\" in matrix \"twice\" is unknown.\n");

  // Splits the names into two read ones and one new one. The search must find names on both sides
  // of that border and still return positions in the whole list.
  names.nrowRead = 2;
  EXPECT_EQ(amatTextFind("a", names), 0);
  EXPECT_EQ(amatTextFind("c", names), 2);
  EXPECT_EQ(amatTextFind(nullptr, names), -1);
}

TEST(AmatBinary, RecordFunctions)
{
  AmatMatrix* m = amatNew();
  ASSERT_NE(m, nullptr);
  amatDel(m);  // a cleared record frees nothing
  EXPECT_EQ(m->data, nullptr);
  m->name = strdup("r");
  m->type = doubleRowMatrix;
  m->nrow = 2;
  m->ncol = 1;
  // Ten pointers for two rows, as when room is kept for more. Row 1 is null, so releasing must
  // cope with an absent row.
  double** rows = static_cast<double**>(calloc(10, sizeof(double*)));
  rows[0] = static_cast<double*>(malloc(sizeof(double)));  // row 1 absent
  m->data = rows;
  amatDel(m);
  // The record can be used again: its name is gone and its type is back to voidMatrix.
  EXPECT_EQ(m->name, nullptr);
  EXPECT_EQ(m->type, voidMatrix);
  // amatDel releases the contents but not the record, which amatNew allocated.
  free(m);
  EXPECT_STREQ(amatTypeValue[7], "?????");
}

TEST(AmatBinary, EveryTypeRoundTripsInEveryEncoding)
{
  // 2x3 values that every element type holds exactly.
  const double values[2][3] = {{1, -2.5, 3}, {1e6, 0.25, -7}};
  int ints[6];
  float floats[6];
  double doubles[6];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cast cuts off the fraction, so -2.5 is written as -2 and 0.25 as 0; the comparison
      // below applies the same cast. The index i + 2 * j puts the values in column-major order for
      // two rows.
      ints[i + 2 * j] = static_cast<int>(values[i][j]);
      floats[i + 2 * j] = static_cast<float>(values[i][j]);
      doubles[i + 2 * j] = values[i][j];
    }
  float frow0[3] = {1, -2.5f, 3}, frow1[3] = {1e6f, 0.25f, -7};
  double drow0[3] = {1, -2.5, 3}, drow1[3] = {1e6, 0.25, -7};
  float* frows[2] = {frow0, frow1};
  double* drows[2] = {drow0, drow1};
  const char* text[2] = {"first row", "second"};
  // The order matters: the reading loop walks this list again and expects each matrix at the same
  // place in the file.
  const AmatMatrix written[] = {
      matrix("i", 2, 3, integerMatrix, ints),          matrix("f", 2, 3, realMatrix, floats),
      matrix("d", 2, 3, doubleMatrix, doubles),        matrix("c", 2, 0, charMatrix, const_cast<char**>(text)),
      matrix("fr", 2, 3, realRowMatrix, frows),        matrix("dr", 2, 3, doubleRowMatrix, drows),
  };
  // The storage choice matters to the binary format, so the text format is run once and the binary
  // one in both storages.
  const int layouts[3][2] = {{0, binNormal}, {1, binNormal}, {1, binTrans}};  // format, storage
  for (const auto& layout : layouts) {
    std::string file = path("all" + std::to_string(layout[0]) + std::to_string(layout[1]) + ".mat");
    AmatPutFile out;
    ASSERT_EQ(amatPutOpen(file.c_str(), layout[0], layout[1], "Atest", "2", nullptr, &out), 0);
    for (const AmatMatrix& m : written) ASSERT_EQ(amatPutMatrix(&out, m), 0) << m.name << ": " << error();
    amatPutClose(&out);
    AmatGetFile in;
    ASSERT_EQ(amatGetOpen(file.c_str(), "Atest", "2", &in), 0) << error();
    for (const AmatMatrix& w : written) {
      AmatMatrix m;
      amatInit(&m);
      // Asking for the written type brings the row matrices back as rows and the others as one
      // block. No name is preset, so the name check below also proves the order in the file.
      m.type = w.type;
      ASSERT_EQ(amatGetMatrix(&in, &m), 0) << w.name << ": " << error();
      EXPECT_STREQ(m.name, w.name);
      EXPECT_EQ(m.type, w.type) << w.name;
      ASSERT_EQ(m.nrow, 2);
      // Text is compared by row and its column count left out, because it was written with 0 and
      // the width comes from the longest row.
      if (w.type == charMatrix) {
        EXPECT_STREQ(static_cast<char**>(m.data)[0], "first row");
        EXPECT_STREQ(static_cast<char**>(m.data)[1], "second");
      } else {
        ASSERT_EQ(m.ncol, 3);
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 3; ++j)
            EXPECT_EQ(at(m, i, j), w.type == integerMatrix ? static_cast<int>(values[i][j]) : values[i][j])
                << w.name << " (" << i << "," << j << ") layout " << layout[0] << layout[1];
      }
      amatDel(&m);
    }
    amatGetClose(&in);
  }
}
