/* Named-matrix files in the text encoding ("#1") and the binary level-4 MAT
 * encoding: the matrix record, reading (with type conversion, look-ahead and
 * re-reading of a matrix that another writer keeps extending), writing (whole
 * matrices, and one matrix row by row with its header patched after every row
 * so that the file stays readable), and the text tables that hold name lists.
 *
 * Owns the process-wide error text amatError. Files come from users and other
 * programs: every size read from a file is checked against integer limits and
 * against what the file still holds before anything is allocated or read. */
#include "amat.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "kxruntime.h"
#include "kxruntime_text.h"

#ifndef VRX_WINDOWS_BUILD
// With the value 0 the reader also skips a byte-order mark and pushes the first byte back instead
// of reopening the file, and the writer supports the delayed end value of a two-row matrix. A
// Windows build must define it before this point.
#define VRX_WINDOWS_BUILD 0
#endif

extern "C" {
// One buffer shared by all readers and writers of the process: the next error overwrites it, and a
// successful call does not clear it. A caller that wants to keep a message has to copy it before
// calling on.
char amatError[AMAT_ERROR_SIZE] = "No message.";
// Indexed directly by the matrix type in programmingError, so the order of the strings has to
// follow the values of the type constants.
const char* const amatTypeValue[8] = {"voidMatrix",  "integerMatrix", "realMatrix",
                                      "doubleMatrix", "charMatrix",   "realRowMatrix",
                                      "doubleRowMatrix", "?????"};
}

namespace {

// Shared by the messages for binary data, character rows and the opening of a file, so that they
// word a premature end alike.
const char kEofText[] = "End-Of-File reached.";

/* Messages go through the bounded form so that long names can never run past
 * the shared buffer; every text field is also limited in the format itself. */
void setError(const char* format, ...) VRX_PRINTF_LIKE(1, 2);
void setError(const char* format, ...)
{
  // The text is cut at the size of amatError instead of running past it. Arguments must not point
  // into amatError itself, because the buffer is rewritten while they are being read.
  va_list args;
  va_start(args, format);
  vsnprintfC(amatError, sizeof amatError, format, args);
  va_end(args);
}

// A handle without a name writes to standard output, hence the substitute in messages.
const char* label(const char* text) { return text ? text : "stdout"; }
// Lets code compare and print rows that are null; readBinaryChars stores null for a row without
// characters.
const char* orEmpty(const char* text) { return text ? text : ""; }

// Row types hold an array of row pointers in data, the other numeric types one column-major block.
// This test decides how data is indexed, how it is freed and whether it can grow.
bool isRowType(int type) { return type == realRowMatrix || type == doubleRowMatrix; }

/* White space of the "C" locale. */
bool isCSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The copy comes from malloc and belongs to the caller, who releases it with free. Null means out
// of memory, which each caller has to turn into its own error. The text must not be null.
char* copyText(const char* text)
{
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

/* Conversions of file values that saturate instead of leaving the range of
 * the target type (a plain cast of such a value is undefined). */
int toInt32(double x)
{
  // NaN fails every comparison, so it needs its own case and becomes 0. Other values are cut
  // towards zero inside the range and pinned outside it: -2.7 gives -2, 3e9 gives 2147483647.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

float toFloat(double x)
{
  /* Halfway between FLT_MAX and the next power of two rounds to infinity. */
  const double limit = 0x1.ffffffp127;
  // Values just above FLT_MAX that would round down to it give FLT_MAX, larger ones infinity. A
  // NaN fails both range tests and passes through the cast as a NaN.
  if (x > FLT_MAX) return x < limit ? FLT_MAX : HUGE_VALF;
  if (x < -FLT_MAX) return x > -limit ? -FLT_MAX : -HUGE_VALF;
  return static_cast<float>(x);
}

/* Bytes between the current position and the end of a regular file; -1 when
 * the stream is not a regular file and its size is unknown. */
long long remainingBytes(FILE* f)
{
  // The stream position already allows for bytes that stdio has buffered, so the difference to the
  // file size is what can still be read. Callers take -1 as "no limit known" and skip their size
  // check. A position at or behind the end gives 0.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  long long pos = ftello(f);
  if (pos < 0) return -1;
  return st.st_size > pos ? st.st_size - pos : 0;
}

/* ---------------------------------------------------------------- reading */

int storedSize(int storedType)
{
  // Size of a number as it lies in the file. It can differ from elementSize, which is the size
  // delivered: a float file read into doubles has 4 bytes here and 8 there.
  return storedType == integerMatrix || storedType == realMatrix ? 4 : 8;
}

// Releases the name of the last header read and sets the record back to empty, so that a second
// call frees nothing twice. A name handed over to the caller's matrix has been set to null before
// and survives this.
void clearHeader(AmatGetFile* g)
{
  free(g->header.name);
  amatInit(&g->header);
}

/* Skips white space and comment lines. 0: a character follows, 3: end of
 * file, 4: read error (errno kept in *err). */
int skipSpace(FILE* f, int* err)
{
  for (;;) {
    int c = getc(f);
    // A comment runs to its line break, which then counts as white space and lets the loop go on.
    // If the file ends inside the comment, c is EOF and the next test deals with it.
    if (c == '#') {
      do c = getc(f);
      while (c != '\n' && c != EOF);
    }
    if (c == EOF) {
      if (ferror(f)) {
        *err = errno;
        return 4;
      }
      return 3;
    }
    if (!isCSpace(c)) {
      // The character belongs to the next number or declaration, so it goes back for the scanf or
      // fgets call that follows.
      ungetc(c, f);
      return 0;
    }
  }
}

/* Reads the declaration line of a text matrix into g->header. */
int readTextHeader(AmatGetFile* g, const char* preset)
{
  AmatMatrix* h = &g->header;
  int err = 0;
  // Blank lines, comments and the line break left behind the last number of the previous matrix
  // are passed here. End of file at this point gives 3, which amatGetName reports as the regular
  // end of the matrices.
  int code = skipSpace(g->file, &err);
  if (code != 0) {
    setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
             code == 3 ? "End-of-File reached" : strerror(err));
    return code;
  }
  char line[200];
  if (!fgets(line, sizeof line, g->file)) {
    bool eof = !ferror(g->file);
    setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
             eof ? kEofText : strerror(errno));
    return eof ? 3 : 4;
  }
  char format[40];
  // Builds the pattern "%10s %100[^( \t](%d,%d". The widths 10 and 100 must stay one below the
  // sizes of word and name. The line "int A(3,4)" gives the word int, the name A and the numbers 3
  // and 4; the opening bracket has to follow the name at once.
  snprintf(format, sizeof format, "%%%ds %%%d[^( \t](%%d,%%d", 10, 100);
  char word[11] = "";
  char name[101] = "";
  int nrow = 0, ncol = 0;
  int items = sscanfCtext_ssdd(line, format, word, name, &nrow, &ncol);
  // Stays voidMatrix when fewer than four items were scanned as well as for an unknown type word,
  // so that one test below catches both.
  int type = voidMatrix;
  if (items == 4) {
    if (strcmp(word, "int") == 0) type = integerMatrix;
    else if (strcmp(word, "float") == 0) type = realMatrix;
    else if (strcmp(word, "double") == 0) type = doubleMatrix;
    else if (strcmp(word, "char") == 0) type = charMatrix;
  }
  if (type == voidMatrix) {
    setError("Error scanning the following declaration on file \"%.400s\":\n%.400sExpected is: "
             "<type> <name> (<row_dimension>, <column_dimension>)\nwhere <type> is \"integer\", "
             "\"real\", \"double\" or \"char\" and\n<name> is the name of the matrix.\n",
             g->name, line);
    return 4;
  }
  // The next matrix in the file has to be the one asked for; there is no search for it further on.
  // With a preset name h->name stays null, and headerName falls back on the caller's name.
  if (preset) {
    if (strcmp(preset, name) != 0) {
      setError("Error scanning the following declaration on file \"%.400s\":\n%.400sName of "
               "matrix is wrong, should be \"%.400s\".\n",
               g->name, line, preset);
      return 2;
    }
  } else {
    h->name = copyText(name);
    if (!h->name) {
      setError("Error when reading matrix from file \"%.400s\",\nbecause it is not possible to "
               "allocate storage for\nthe matrix name (length = %d)\n:%.400s\n",
               g->name, static_cast<int>(strlen(name) + 1), strerror(errno));
      return 4;
    }
  }
  h->nrow = nrow;
  h->ncol = ncol;
  h->type = type;
  return 0;
}

/* Reads n bytes; 0 ok, 3 end of file, 4 read error. */
int readBytes(FILE* f, void* buffer, size_t n, int* err)
{
  // Reading nothing succeeds even at the end of the file, which empty names and matrices without
  // elements rely on.
  if (n == 0) return 0;
  // A short read counts as end of file unless the stream reports an error, and the buffer then
  // holds an incomplete piece that callers discard.
  size_t got = fread(buffer, 1, n, f);
  if (got == n) return 0;
  if (ferror(f)) {
    *err = errno;
    return 4;
  }
  return 3;
}

int skipBytes(FILE* f, long long n, int* err)
{
  // Reads the bytes and drops them, so it also works on a stream that cannot be repositioned.
  char buffer[512];
  while (n > 0) {
    size_t piece = n > static_cast<long long>(sizeof buffer) ? sizeof buffer : static_cast<size_t>(n);
    int code = readBytes(f, buffer, piece, err);
    if (code) return code;
    n -= static_cast<long long>(piece);
  }
  return 0;
}

/* Reads the 20-byte header and the name of a binary matrix into g->header. */
int readBinaryHeader(AmatGetFile* g, const char* preset)
{
  AmatMatrix* h = &g->header;
  int32_t words[5];
  int err = 0;
  int code = readBytes(g->file, words, sizeof words, &err);
  if (code) {
    setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
             code == 3 ? kEofText : strerror(err));
    return code;
  }
  // The first word packs decimal digits: thousands for the number format, tens for the precision,
  // units for the kind of matrix. Anything of 1000 or more is refused, which also catches files
  // that do not start with such a header.
  int type = words[0];
  if (type / 1000 != 0) {
    setError("Cannot read matrix from file \"%.400s\".\nThe file has incorrect format (note that "
             "binary files must be saved with '-v4' in MATLAB).\n",
             g->name);
    return 4;
  }
  // A negative length counts as an empty name. The length is then compared with the rest of the
  // file before it is used for malloc, so a damaged header cannot ask for a huge block.
  long long namlen = words[4] > 0 ? words[4] : 0;
  long long left = remainingBytes(g->file);
  if (left >= 0 && namlen > left) {
    setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name, kEofText);
    return 4;
  }
  char shortName[102];
  const char* name;
  if (preset) {
    // At most 101 bytes of the name are kept and the rest is skipped, which leaves the stream at
    // the data whatever the length. The text is cut to 100 characters before the comparison, so a
    // longer preset does not match.
    long long keep = namlen < 101 ? namlen : 101;
    code = readBytes(g->file, shortName, static_cast<size_t>(keep), &err);
    if (!code) code = skipBytes(g->file, namlen - keep, &err);
    if (code) {
      setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
               code == 3 ? kEofText : strerror(err));
      return 4;
    }
    shortName[keep] = '\0';
    shortName[100] = '\0';
    if (strcmp(shortName, preset) != 0) {
      setError("Error when reading matrix \"%.400s\" from file \"%.400s\",\nbecause matrix-name = "
               "\"%.400s\" required.\n",
               shortName, g->name, preset);
      return 2;
    }
    name = preset;
  } else {
    // One byte more than the stored length leaves room for the terminator. The name belongs to
    // g->header until getMatrix moves it to the caller or clearHeader frees it.
    h->name = static_cast<char*>(malloc(static_cast<size_t>(namlen) + 1));
    if (!h->name) {
      setError("Error when reading matrix from file \"%.400s\",\nbecause it is not possible to "
               "allocate storage for\nthe matrix name (length = %d)\n:%.400s\n",
               g->name, static_cast<int>(namlen), strerror(errno));
      return 4;
    }
    code = readBytes(g->file, h->name, static_cast<size_t>(namlen), &err);
    h->name[namlen] = '\0';  /* a name without its zero byte still ends here */
    if (code) {
      setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
               code == 3 ? kEofText : strerror(err));
      return 4;
    }
    name = h->name;
  }
  // For example 51 gives precision 5 and kind 1, a character matrix with one byte per character,
  // while 10 gives precision 1 and kind 0, a float matrix. typeWord produces these numbers on
  // writing.
  int precision = (type % 100) / 10;
  int kind = type % 10;
  if (kind == 1) {
    h->type = charMatrix;
    // AmatMatrix has no field for the width of stored characters, so it is kept in the handle
    // until the data are read: 0 for doubles, 5 for bytes. getMatrix refuses other values.
    g->pendingPrecision = precision;
  } else if (kind == 0) {
    if (precision == 0) h->type = doubleMatrix;
    else if (precision == 1) h->type = realMatrix;
    else if (precision == 2) h->type = integerMatrix;
    else {
      setError("Wrong precision flag (= %d) of numeric matrix \"%.400s\" on file \"%.400s\"\nFlag "
               "must be 0 (= 64-bit) or 1 (32-bit).\n",
               precision, name, g->name);
      return 4;
    }
  } else {
    setError("Wrong type flag (= %d) of matrix \"%.400s\" on file \"%.400s\".\nThe type flag must "
             "be 0 (= numeric matrix) or 1 (= character matrix).\n",
             kind, name, g->name);
    return 4;
  }
  // A transposed file holds the column count before the row count, the mirror image of what
  // writeBinaryHeader stores. From here on nrow and ncol have their ordinary meaning for both
  // layouts.
  if (g->binTrans) {
    h->nrow = words[2];
    h->ncol = words[1];
  } else {
    h->nrow = words[1];
    h->ncol = words[2];
  }
  return 0;
}

int readHeader(AmatGetFile* g, const char* preset)
{
  // Frees a header left from an earlier call first; otherwise its name would leak, or would be
  // taken for the name of the new matrix in messages.
  clearHeader(g);
  return g->format == 0 ? readTextHeader(g, preset) : readBinaryHeader(g, preset);
}

const char* headerName(const AmatGetFile* g, const AmatMatrix* m)
{
  return g->header.name ? g->header.name : orEmpty(m->name);
}

/* Dimensions read from a file are refused when negative, whatever the path. */
int checkDimensions(const AmatGetFile* g, const AmatMatrix* m)
{
  const AmatMatrix* h = &g->header;
  if (h->nrow < 0) {
    setError("Wrong row dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension must be "
             ">= 0.\n",
             h->nrow, headerName(g, m), g->name);
    return 4;
  }
  if (h->ncol < 0) {
    setError("Wrong column dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension "
             "must be >= 0.\n",
             h->ncol, headerName(g, m), g->name);
    return 4;
  }
  return 0;
}

/* Checks the stored header against the caller's presets: 0 fits, 1 empty
 * matrix (sizes not checked), 2 not the matrix asked for, 4 bad header.
 * With the caller's own storage the sizes are checked for an empty matrix
 * too, since its rows are still stored there. */
int amatGetCHeader(const AmatGetFile* g, const AmatMatrix* m, bool callerStorage)
{
  const AmatMatrix* h = &g->header;
  const char* name = headerName(g, m);
  if (m->type == charMatrix) {
    if (h->type != charMatrix) {
      const char* stored = h->type == integerMatrix ? "integer" : h->type == realMatrix ? "real"
                                                                                        : "double";
      setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix "
               "should be of type \"char\" and not of type \"%.400s\".\n",
               name, h->nrow, h->ncol, g->name, stored);
      return 2;
    }
  } else if (m->type > voidMatrix && m->type <= doubleRowMatrix && h->type == charMatrix) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix "
             "should be of type \"integer\", \"real\" or \"double\"\nand not of type \"%.400s\".\n",
             name, h->nrow, h->ncol, g->name, "char");
    return 2;
  }
  int code = checkDimensions(g, m);
  if (code) return code;
  // Multiplied in 64 bits, since two valid int dimensions can exceed the int range.
  bool empty = static_cast<long long>(h->nrow) * h->ncol == 0;
  if (empty && !callerStorage) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause number of "
             "matrix elements is zero.\n",
             name, h->nrow, h->ncol, g->name);
    return 1;
  }
  const char* what = nullptr;
  int value = 0;
  // A positive preset demands this exact size, a negative one sets an upper limit and zero leaves
  // the size open. A preset of -5 rows accepts a matrix of 5 rows and refuses one of 6.
  if (m->nrow > 0 && h->nrow != m->nrow) what = "row dimension = %d required.", value = m->nrow;
  else if (m->ncol > 0 && h->ncol != m->ncol) what = "column dimension = %d required.", value = m->ncol;
  else if (m->nrow < 0 && h->nrow > -static_cast<long long>(m->nrow))
    what = "row dimension <= %d required.", value = -m->nrow;
  else if (m->ncol < 0 && h->ncol > -static_cast<long long>(m->ncol))
    what = "column dimension <= %d required.", value = -m->ncol;
  if (what) {
    char tail[80];
    snprintf(tail, sizeof tail, what, value);
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause %s\n", name,
             h->nrow, h->ncol, g->name, tail);
    return 2;
  }
  if (empty) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause number of "
             "matrix elements is zero.\n",
             name, h->nrow, h->ncol, g->name);
    return 1;
  }
  return 0;
}

/* The type delivered for the type asked for and the type stored; -1 for an
 * unknown request. */
int deliveredType(int asked, int stored, int precision)
{
  switch (asked) {
    case voidMatrix:
      // Without a requested type the stored one is kept. Precision 2 turns both floating-point
      // types into float and precision 3 into double; integers and characters are not affected.
      if (stored == realMatrix || stored == doubleMatrix) {
        if (precision == 2) return realMatrix;
        if (precision == 3) return doubleMatrix;
      }
      return stored;
    case integerMatrix:
    case realMatrix:
    case charMatrix:
    case realRowMatrix:
      return asked;
    /* Floats asked for as doubles stay floats unless precision 3 asks for
     * doubles whatever the file stores. */
    case doubleMatrix:
      // A request for doubles can therefore come back as floats. Callers have to look at the type
      // in their matrix after the read before they index the data.
      return stored == realMatrix && precision != 3 ? realMatrix : doubleMatrix;
    case doubleRowMatrix:
      return stored == realMatrix && precision != 3 ? realRowMatrix : doubleRowMatrix;
    default:
      return -1;
  }
}

int elementSize(int type)
{
  // Size of a delivered number in memory. Only numeric types are meaningful here; character rows
  // are allocated one by one with the length of their text.
  return type == doubleMatrix || type == doubleRowMatrix ? 8 : 4;
}

/* Where the values of one read go: a column-major block or row pointers. */
struct Target {
  // Row and column are 0-based. In a block, element (i, j) lies at i + j * nrow: with 3 rows,
  // element (1, 2) is at position 7. In a row matrix it is at rows[i][j]. The storage must already
  // be large enough, since nothing is checked here.
  int type;
  long long nrow, ncol;
  void* data;

  void put(long long i, long long j, double v) const
  {
    // Doubles are fitted to the destination type by toInt32 and toFloat. The default case stands
    // for doubleRowMatrix; charMatrix does not come here, because readData sends it another way.
    switch (type) {
      case integerMatrix: static_cast<int*>(data)[i + j * nrow] = toInt32(v); break;
      case realMatrix: static_cast<float*>(data)[i + j * nrow] = toFloat(v); break;
      case doubleMatrix: static_cast<double*>(data)[i + j * nrow] = v; break;
      case realRowMatrix: static_cast<float**>(data)[i][j] = toFloat(v); break;
      default: static_cast<double**>(data)[i][j] = v; break;
    }
  }
  void putInt(long long i, long long j, int32_t v) const
  {
    // An integer that stays an integer is stored as it is. All 32-bit integers are exact in a
    // double, so the detour through put loses nothing for a double destination.
    if (type == integerMatrix) static_cast<int*>(data)[i + j * nrow] = v;
    else put(i, j, static_cast<double>(v));
  }
  void putFloat(long long i, long long j, float v) const
  {
    // A float destination gets the value unchanged; the other types go through put and its
    // conversions.
    if (type == realMatrix) static_cast<float*>(data)[i + j * nrow] = v;
    else if (type == realRowMatrix) static_cast<float**>(data)[i][j] = v;
    else put(i, j, static_cast<double>(v));
  }
};

void numericReadError(const AmatGetFile* g, const char* name, const AmatMatrix* h)
{
  setError("Error when reading numeric data of matrix \"%.400s(%d,%d)\" from file\n\"%.400s\"\n",
           name, h->nrow, h->ncol, g->name);
}

int readTextNumbers(AmatGetFile* g, const char* name, const Target& t, long long firstRow)
{
  const AmatMatrix* h = &g->header;
  // Text holds the numbers row by row, whatever the layout in memory, so the column index runs
  // fastest. The next number in the stream goes to row firstRow. Line breaks between numbers have
  // no meaning, and comments may stand anywhere between them.
  for (long long i = firstRow; i < t.nrow; ++i) {
    for (long long j = 0; j < t.ncol; ++j) {
      int err = 0;
      int code = skipSpace(g->file, &err);
      if (code) {
        setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", g->name,
                 code == 3 ? "End-of-File reached" : strerror(err));
        return 4;
      }
      int items;
      // For a float block the number is scanned directly as a float, so the decimal text is
      // rounded once. The remaining types are scanned as double and converted by put.
      if (t.type == realMatrix) {
        float x = 0;
        items = fscanfCg(g->file, &x);
        if (items == 1) static_cast<float*>(t.data)[i + j * t.nrow] = x;
      } else {
        double x = 0;
        items = fscanfClf(g->file, &x);
        if (items == 1) t.put(i, j, x);
      }
      if (items != 1) {
        numericReadError(g, name, h);
        // The message is the same in both cases, but the code tells a file that ended early (3)
        // from text that is not a number (4).
        return feof(g->file) ? 3 : 4;
      }
    }
  }
  return 0;
}

int readBinaryNumbers(AmatGetFile* g, const char* name, const Target& t, long long firstRow,
                      int trans)
{
  const AmatMatrix* h = &g->header;
  const int stored = h->type;
  const int size = storedSize(stored);
  int err = 0;
  /* A block stored as delivered: one read. A double row stored transposed:
   * one read per row. */
  if (!trans && !isRowType(t.type) && stored == t.type) {
    // The product is bounded because checkFileHolds has already refused more than INT_MAX
    // elements.
    if (readBytes(g->file, t.data, static_cast<size_t>(t.nrow * t.ncol) * size, &err)) {
      numericReadError(g, name, h);
      return 4;
    }
    return 0;
  }
  // Here the stored order equals the order in memory within a row and the types agree, so the
  // bytes of a row go straight to their place. Rows before firstRow are left untouched.
  if (trans && isRowType(t.type) && stored == (t.type == realRowMatrix ? realMatrix : doubleMatrix)) {
    for (long long i = firstRow; i < t.nrow; ++i) {
      if (readBytes(g->file, static_cast<char**>(t.data)[i], static_cast<size_t>(t.ncol) * size,
                    &err)) {
        numericReadError(g, name, h);
        return 4;
      }
    }
    return 0;
  }
  // With transposed storage rows lie one behind the other, so a read can begin at firstRow. In
  // column order each column holds values of all rows, so the whole matrix is read from row 0.
  long long rows = trans && isRowType(t.type) ? t.nrow - firstRow : t.nrow;
  long long first = trans && isRowType(t.type) ? firstRow : 0;
  long long total = rows * t.ncol;
  union {
    double d[64];
    float f[64];
    int32_t i[64];
  } chunk;
  // Elements are converted in pieces of up to 64, so the extra memory does not grow with the
  // matrix. With total = 0 the loop body, and its divisions by the dimensions, are not reached.
  for (long long k = 0; k < total;) {
    long long piece = total - k < 64 ? total - k : 64;
    if (readBytes(g->file, &chunk, static_cast<size_t>(piece) * size, &err)) {
      numericReadError(g, name, h);
      return 4;
    }
    for (long long q = 0; q < piece; ++q, ++k) {
      long long i, j;
      // k counts the elements in file order. With 2 rows and 3 columns, k = 1 is element (0, 1) in
      // a transposed file and (1, 0) in a normal one.
      if (trans) {
        i = first + k / t.ncol;
        j = k % t.ncol;
      } else {
        i = k % t.nrow;
        j = k / t.nrow;
      }
      if (stored == integerMatrix) t.putInt(i, j, chunk.i[q]);
      else if (stored == realMatrix) t.putFloat(i, j, chunk.f[q]);
      else t.put(i, j, chunk.d[q]);
    }
  }
  return 0;
}

void freeRows(char** rows, long long n)
{
  // Frees the rows but not the array of pointers, and leaves the pointers as they are. The caller
  // frees the array or sets the entries to null.
  if (!rows) return;
  for (long long i = 0; i < n; ++i) free(rows[i]);
}

/* Reads the rows of a text char matrix into rows[0..nrow-1]; *longest
 * receives the longest decoded row. */
int readTextChars(AmatGetFile* g, const char* name, char** rows, long long nrow, long long ncol,
                  int* longest)
{
  const AmatMatrix* h = &g->header;
  // An escaped character takes two places in the file, so a row of 4 declared columns may need 8
  // characters and its line break, 9 in all. The limit is lowered to what the file still holds, so
  // that a large declared width does not cost memory.
  long long limit = 2 * ncol + 1; /* characters of a line, its break included */
  long long left = remainingBytes(g->file);
  if (left >= 0 && limit > left + 1) limit = left + 1;
  char* line = static_cast<char*>(malloc(static_cast<size_t>(limit) + 1));
  if (!line) {
    setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it is "
             "not possible to allocate storage for\n%d characters.\n",
             name, h->nrow, h->ncol, g->name, static_cast<int>(limit + 1));
    return 4;
  }
  *longest = 0;
  for (long long i = 0; i < nrow; ++i) {
    long long n = 0;
    int c = EOF;
    bool ended = false;
    while (n < limit) {
      c = getc(g->file);
      if (c == EOF) break;
      line[n++] = static_cast<char>(c);
      if (c == '\n') {
        ended = true;
        break;
      }
    }
    // Nothing at all could be read for this row, so the file has fewer rows than declared. A last
    // line that lacks only its line break has n > 0 and is accepted.
    if (n == 0 && c == EOF) {
      int err = errno;
      setError("Error reading data of text matrix \"%.40s(%d,%d)\" from file \"%.400s\":\n%.400s\n",
               name, h->nrow, h->ncol, g->name, ferror(g->file) ? strerror(err) : kEofText);
      freeRows(rows, i);
      for (long long k = 0; k < i; ++k) rows[k] = nullptr;
      free(line);
      return 4;
    }
    // Without this the rest of an overlong line would be taken for the next row, and all later
    // rows would be shifted.
    if (!ended && c != EOF) { /* the rest of a longer line is skipped */
      do c = getc(g->file);
      while (c != '\n' && c != EOF);
    }
    if (ended) --n;
    /* decode the escapes of backslash and line break */
    long long out = 0;
    for (long long k = 0; k < n; ++k) {
      if (line[k] == '\\' && k + 1 < n && (line[k + 1] == 'n' || line[k + 1] == '\\')) {
        line[out++] = line[k + 1] == 'n' ? '\n' : '\\';
        ++k;
      } else {
        line[out++] = line[k];
      }
    }
    line[out] = '\0';
    rows[i] = copyText(line);
    if (!rows[i]) {
      setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it is "
               "not possible to allocate storage for\n%d characters.\n",
               name, h->nrow, h->ncol, g->name, static_cast<int>(out + 1));
      freeRows(rows, i);
      for (long long k = 0; k < i; ++k) rows[k] = nullptr;
      free(line);
      return 4;
    }
    int len = static_cast<int>(strlen(rows[i]));
    if (len > *longest) *longest = len;
  }
  free(line);
  return 0;
}

int readBinaryChars(AmatGetFile* g, const char* name, char** rows, long long nrow, long long ncol,
                    int trans, int precision, int trimBlanks, int* longest)
{
  const AmatMatrix* h = &g->header;
  if (precision != 0 && precision != 5) {
    setError("Wrong precision flag (= %d) of character matrix \"%.400s(%d,%d)\"\non file "
             "\"%.400s\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n",
             precision, name, h->nrow, h->ncol, g->name);
    return 4;
  }
  const int size = precision == 5 ? 1 : 8;
  // Transposed files are read one row at a time. In column order the characters of a row are
  // spread over the whole matrix, so all of it has to be in memory before the first row can be
  // collected.
  long long count = trans ? ncol : nrow * ncol; /* characters held at once */
  char* text = static_cast<char*>(malloc(static_cast<size_t>(count) + 1));
  // Files with precision 0 store each character as a double. These values need a buffer of their
  // own and are narrowed into text after reading. The extra 8 bytes keep the request above zero
  // for an empty matrix.
  double* wide = size == 8 ? static_cast<double*>(malloc(static_cast<size_t>(count) * 8 + 8)) : nullptr;
  if (!text || (size == 8 && !wide)) {
    free(text);
    free(wide);
    setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it is "
             "not possible to allocate storage for\n%d characters.\n",
             name, h->nrow, h->ncol, g->name, static_cast<int>(count + 1));
    return 4;
  }
  int code = 0;
  *longest = 0;
  char* row = nullptr;
  for (long long i = 0; i < nrow && code == 0; ++i) {
    // In column order the read happens for the first row alone and the later rows use the same
    // buffer. The row buffer is also allocated once and used again.
    if (trans || i == 0) { /* one row, or (normal storage) the whole matrix */
      int err = 0;
      int rc = size == 1 ? readBytes(g->file, text, static_cast<size_t>(count), &err)
                         : readBytes(g->file, wide, static_cast<size_t>(count) * 8, &err);
      if (rc) {
        setError("Error reading data of text matrix \"%.40s(%d,%d)\" from file \"%.400s\":\n%.400s\n",
                 name, h->nrow, h->ncol, g->name, rc == 3 ? kEofText : strerror(err));
        code = 4;
        break;
      }
      if (size == 8)
        for (long long k = 0; k < count; ++k) text[k] = static_cast<char>(toInt32(wide[k]));
      if (!row) row = static_cast<char*>(malloc(static_cast<size_t>(ncol) + 1));
      if (!row) {
        setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it "
                 "is not possible to allocate storage for\n%d characters.\n",
                 name, h->nrow, h->ncol, g->name, static_cast<int>(ncol + 1));
        code = 4;
        break;
      }
    }
    for (long long j = 0; j < ncol; ++j) row[j] = trans ? text[j] : text[i + j * nrow];
    long long len = ncol;
    // Rows are padded to a common width in the file. Trimming removes trailing white space,
    // otherwise trailing zero bytes alone are removed. Blanks inside or at the front of a row
    // stay.
    if (trimBlanks)
      while (len > 0 && isspaceC(static_cast<unsigned char>(row[len - 1]))) --len;
    else
      while (len > 0 && row[len - 1] == '\0') --len;
    row[len] = '\0';
    // A row that is empty after trimming is stored as a null pointer, unlike in readTextChars,
    // where it becomes an empty string. Users of the rows must accept both.
    rows[i] = nullptr;
    if (len > 0) {
      rows[i] = copyText(row);
      if (!rows[i]) {
        setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it "
                 "is not possible to allocate storage for\n%d characters.\n",
                 name, h->nrow, h->ncol, g->name, static_cast<int>(len + 1));
        code = 4;
        break;
      }
      // Measured on the copy, since a zero byte inside the row ends the text earlier than len
      // says.
      int n = static_cast<int>(strlen(rows[i]));
      if (n > *longest) *longest = n;
    }
  }
  // Entries that were not reached are released too, so the array has to contain null or heap
  // pointers on entry. getMatrix provides this with calloc, forgetRead by setting the entries to
  // null.
  if (code) {
    for (long long k = 0; k < nrow; ++k) {
      free(rows[k]);
      rows[k] = nullptr;
    }
  }
  free(row);
  free(text);
  free(wide);
  return code;
}

/* Refuses a matrix whose dimensions the rest of the file cannot hold, before
 * anything is allocated for it. rows: rows still to be read. */
int checkFileHolds(AmatGetFile* g, const char* name, int type, long long rows, long long ncol)
{
  const AmatMatrix* h = &g->header;
  // Both factors come from ints, so the product fits into 64 bits. Later code may cast it to
  // size_t or int because everything above INT_MAX ends here.
  long long count = rows * ncol;
  if (count > INT_MAX || rows > INT_MAX) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause the number "
             "of matrix elements is too large.\n",
             name, h->nrow, h->ncol, g->name);
    return 4;
  }
  long long left = remainingBytes(g->file);
  // For a pipe or another stream without a known size, the only limit is the element count tested
  // above.
  if (left < 0) return 0;
  long long need;
  if (g->format == 0) {
    /* every number or char row takes at least one character */
    need = type == charMatrix ? rows : count;
  } else if (type == charMatrix) {
    // Calculated from the stored width and not from the delivered type: 100 x 3 stored doubles
    // need 2400 bytes, 300 characters in byte form need 300.
    need = count * (g->pendingPrecision == 5 ? 1 : 8);
    /* one row pointer per row: rows without characters must still be few */
    if (ncol == 0 && rows > left) need = rows;
  } else {
    need = count * storedSize(h->type);
    // A matrix without columns needs no data bytes, yet a pointer is allocated for each of its
    // rows. Comparing the row count with the rest of the file stops a header that claims a huge
    // number of empty rows.
    if (ncol == 0 && rows > left) need = rows;
  }
  if (need > left) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause the file "
             "holds less data than the matrix dimensions require.\n",
             name, h->nrow, h->ncol, g->name);
    return 4;
  }
  return 0;
}

void outOfMemoryNumeric(const AmatGetFile* g, const char* name, long long count)
{
  const AmatMatrix* h = &g->header;
  setError("Error when reading numeric matrix \"%.400s(%d,%d)\" from file\n\"%.400s\", since it is "
           "not possible to allocate storage for\n%d numeric elements.\n",
           name, h->nrow, h->ncol, g->name, static_cast<int>(count));
}

/* Allocates rows first..last-1 of a row matrix; frees them again on failure. */
bool allocateRows(void** rows, long long first, long long last, long long ncol, int type)
{
  // With zero columns room for one element is requested, because malloc may return null for zero
  // bytes and that would look like a lack of memory.
  size_t bytes = static_cast<size_t>(ncol > 0 ? ncol : 1) * elementSize(type);
  for (long long i = first; i < last; ++i) {
    rows[i] = malloc(bytes);
    if (!rows[i]) {
      // Rows before first belong to an earlier read and are left alone; just the ones obtained in
      // this call are given back.
      for (long long k = first; k < i; ++k) {
        free(rows[k]);
        rows[k] = nullptr;
      }
      return false;
    }
  }
  return true;
}

/* Reads the data of the current header into t. */
int readData(AmatGetFile* g, const char* name, const Target& t, long long firstRow, int trimBlanks,
             int* longest)
{
  bool trans = g->binTrans != 0;
  if (t.type == charMatrix) {
    char** rows = static_cast<char**>(t.data);
    return g->format == 0
               ? readTextChars(g, name, rows, t.nrow, t.ncol, longest)
               : readBinaryChars(g, name, rows, t.nrow, t.ncol, trans, g->pendingPrecision,
                                 trimBlanks, longest);
  }
  // A block is filled from its start. Only row matrices can be continued at a later row.
  long long first = isRowType(t.type) ? firstRow : 0;
  return g->format == 0 ? readTextNumbers(g, name, t, first)
                        : readBinaryNumbers(g, name, t, first, trans);
}

void programmingError(const AmatGetFile* g, const AmatMatrix* m)
{
  const AmatMatrix* h = &g->header;
  // The bound of 6 keeps the index inside the valid names of amatTypeValue for whatever number the
  // caller put into the type.
  const char* type = m->type >= 0 && m->type <= 6 ? amatTypeValue[m->type] : "unknown";
  setError("Programming error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\".\nFunction "
           "amatGetMatrix is called with storage supplied for the\nmatrix data (matrix.data != NULL), "
           "but row dimension, column dimension\nand matrix type are not all predefined\n(matrix.nrow "
           "= %d, matrix.ncol = %d, matrix.type = %.400s)\n",
           headerName(g, m), h->nrow, h->ncol, g->name, m->nrow, m->ncol, type);
}

/* A caller's storage is only safe when the presets bound what is read. Row
 * matrices must state their exact size and hold all their rows. */
bool presetsBoundStorage(const AmatMatrix* m)
{
  // Without a type the size of an element is unknown. A row count of 0 would put no limit on the
  // rows, and a column count of 0 none on the numbers. Character matrices may leave the columns
  // open, since their rows are allocated while reading.
  if (m->type <= voidMatrix || m->type > doubleRowMatrix) return false;
  if (m->nrow == 0) return false;
  if (m->type != charMatrix && m->ncol == 0) return false;
  if (isRowType(m->type)) {
    if (m->nrow < 0 || m->ncol < 0 || m->nrowMax < m->nrow) return false;
    void** rows = static_cast<void**>(m->data);
    for (int i = 0; i < m->nrow; ++i)
      if (!rows[i]) return false;
  }
  return true;
}

/* Forgets the read of a matrix that a file stores once more, so that the
 * later one is read in its place exactly as the first was: the storage this
 * reader allocated, and the rows it wrote into a caller's storage, are
 * released, and the record gets back what it asked for. */
void forgetRead(AmatMatrix* m, const AmatMatrix& asked)
{
  const bool rows = m->type == charMatrix || isRowType(m->type);
  // asked is the record as it was before the first read. If it had no storage, the present data
  // came from this reader and go completely. If it had, the array stays with the caller and just
  // the texts of a character matrix are released.
  if (!asked.data) {
    if (m->data && rows) freeRows(static_cast<char**>(m->data), m->nrow);
    free(m->data);
  } else if (m->type == charMatrix) {
    char** text = static_cast<char**>(m->data);
    freeRows(text, m->nrow);
    for (int i = 0; i < m->nrow; ++i) text[i] = nullptr;
  }
  *m = asked;
}

/* Re-reads a row matrix that a writer keeps extending: only the new rows. */
int readGrowingRows(AmatGetFile* g, AmatMatrix* m, int type, fpos_t* position)
{
  const AmatMatrix* h = &g->header;
  const char* name = orEmpty(m->name);
  // The file must have the same number of columns and at least the rows already known, otherwise
  // it is not a continuation of the same matrix. nrowRead has to lie inside the existing rows,
  // because it becomes the index of the first row to fill.
  if (h->ncol != m->ncol || h->nrow < m->nrow || m->nrowRead > m->nrow || m->nrowRead < 0) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause its "
             "dimensions do not continue those read before (%d rows, %d columns).\n",
             name, h->nrow, h->ncol, g->name, m->nrow, m->ncol);
    return 4;
  }
  // The header at the start of the matrix has just been read again for the new row count. The
  // stream now goes to the caller's saved position, which must be the beginning of row nrowRead.
  if (fsetpos(g->file, position) != 0) {
    outOfMemoryNumeric(g, name, h->nrow);
    return 4;
  }
  int code = checkFileHolds(g, name, type, h->nrow - static_cast<long long>(m->nrowRead), h->ncol);
  if (code) return code;
  void** rows = static_cast<void**>(m->data);
  if (h->nrow > m->nrowMax) {
    // Doubling keeps the number of reallocations low while a file grows. With room for 10 rows, a
    // header with 12 rows leads to 20 and one with 25 rows to 25.
    long long grown = 2LL * m->nrowMax;
    if (grown < h->nrow) grown = h->nrow;
    if (grown > INT_MAX) grown = INT_MAX;
    void** more = static_cast<void**>(realloc(rows, static_cast<size_t>(grown) * sizeof(void*)));
    if (!more) {
      outOfMemoryNumeric(g, name, h->nrow);
      return 4;
    }
    for (long long i = m->nrowMax; i < grown; ++i) more[i] = nullptr;
    rows = more;
    // Stored at once, because realloc has released the old array. Should a later step fail, the
    // matrix still owns a valid array with its old row count.
    m->data = more;
    m->nrowMax = static_cast<int>(grown);
  }
  // Rows below m->nrow already have storage, so memory is needed just for the added ones.
  if (!allocateRows(rows, m->nrow, h->nrow, h->ncol, type)) {
    outOfMemoryNumeric(g, name, h->nrow);
    return 4;
  }
  Target t{type, h->nrow, h->ncol, rows};
  int longest = 0;
  code = readData(g, name, t, m->nrowRead, 1, &longest);
  if (code) {
    // The added rows are given back so that the matrix describes the state before the call, and a
    // later attempt can start from there.
    for (long long i = m->nrow; i < h->nrow; ++i) {
      free(rows[i]);
      rows[i] = nullptr;
    }
    return code;
  }
  m->nrow = h->nrow;
  m->nrowRead = h->nrow;
  return 0;
}

int getMatrix(AmatGetFile* g, AmatMatrix* m, int precision, fpos_t* position, int trimBlanks)
{
  AmatMatrix* h = &g->header;
  int code;
  /* Re-reading a file that another writer extends: buffered bytes may be
   * stale, so they are dropped (the stream position is kept). */
  if (position) fflush(g->file);
  // amatGetName has already consumed the header of this matrix, so the stream stands at its data.
  // In this case the name is not compared with m->name again; the caller has seen it.
  if (g->headerPending) {
    g->headerPending = 0;
  } else {
    code = readHeader(g, m->name);
    if (code) return code;
  }
  const char* name = headerName(g, m);
  // Needed before the branch for growing rows, which uses the header sizes and does not pass
  // through amatGetCHeader.
  code = checkDimensions(g, m);
  if (code) return code;
  int type = deliveredType(m->type, h->type, precision);
  if (type < 0) {
    setError("Error should never occur when reading matrix \"%.400s(%d,%d)\"\nfrom file \"%.400s\" "
             "(matrix->type = %d)\n",
             name, h->nrow, h->ncol, g->name, m->type);
    return 4;
  }
  // Continues an earlier read if the caller gives a position, the matrix already has rows and the
  // delivered type is unchanged. Otherwise the matrix is read from its start by the code below.
  if (position && m->data && isRowType(type) && type == m->type)
    return readGrowingRows(g, m, type, position);

  // Storage allocated here is freed here on failure; storage of the caller must be bounded by the
  // presets and stays with the caller.
  bool own = m->data == nullptr;
  if (!own && !presetsBoundStorage(m)) {
    programmingError(g, m);
    return 4;
  }
  code = amatGetCHeader(g, m, !own);
  // Code 1 does not end the read: an empty matrix is delivered with its dimensions and the result
  // 0, although amatError holds a note about it.
  if (code == 2 || code == 4) return code;
  long long nrow = h->nrow, ncol = h->ncol;
  long long firstRow = isRowType(type) && !own ? m->nrowRead : 0;
  // An unusable start row means reading from the beginning.
  if (firstRow < 0 || firstRow > nrow) firstRow = 0;
  if (g->format == 1 && type == charMatrix && g->pendingPrecision != 0 && g->pendingPrecision != 5) {
    setError("Wrong precision flag (= %d) of character matrix \"%.400s(%d,%d)\"\non file "
             "\"%.400s\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n",
             g->pendingPrecision, name, h->nrow, h->ncol, g->name);
    return 4;
  }
  code = checkFileHolds(g, name, type, nrow - firstRow, ncol);
  if (code) return code;

  void* data = m->data;
  int nrowMax = m->nrowMax;
  if (own) {
    long long count = nrow * ncol;
    if (type == charMatrix) {
      // Zeroed pointers matter, because the error path of readBinaryChars frees entries that may
      // not have been filled yet.
      data = calloc(static_cast<size_t>(nrow > 0 ? nrow : 1), sizeof(char*));
    } else if (isRowType(type)) {
      // Room for at least 10 row pointers is reserved and nrowMax records it, so that the first
      // additions by readGrowingRows need no reallocation.
      nrowMax = static_cast<int>(nrow > 10 ? nrow : 10);
      data = calloc(static_cast<size_t>(nrowMax), sizeof(void*));
      if (data && !allocateRows(static_cast<void**>(data), 0, nrow, ncol, type)) {
        free(data);
        data = nullptr;
      }
    } else {
      data = malloc(static_cast<size_t>(count > 0 ? count : 1) * elementSize(type));
    }
    if (!data) {
      outOfMemoryNumeric(g, name, (nrow > 1 ? nrow : 1) * ncol);
      return 4;
    }
  }
  Target t{type, nrow, ncol, data};
  int longest = 0;
  code = readData(g, name, t, firstRow, trimBlanks, &longest);
  if (code) {
    if (own) {
      // The character readers have already released their rows when they fail, so 0 rows are freed
      // for that type and all of them for a row matrix.
      if (type == charMatrix || isRowType(type)) freeRows(static_cast<char**>(data), isRowType(type) ? nrow : 0);
      free(data);
    }
    return code;
  }
  // The name moves from the header to the matrix; setting the header's pointer to null prevents
  // clearHeader from freeing it. From here on it belongs to the caller, and amatDel releases it.
  if (!m->name) {
    m->name = h->name;
    h->name = nullptr;
  }
  m->nrow = h->nrow;
  // For characters the column count becomes the length of the longest text delivered, which can be
  // smaller than the declared width. The matrix fields are set after all reading has succeeded, so
  // a failed first read leaves the caller's record as it was.
  m->ncol = type == charMatrix ? longest : h->ncol;
  m->type = type;
  m->data = data;
  if (isRowType(type)) {
    m->nrowMax = nrowMax;
    // The count of rows read is kept for text and transposed files, where new rows are appended
    // behind the old ones. In column order an added row would change the place of nearly every
    // element.
    if (g->format == 0 || g->binTrans) m->nrowRead = h->nrow;
  }
  return 0;
}

}  // namespace

/* ------------------------------------------------------------ the record */

extern "C" {

AmatMatrix* amatNew(void)
{
  // The record itself comes from malloc. amatDel releases what it contains but not the record,
  // which the caller has to free afterwards.
  AmatMatrix* m = static_cast<AmatMatrix*>(malloc(sizeof(AmatMatrix)));
  if (!m) {
    setError("Not possible to allocate storage for a matrix.\n");
    return nullptr;
  }
  amatInit(m);
  return m;
}

void amatInit(AmatMatrix* m)
{
  // Does not free anything: calling it on a filled matrix loses the name and the data. Use amatDel
  // for that.
  if (!m) return;
  m->name = nullptr;
  m->nrow = 0;
  m->ncol = 0;
  m->type = voidMatrix;
  m->data = nullptr;
  m->nrowMax = 0;
  m->nrowRead = 0;
}

void amatInitValue(char* name, int nrow, int ncol, int type, void* data, AmatMatrix* m)
{
  if (!m) return;
  // The pointers are taken over without copying. A matrix set up with a literal name or with
  // borrowed data must not be passed to amatDel, which would free both.
  m->name = name;
  m->nrow = nrow;
  m->ncol = ncol;
  m->type = type;
  m->data = data;
  m->nrowMax = 0;
  m->nrowRead = 0;
}

void amatDel(AmatMatrix* m)
{
  if (!m) return;
  // Name, rows and data all have to come from malloc. The final amatInit clears the pointers, so a
  // second call on the same record does no harm.
  free(m->name);
  if (m->data && (m->type == charMatrix || isRowType(m->type))) freeRows(static_cast<char**>(m->data), m->nrow);
  free(m->data);
  amatInit(m);
}

const char* amatErrorFunction(void) { return amatError; }

void amatUnexpectedNull(void) { setError("Unexpected null-pointer"); }

/* ---------------------------------------------------------------- reading */

int amatGetOpen(const char* fileName, const char* className, const char* version, AmatGetFile* file)
{
  if (!file) {
    amatUnexpectedNull();
    return 4;
  }
  // file->file stays null until the format has been recognised and the name copied. amatGetClose
  // ignores a handle in that state, so closing after an early failure does nothing.
  memset(file, 0, sizeof *file);
  amatInit(&file->classMatrix);
  amatInit(&file->header);
  if (!fileName) {
    amatUnexpectedNull();
    return 4;
  }
  /* Binary mode throughout: the reader keeps file positions (fgetpos), and
   * both forms must read and write the same bytes on every platform. */
  FILE* f = fopen(fileName, "rb" VRX_FOPEN_OWN);
  if (!f) {
    setError("Not possible to open file \"%.400s\": %.400s\n", fileName, strerror(errno));
    return 5;
  }
  int c = getc(f);
#if !VRX_WINDOWS_BUILD
  // The three bytes EF BB BF are a UTF-8 byte-order mark and are passed over. If they do not all
  // match, up to three bytes have been consumed, more than ungetc guarantees to take back, so the
  // file is opened again.
  if (c == 0xEF) {
    int c2 = getc(f);
    int c3 = c2 == 0xBB ? getc(f) : EOF;
    if (c2 == 0xBB && c3 == 0xBF) {
      c = getc(f);
    } else { /* not a byte-order mark: start again at the first byte */
      fclose(f);
      f = fopen(fileName, "rb" VRX_FOPEN_OWN);
      if (!f) {
        setError("Not possible to open file \"%.400s\": %.400s\n", fileName, strerror(errno));
        return 5;
      }
      c = getc(f);
    }
  }
#endif
  if (c == EOF) {
    int err = errno;
    setError("Error reading first character from file \"%.400s\":\n%.400s\n", fileName,
             ferror(f) ? strerror(err) : kEofText);
    fclose(f);
    return 5;
  }
  // A leading # selects the text format, and the digit after it has to be the version 1. Anything
  // else is taken as the start of a binary header.
  if (c == '#') {
    int v = getc(f);
    if (v == EOF) {
      bool eof = !ferror(f);
      setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", fileName,
               eof ? kEofText : strerror(errno));
      fclose(f);
      return eof ? 4 : 5;
    }
    if (v != '1') {
      setError("Error reading format and version information in first line of \nfile \"%.400s\": "
               "\"#%.400s\" expected, but \"#%c\" found.\n",
               fileName, "1", v);
      fclose(f);
      return 5;
    }
    file->format = 0;
  } else {
    file->format = 1;
#if VRX_WINDOWS_BUILD
    fclose(f);
    f = fopen(fileName, "rb" VRX_FOPEN_OWN);
    if (!f) {
      setError("Not possible to open file \"%.400s\": %.400s\n", fileName, strerror(errno));
      return 5;
    }
#else
    // This byte is the first one of the binary header, so it is returned before readBinaryHeader
    // reads the words.
    ungetc(c, f);
#endif
  }
  file->name = copyText(fileName);
  if (!file->name) {
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for reading "
             "of matrices:\n%.400s\n",
             fileName, strerror(errno));
    fclose(f);
    return 5;
  }
  file->file = f;
  // The name "NoClass" turns off the class test. The first matrix then remains unread for the
  // caller, and binTrans stays 0.
  if (className && strcmp(className, "NoClass") == 0) return 0;

  AmatMatrix* cm = &file->classMatrix;
  // The class matrix has no preset name, so any character matrix is read and its name judged
  // afterwards. A first matrix of another type is refused by amatGetCHeader.
  cm->type = charMatrix;
  int code = amatGetMatrix(file, cm);
  if (code != 0) {
    amatGetClose(file);
    // Translates the reader's codes into those of this function: an unsuitable first matrix gives
    // 1, an early end of the file 4 and other trouble 5.
    return code == 1 || code == 2 ? 1 : code == 3 ? 4 : 5;
  }
  char* readName = cm->name;
  // The name read from the file is replaced by a string literal. This is why amatGetClose frees
  // the rows and the data of the class matrix but not its name.
  cm->name = const_cast<char*>(strcmp(readName, "Aclass") == 0  ? "Aclass"
                               : strcmp(readName, "class") == 0 ? "class"
                                                                : nullptr);
  if (!cm->name) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the first matrix on file "
             "(=\"%.400s\")\nhas not the name \"class\" or \"Aclass\".\n",
             fileName, readName);
    free(readName);
    amatGetClose(file);
    return 2;
  }
  free(readName);
  char** rows = static_cast<char**>(cm->data);
  if (cm->nrow < 3) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause matrix \"Aclass\" has less "
             "than 3 rows.\n(in the first row the class-name, in the second row\nthe version-number "
             "and in the third row the description text\nmust be stored)\n",
             fileName);
    amatGetClose(file);
    return 5;
  }
  if (strcmp(orEmpty(rows[0]), orEmpty(className)) != 0) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the class name (= "
             "\"%.400s\") does not correspond to\nthe required class name (= \"%.400s\").\nNote, that "
             "the class name is stored in the first row\nof the first matrix \"Aclass\" on file.\n",
             fileName, orEmpty(rows[0]), orEmpty(className));
    amatGetClose(file);
    return 2;
  }
  if (version && strcmp(orEmpty(rows[1]), version) != 0) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the version number  (= "
             "\"%.400s\") does not correspond to\nthe required version number (= \"%.400s\").\nNote, "
             "that the version number is stored in the second row\nof the first matrix \"Aclass\" on "
             "file.\n",
             fileName, orEmpty(rows[1]), version);
    amatGetClose(file);
    return 3;
  }
  // The fourth row tells how the numeric matrices are laid out. The flag is set after the class
  // matrix has been read, since that one is stored in column order in either case.
  if (cm->nrow >= 4 && rows[3] && strcmp(rows[3], "binTrans") == 0) file->binTrans = 1;
  return 0;
}

void amatGetClose(AmatGetFile* file)
{
  // A closed or unopened handle is accepted and nothing happens, which makes repeated closing
  // harmless.
  if (!file || !file->file) return;
  fclose(file->file);
  file->file = nullptr;
  free(file->name);
  file->name = nullptr;
  AmatMatrix* cm = &file->classMatrix;
  if (cm->data) {
    freeRows(static_cast<char**>(cm->data), cm->nrow);
    free(cm->data);
  }
  amatInit(cm);
  clearHeader(file);
  file->headerPending = 0;
}

// Hands one row of the class matrix over to the caller, who has to free it. The entry becomes
// null, so closing the file does not free the text again, and a second request for the same row
// returns null.
static char* detachClassRow(AmatGetFile* file, int row)
{
  if (!file) {
    amatUnexpectedNull();
    return nullptr;
  }
  AmatMatrix* cm = &file->classMatrix;
  if (!cm->data || cm->nrow <= row) return nullptr;
  char** rows = static_cast<char**>(cm->data);
  char* text = rows[row];
  rows[row] = nullptr;
  return text;
}

char* amatGetClass(AmatGetFile* file) { return detachClassRow(file, 0); }
char* amatGetVersion(AmatGetFile* file) { return detachClassRow(file, 1); }
char* amatGetDescr(AmatGetFile* file) { return detachClassRow(file, 2); }

// The shorter forms fill in defaults: precision 0 keeps the stored floating-point type, no
// position means an ordinary read, and 1 trims trailing white space from binary character rows.
int amatGetMatrix(AmatGetFile* file, AmatMatrix* m) { return amatGetMatrixP3(file, m, 0, nullptr, 1); }

int amatGetMatrixP(AmatGetFile* file, AmatMatrix* m, int precision)
{
  return amatGetMatrixP3(file, m, precision, nullptr, 1);
}

int amatGetMatrixP2(AmatGetFile* file, AmatMatrix* m, int precision, fpos_t* position)
{
  return amatGetMatrixP3(file, m, precision, position, 1);
}

int amatGetMatrixP3(AmatGetFile* file, AmatMatrix* m, int precision, fpos_t* position, int trimBlanks)
{
  if (!file || !m || !file->file) {
    amatUnexpectedNull();
    return 4;
  }
  int code = getMatrix(file, m, precision, position, trimBlanks);
  // The header is dropped on success and on failure. Its name has moved to the caller's matrix by
  // now if it was wanted there.
  clearHeader(file);
  return code;
}

// Returns the name of the next matrix as a copy that the caller frees. Null with *eof = 1 is the
// regular end, null with *eof = 0 an error. The data are not skipped, so a call of amatGetMatrix
// has to follow before the next name is requested; otherwise those data would be read as a header.
char* amatGetName(AmatGetFile* file, int* eof)
{
  if (eof) *eof = 0;
  if (!file || !eof || !file->file) {
    amatUnexpectedNull();
    return nullptr;
  }
  file->headerPending = 0;
  int code = readHeader(file, nullptr);
  if (code == 3) {
    *eof = 1;
    clearHeader(file);
    return nullptr;
  }
  if (code) {
    clearHeader(file);
    return nullptr;
  }
  char* name = copyText(file->header.name);
  if (!name) {
    setError("Error when reading matrix from file \"%.400s\",\nbecause it is not possible to "
             "allocate storage for\nthe matrix name (length = %d)\n:%.400s\n",
             file->name, static_cast<int>(strlen(file->header.name) + 1), strerror(errno));
    clearHeader(file);
    return nullptr;
  }
  file->headerPending = 1;
  return name;
}

int amatRead(const char* fileName, AmatMatrix* m)
{
  AmatGetFile file;
  // Reads just the first matrix of the file, without a class test. The result 1 means that the
  // file could not be opened, 2 that the matrix could not be read.
  if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) return 1;
  int code = amatGetMatrix(&file, m);
  amatGetClose(&file);
  return code == 0 ? 0 : 2;
}

int amatReadAll(const char* fileName, const char* className, const char* version,
                AmatReadEntry* table, int n)
{
  return amatReadAllP(fileName, className, version, table, n, 0);
}

int amatReadAllP(const char* fileName, const char* className, const char* version,
                 AmatReadEntry* table, int n, int precision)
{
  AmatGetFile file;
  int code = amatGetOpen(fileName, className, version, &file);
  if (code) return code;
  // The handle is local, so it relies on amatReadAll2P closing it on all of its return paths.
  return amatReadAll2P(&file, table, n, precision);
}

int amatReadAll2(AmatGetFile* file, AmatReadEntry* table, int n) { return amatReadAll2P(file, table, n, 0); }

int amatReadAll2P(AmatGetFile* file, AmatReadEntry* table, int n, int precision)
{
  if (!file) {
    amatUnexpectedNull();
    return 4;
  }
  if (!table && n > 0) {
    amatUnexpectedNull();
    amatGetClose(file);
    return 5;
  }
  // This pointer refers to the name inside the handle, which amatGetClose frees. Error messages
  // below are therefore composed before the file is closed, and that order has to be kept.
  const char* fileName = orEmpty(file->name);
  for (int i = 0; i < n; ++i) {
    AmatMatrix* m = table[i].matrix;
    if (!m) {
      amatUnexpectedNull();
      amatGetClose(file);
      return 5;
    }
    // Presets may be negative as upper limits, so their absolute values count. As soon as both
    // dimensions are given, the caller has to supply the storage.
    long long need = std::llabs(static_cast<long long>(m->nrow)) * std::llabs(static_cast<long long>(m->ncol));
    if (need > 0 && !m->data) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is "
               "called, without providing storage for\narray \"%.400s\", (although %d number of "
               "elements required).\n",
               fileName, m->name ? m->name : "????", static_cast<int>(need > INT_MAX ? INT_MAX : need));
      amatGetClose(file);
      return 5;
    }
    // rowDim ties the row count to another matrix and is checked after reading, so a fixed count
    // beside it would be a second, competing rule. The same goes for colDim below.
    if (table[i].rowDim > 0 && m->nrow != 0) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is "
               "called with m[%d].matrix.nrow = %d (!= 0),\nalthough m[%d].rowDim > 0. This is not "
               "allowed.\n",
               fileName, i, m->nrow, i);
      amatGetClose(file);
      return 5;
    }
    if (table[i].colDim > 0 && m->ncol != 0) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is "
               "called with m[%d].matrix.ncol = %d (!= 0),\nalthough m[%d].colDim > 0. This is not "
               "allowed.\n",
               fileName, i, m->ncol, i);
      amatGetClose(file);
      return 5;
    }
    table[i].present = 0;
  }
  /* What each entry asks for, kept for a matrix the file stores twice. */
  AmatMatrix* asked = static_cast<AmatMatrix*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(AmatMatrix)));
  if (!asked) {
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for reading of "
             "matrices:\n%.400s\n",
             fileName, strerror(errno));
    amatGetClose(file);
    return 5;
  }
  // Reading overwrites sizes, types and data pointers, so the original requests have to be saved
  // before the first read.
  for (int i = 0; i < n; ++i) asked[i] = *table[i].matrix;
  int code = 0;
  while (code == 0) {
    int eof = 0;
    char* name = amatGetName(file, &eof);
    if (!name) {
      if (!eof) code = 4;
      break;
    }
    int found = -1;
    // Matrices may come in any order. An entry without a name cannot match, and a matrix that no
    // entry names makes the whole read fail.
    for (int i = 0; i < n && found < 0; ++i)
      if (table[i].matrix->name && strcmp(table[i].matrix->name, name) == 0) found = i;
    if (found < 0) {
      setError("Matrix \"%.400s\" is not expected on file \"%.400s\".\n", name, fileName);
      free(name);
      code = 5;
      break;
    }
    free(name);
    /* A matrix stored again is read in place of the earlier one. */
    if (table[found].present) forgetRead(table[found].matrix, asked[found]);
    // Cleared before reading so that the flag tells the outcome of this read and not of an earlier
    // copy of the same matrix.
    table[found].present = 0;
    int read = amatGetMatrixP(file, table[found].matrix, precision);
    if (read == 0 || read == 1) table[found].present = 1;
    else code = read == 3 ? 4 : 5;
  }
  free(asked);
  if (code) {
    amatGetClose(file);
    return code;
  }
  for (int i = 0; i < n; ++i) {
    AmatReadEntry* e = &table[i];
    AmatMatrix* m = e->matrix;
    // An empty matrix counts as missing, also for the test on required matrices. All flags have to
    // be final before the next loop, since it looks at the flags of other entries.
    if (m->nrow == 0 || m->ncol == 0) e->present = 0;
  }
  for (int i = 0; i < n; ++i) {
    AmatReadEntry* e = &table[i];
    AmatMatrix* m = e->matrix;
    if (!e->present) {
      if (e->required) {
        setError("Matrix \"%.400s\" has to be present on file \"%.400s\"\nwhich is not the case.\n",
                 orEmpty(m->name), fileName);
        amatGetClose(file);
        return 5;
      }
      continue;
    }
    for (int pass = 0; pass < 2; ++pass) {
      // The first pass checks rows, the second columns. The value 1 refers to the row count of the
      // other matrix, a larger one to its column count: rowDim = 2 with rowIndex = 0 demands as
      // many rows here as entry 0 has columns.
      int dim = pass == 0 ? e->rowDim : e->colDim;
      int index = pass == 0 ? e->rowIndex : e->colIndex;
      if (dim <= 0) continue;
      if (index < 0 || index >= n) {
        setError("Programming error detected when reading file \"%.400s\":\nIndex rowIndex/colIndex "
                 "(= %d) stored in %d-th matrix \"%.400s\"\nis not in the required range 0 <= Index < "
                 "%d.\n",
                 fileName, index, i, orEmpty(m->name), n);
        amatGetClose(file);
        return 5;
      }
      AmatReadEntry* o = &table[index];
      AmatMatrix* om = o->matrix;
      if (!o->present) {
        setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix "
                 "\"%.400s\" is not stored in this file (which is required)\n",
                 orEmpty(m->name), m->nrow, m->ncol, fileName, orEmpty(om->name));
        amatGetClose(file);
        return 5;
      }
      int mine = pass == 0 ? m->nrow : m->ncol;
      int other = dim == 1 ? om->nrow : om->ncol;
      if (mine != other) {
        setError("Error when reading matrix \"%.100s(%d,%d)\" from file \"%.400s\",\nbecause %.100s "
                 "dimension does not agree with %.100s dimension of\nmatrix \"%.100s(%d,%d)\".\n",
                 orEmpty(m->name), m->nrow, m->ncol, fileName, pass == 0 ? "row" : "column",
                 dim == 1 ? "row" : "column", orEmpty(om->name), om->nrow, om->ncol);
        amatGetClose(file);
        return 5;
      }
    }
  }
  amatGetClose(file);
  return 0;
}

}  // extern "C"

/* ---------------------------------------------------------------- writing */

namespace {

// Holds the cause of the last failed write for the message that follows, because errno may have
// changed by then. It is shared by all handles and has a meaning only right after a failure.
int lastWriteErrno = 0;

/* Collects the first failure of a series of writes. */
struct Writer {
  FILE* f;
  bool failed = false;

  void print(const char* format, ...) VRX_PRINTF_LIKE(2, 3)
  {
    // After the first failure further output is dropped, so callers can write a series and test
    // failed once at the end.
    if (failed) return;
    va_list args;
    va_start(args, format);
    int r = vfprintfC(f, format, args);
    va_end(args);
    if (r < 0) fail();
  }
  void bytes(const void* p, size_t n)
  {
    if (failed || n == 0) return;
    if (fwrite(p, 1, n, f) != n) fail();
  }
  void fail()
  {
    failed = true;
    // A failed write need not set errno; EIO then makes sure the message still names an error.
    lastWriteErrno = errno ? errno : EIO;
  }
};

bool isBinary(const AmatPutFile* p) { return p->format == 1; }

/* Names the reader of the text encoding accepts in a declaration line. */
bool validTextName(const char* name)
{
  // These limits mirror the pattern in readTextHeader, which takes up to 100 characters and stops
  // at a bracket, a blank or a tab. Change both together.
  size_t n = strlen(name);
  return n >= 1 && n <= 100 && strpbrk(name, "( \t\n") == nullptr;
}

void badTextName(const AmatPutFile* p, const char* name)
{
  setError("Error when writing matrix \"%.400s\" to file \"%.400s\":\nThe name of a matrix in a text "
           "file must have 1 to 100 characters\nand must not contain \"(\", blanks, tabs or line "
           "breaks.\n",
           name, label(p->name));
}

void writeFailed(const AmatPutFile* p, const AmatMatrix& m, int ncol)
{
  setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", m.name, m.nrow,
           ncol, label(p->name), strerror(lastWriteErrno));
}

double valueAt(const AmatMatrix& m, long long i, long long j)
{
  // Integers and floats are exact as doubles, so one return type serves all numeric matrices. The
  // caller must not pass a character matrix.
  switch (m.type) {
    case integerMatrix: return static_cast<const int*>(m.data)[i + j * m.nrow];
    case realMatrix: return static_cast<const float*>(m.data)[i + j * m.nrow];
    case doubleMatrix: return static_cast<const double*>(m.data)[i + j * m.nrow];
    case realRowMatrix: return static_cast<float* const*>(m.data)[i][j];
    default: return static_cast<double* const*>(m.data)[i][j];
  }
}

int decimalDigits(long long v)
{
  // Meant for values of zero or more: 0 gives 1, 99 gives 2, 100 gives 3.
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void writeRowComment(Writer& w, char** rowComments, int commentColumn, long long i)
{
  if (!rowComments || w.failed) return;
  const char* text = orEmpty(rowComments[i]);
  int r;
  // With a column given, that many blanks less one, then "# " and the escaped text are added, so a
  // line break in the comment cannot spill into the data. Otherwise the text is written as it
  // stands and needs its own # if the reader is to skip it.
  if (commentColumn >= 1) {
    w.print("%*s# ", commentColumn - 1, "");
    if (w.failed) return;
    r = writeStringAndPossiblyEndl(w.f, text, 0, 1);
  } else {
    r = writeStringAndPossiblyEndl(w.f, text, 0, 0);
  }
  if (r < 0) w.fail();
}

int writeTextNumeric(AmatPutFile* p, const char* header, char** rowComments, int commentColumn,
                     const AmatMatrix& m)
{
  Writer w{p->file};
  // The header text is copied without change before the declaration. The reader passes over it
  // only if its lines start with #.
  if (header && *header) w.print("%s\n", header);
  const char* word = m.type == integerMatrix ? "int"
                     : m.type == realMatrix || m.type == realRowMatrix ? "float"
                                                                        : "double";
  w.print("%s %s(%d,%d)\n", word, m.name, m.nrow, m.ncol);
  const long long nrow = m.nrow, ncol = m.ncol;
  if (m.type == integerMatrix) {
    // One width for the whole matrix: for the values -120 and 7 the largest magnitude has 3
    // digits, the sign adds one, and the format becomes " %4d". Using 64 bits keeps the absolute
    // value of the smallest int in range.
    long long largest = 0;
    bool negative = false;
    for (long long k = 0; k < nrow * ncol; ++k) {
      long long v = static_cast<const int*>(m.data)[k];
      if (v < 0) negative = true;
      if (std::llabs(v) > largest) largest = std::llabs(v);
    }
    char format[16];
    snprintf(format, sizeof format, " %%%dd", decimalDigits(largest) + (negative ? 1 : 0));
    for (long long i = 0; i < nrow && !w.failed; ++i) {
      for (long long j = 0; j < ncol; ++j) {
        // Long rows continue on an indented line after seven numbers. The reader counts numbers
        // and not lines, so the breaks do not change the matrix.
        if (j > 0 && j % 7 == 0) w.print("\n    ");
        w.print(format, static_cast<const int*>(m.data)[i + j * nrow]);
      }
      writeRowComment(w, rowComments, commentColumn, i);
      w.print("\n");
    }
  } else if (m.type == realMatrix || m.type == realRowMatrix) {
    for (long long i = 0; i < nrow && !w.failed; ++i) {
      for (long long j = 0; j < ncol; ++j) {
        if (j > 0 && j % 5 == 0) w.print("\n    ");
        float v = static_cast<float>(valueAt(m, i, j));
        // Infinite values are written as the largest finite float of the same sign, since printf
        // would produce letters for them.
        if (v > FLT_MAX) v = FLT_MAX;
        else if (v < -FLT_MAX) v = -FLT_MAX;
        // Small whole numbers are written without a fraction and padded to 15 characters, the
        // width of the exponent form, so that columns stay aligned.
        if (v == std::floor(v) && v >= -100000.0f && v <= 100000.0f)
          w.print(" %7d       ", static_cast<int>(v));
        else
          w.print(" %14.7E", static_cast<double>(v));
      }
      writeRowComment(w, rowComments, commentColumn, i);
      w.print("\n");
    }
  } else {
    const bool limit = m.type == doubleMatrix;
    auto value = [&](long long i, long long j) {
      double v = valueAt(m, i, j);
      if (limit) {
        if (v > DBL_MAX) v = DBL_MAX;
        else if (v < -DBL_MAX) v = -DBL_MAX;
      }
      return v;
    };
    /* width of each integer column, 0 for the other columns */
    int* width = static_cast<int*>(malloc(static_cast<size_t>(ncol > 0 ? ncol : 1) * sizeof(int)));
    if (!width) {
      setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", m.name,
               m.nrow, m.ncol, label(p->name), "not enough memory\n");
      return 1;
    }
    // A column is printed as integers if all of its values are whole and below 10000000 in
    // magnitude. The values 3 and -12 give two digits plus one place for a sign, width 3. One
    // other value sets the width to 0 and the column falls back to the long form.
    for (long long j = 0; j < ncol; ++j) {
      double largest = 0;
      bool integral = true;
      for (long long i = 0; i < nrow && integral; ++i) {
        double v = value(i, j);
        if (!(v == std::floor(v) && std::fabs(v) < 10000000.0)) integral = false;
        else if (std::fabs(v) > largest) largest = std::fabs(v);
      }
      width[j] = integral ? 1 + decimalDigits(static_cast<long long>(largest)) : 0;
    }
    for (long long i = 0; i < nrow && !w.failed; ++i) {
      int written = 0;
      for (long long j = 0; j < ncol; ++j) {
        double v = value(i, j);
        if (width[j] > 0) {
          w.print(" %*d", width[j], static_cast<int>(v));
          written += width[j] + 1;
        } else {
          if (v == std::floor(v) && v >= -100000.0 && v <= 100000.0)
            w.print(" %7d                ", static_cast<int>(v));
          else
            w.print(" %23.16E", v);
          written += 24;
        }
        // Three values in the long form make 72 characters, so a line is broken after the third if
        // more columns follow.
        if (written > 70 && j + 1 < ncol) {
          w.print("\n");
          written = 0;
        }
      }
      writeRowComment(w, rowComments, commentColumn, i);
      w.print("\n");
    }
    free(width);
  }
  // An empty line separates the matrix from the next one; the reader skips it as white space.
  w.print("\n");
  if (w.failed) {
    writeFailed(p, m, m.ncol);
    return 1;
  }
  return 0;
}

long long escapedLength(const char* text)
{
  long long n = 0;
  // Counts the characters that writeStringAndPossiblyEndl will produce for the text; both have to
  // treat the same two characters as special.
  for (; *text; ++text) n += (*text == '\\' || *text == '\n') ? 2 : 1;
  return n;
}

int writeTextChars(AmatPutFile* p, const char* header, const AmatMatrix& m)
{
  char* const* rows = static_cast<char* const*>(m.data);
  long long ncol = m.nrow == 0 ? 0 : m.ncol;
  long long longest = 0, longestEscaped = 0;
  // Null rows count as empty. Two lengths are needed, because the declared width is given in plain
  // characters while the reader's limit applies to escaped ones.
  for (long long i = 0; i < m.nrow; ++i) {
    if (!rows[i]) continue;
    long long n = static_cast<long long>(strlen(rows[i]));
    if (n > longest) longest = n;
    long long e = escapedLength(rows[i]);
    if (e > longestEscaped) longestEscaped = e;
  }
  // A width stated by the caller is kept if it is positive, otherwise the longest row decides. For
  // a row of three backslashes and a stated width of 2, the escaped length 6 exceeds 4, and the
  // next step raises the width to 3.
  if (ncol <= 0) ncol = longest;
  /* The reader takes at most 2*ncol characters of a row: a declared width too
   * small for an escaped row would cut it on reading. */
  if (2 * ncol < longestEscaped) ncol = (longestEscaped + 1) / 2;
  if (ncol > INT_MAX) ncol = INT_MAX;
  Writer w{p->file};
  if (header && *header) w.print("%s\n", header);
  w.print("char %s(%d,%d)\n", m.name, m.nrow, static_cast<int>(ncol));
  for (long long i = 0; i < m.nrow && !w.failed; ++i) {
    // A null row still needs its line, otherwise the reader would take the following line for it.
    if (!rows[i]) w.print("\n");
    else if (writeStringAndPossiblyEndl(p->file, rows[i], 1, 1) < 0) w.fail();
  }
  w.print("\n");
  if (w.failed) {
    writeFailed(p, m, static_cast<int>(ncol));
    return 1;
  }
  return 0;
}

int typeWord(int type)
{
  // The tens digit is the precision and the units digit the kind that readBinaryHeader takes
  // apart. Row matrices get the code of their element type, since the file does not show how the
  // data lay in memory.
  switch (type) {
    case integerMatrix: return 20;
    case realMatrix:
    case realRowMatrix: return 10;
    case charMatrix: return 51;
    default: return 0;
  }
}

void writeBinaryHeader(Writer& w, AmatPutFile* p, const AmatMatrix& m, int nrow, int ncol, bool trans)
{
  // The stored length includes the terminating zero byte. The words are kept in the handle because
  // the row-wise writer raises the row count in header[2] later and writes them out again.
  size_t namlen = strlen(m.name) + 1;
  p->header[0] = typeWord(m.type);
  p->header[1] = trans ? ncol : nrow;
  p->header[2] = trans ? nrow : ncol;
  p->header[3] = 0;
  p->header[4] = static_cast<int>(namlen);
  w.bytes(p->header, sizeof p->header);
  w.bytes(m.name, namlen);
}

/* Gathers elements into a small buffer so that element-wise orders still
 * reach the stream in few calls. */
struct Gather {
  Writer& w;
  size_t size;
  unsigned char buffer[512];
  size_t used = 0;

  Gather(Writer& writer, int elementSize) : w(writer), size(static_cast<size_t>(elementSize)) {}

  void add(const void* p)
  {
    // Elements must be no larger than the buffer. The last ones stay in it until flush is called;
    // there is no destructor that does it, so a writer has to call flush before it ends or looks
    // at the stream position.
    if (used + size > sizeof buffer) flush();
    memcpy(buffer + used, p, size);
    used += size;
  }
  void flush()
  {
    w.bytes(buffer, used);
    used = 0;
  }
};

void addElement(Gather& g, const AmatMatrix& m, long long i, long long j)
{
  switch (m.type) {
    case integerMatrix: g.add(&static_cast<const int*>(m.data)[i + j * m.nrow]); break;
    case realMatrix: g.add(&static_cast<const float*>(m.data)[i + j * m.nrow]); break;
    case doubleMatrix: g.add(&static_cast<const double*>(m.data)[i + j * m.nrow]); break;
    case realRowMatrix: g.add(&static_cast<float* const*>(m.data)[i][j]); break;
    default: g.add(&static_cast<double* const*>(m.data)[i][j]); break;
  }
}

/* Remembers where element (row 2, column 1) of a two-row matrix lies, so that
 * the writer of a run can put the abscissa actually reached there. */
void recordEndValue(AmatPutFile* p, const AmatMatrix& m)
{
  if (fgetpos(p->file, &p->patchPos) != 0) {
    memset(&p->patchPos, 0, sizeof p->patchPos);
    return;
  }
  // The type tells patchRowWise whether a float (5) or a double (6) has to be written. State 1
  // lets the position be recorded, 2 says that it is known, and patchRowWise writes the value when
  // it finds state 3.
  p->patchType = m.type == realMatrix ? 5 : 6;
  p->patchState = 2;
}

int writeBinaryNumeric(AmatPutFile* p, const AmatMatrix& m)
{
  Writer w{p->file};
  const bool trans = p->bstruct == binTrans;
  writeBinaryHeader(w, p, m, m.nrow, m.ncol, trans);
  const long long nrow = m.nrow, ncol = m.ncol;
  const int size = m.type == integerMatrix || m.type == realMatrix || m.type == realRowMatrix ? 4 : 8;
  const bool block = !isRowType(m.type);
#if VRX_WINDOWS_BUILD
  const bool endValue = false;
#else
  // The position is recorded only on request and for a block of exactly two rows with at least one
  // column, where the element in row 2, column 1 exists.
  const bool endValue = p->patchState == 1 && nrow == 2 && ncol >= 1 &&
                        (m.type == realMatrix || m.type == doubleMatrix);
#endif
  Gather g{w, size};
  if (!trans) {
    if (block) {
      const char* data = static_cast<const char*>(m.data);
      size_t total = static_cast<size_t>(nrow * ncol) * size;
      if (endValue) {
        // In column order the wanted element is the second one of the block. The block is
        // therefore written in two parts, with the position taken between them.
        w.bytes(data, size);
        if (!w.failed) recordEndValue(p, m);
        w.bytes(data + size, total - size);
      } else {
        w.bytes(data, total);
      }
    } else {
      for (long long j = 0; j < ncol; ++j)
        for (long long i = 0; i < nrow; ++i) addElement(g, m, i, j);
      g.flush();
    }
  } else {
    for (long long i = 0; i < nrow && !w.failed; ++i) {
      if (block) {
        if (i == 1 && endValue) {
          // The buffered first row has to reach the stream before the position is taken, otherwise
          // the recorded place would lie too far forward in the file and the later patch would
          // overwrite other elements.
          g.flush();
          if (!w.failed) recordEndValue(p, m);
        }
        for (long long j = 0; j < ncol; ++j) addElement(g, m, i, j);
      } else {
        // A row is contiguous in memory and in the transposed file, so it is written in one call
        // without the gathering buffer.
        w.bytes(static_cast<char* const*>(m.data)[i], static_cast<size_t>(ncol) * size);
      }
    }
    g.flush();
  }
  if (w.failed) {
    writeFailed(p, m, m.ncol);
    return 1;
  }
  return 0;
}

int writeBinaryChars(AmatPutFile* p, char padding, const AmatMatrix& m)
{
  char* const* rows = static_cast<char* const*>(m.data);
  const long long nrow = m.nrow;
  size_t* length = static_cast<size_t*>(malloc(static_cast<size_t>(nrow > 0 ? nrow : 1) * sizeof(size_t)));
  if (!length) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", m.name,
             m.nrow, m.ncol, label(p->name), "not enough memory\n");
    return 1;
  }
  // The width is taken from the longest row; the column count in the matrix is not used. Shorter
  // and null rows are filled up with the padding character.
  long long ncol = 0;
  for (long long i = 0; i < nrow; ++i) {
    length[i] = rows[i] ? strlen(rows[i]) : 0;
    if (static_cast<long long>(length[i]) > ncol) ncol = static_cast<long long>(length[i]);
  }
  if (ncol > INT_MAX) ncol = INT_MAX;
  Writer w{p->file};
  const bool trans = p->bstruct == binTrans;
  writeBinaryHeader(w, p, m, m.nrow, static_cast<int>(ncol), trans);
  Gather g{w, 1};
  auto charAt = [&](long long i, long long j) {
    return static_cast<size_t>(j) < length[i] ? rows[i][j] : padding;
  };
  if (!trans) {
    // Column order: the first character of all rows, then the second of all rows. The rows "ab"
    // and "c" with blank padding give the bytes a, c, b, blank; transposed they give a, b, c,
    // blank.
    for (long long j = 0; j < ncol && !w.failed; ++j)
      for (long long i = 0; i < nrow; ++i) {
        char c = charAt(i, j);
        g.add(&c);
      }
  } else {
    for (long long i = 0; i < nrow && !w.failed; ++i)
      for (long long j = 0; j < ncol; ++j) {
        char c = charAt(i, j);
        g.add(&c);
      }
  }
  g.flush();
  free(length);
  if (w.failed) {
    writeFailed(p, m, static_cast<int>(ncol));
    return 1;
  }
  return 0;
}

void rowWiseFailed(const AmatPutFile* p)
{
  setError("Error when writing matrix \"%.400s\" row-wise to file \"%.400s\":\n%.400s\n",
           orEmpty(p->rowName), label(p->name), strerror(lastWriteErrno));
}

/* Rewrites the row count of the row-wise matrix (and a pending end value),
 * then returns to the end of the file and flushes, so that the file on disk
 * is complete after every row. */
int patchRowWise(AmatPutFile* p)
{
  Writer w{p->file};
  fpos_t here;
  // The end of the data is remembered first, because all patches move the stream and the next row
  // has to continue there.
  if (fgetpos(p->file, &here) != 0) {
    w.fail();
    rowWiseFailed(p);
    return 1;
  }
  if (!isBinary(p)) {
    // Overwrites the counts in place. The text is shorter than the room amatPutRinit reserved, and
    // the blanks left behind the bracket are ignored by the reader.
    if (fsetpos(p->file, &p->headerPos) != 0) w.fail();
    w.print("(%d,%d) ", p->rowCount, p->rowNcol);
  } else {
#if !VRX_WINDOWS_BUILD
    if (p->patchState == 3) {
      // The state is reset before writing, so the value is written once and not again after the
      // following rows.
      p->patchState = 0;
      if (fsetpos(p->file, &p->patchPos) != 0) w.fail();
      if (p->patchType == 6) {
        w.bytes(&p->patchValue, sizeof p->patchValue);
      } else {
        float v = toFloat(p->patchValue);
        w.bytes(&v, sizeof v);
      }
    }
#endif
    if (!w.failed && fsetpos(p->file, &p->headerPos) != 0) w.fail();
    w.bytes(p->header, sizeof p->header);
  }
  // Executed even if a patch failed, so that later output does not land in the middle of the file.
  if (fsetpos(p->file, &here) != 0 && !w.failed) w.fail();
  if (fflush(p->file) != 0 && !w.failed) w.fail();
  if (w.failed) {
    rowWiseFailed(p);
    return 1;
  }
  return 0;
}

int putRow(AmatPutFile* p, const void* row, bool isFloat)
{
  // A missing rowName means that amatPutRinit has not been called or the matrix is already closed.
  // The row must have as many values, of the same type, as stated there, because neither is
  // compared here.
  if (!p || !p->file || !row || !p->rowName) {
    amatUnexpectedNull();
    return 4;
  }
  Writer w{p->file};
  const long long n = p->rowNcol;
  if (!isBinary(p)) {
    const int perLine = isFloat ? 5 : 3;
    for (long long j = 0; j < n; ++j) {
      if (j > 0 && j % perLine == 0) w.print("\n    ");
      if (isFloat) w.print(" %14.7E", static_cast<double>(static_cast<const float*>(row)[j]));
      else w.print(" %23.16E", static_cast<const double*>(row)[j]);
    }
    w.print("\n");
  } else {
    w.bytes(row, static_cast<size_t>(n) * (isFloat ? sizeof(float) : sizeof(double)));
  }
  if (w.failed) {
    int number = (isBinary(p) ? p->header[2] : p->rowCount) + 1;
    setError("Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n",
             number, p->rowName, label(p->name), strerror(lastWriteErrno));
    return 1;
  }
  // The count goes up after the row has been written and before the header is patched, so a reader
  // finds the row behind the count. In binary form header[2] is the row count of the transposed
  // layout.
  if (isBinary(p)) p->header[2] += 1;
  else p->rowCount += 1;
  return patchRowWise(p);
}

}  // namespace

extern "C" {

int writeStringAndPossiblyEndl(FILE* stream, const char* text, int lineBreak, int escape)
{
  text = orEmpty(text);
  // Text without a backslash or line break takes the short way below. Otherwise a line break
  // becomes the two characters \n and a backslash is doubled, which readTextChars reverses.
  if (escape && strpbrk(text, "\\\n")) {
    bool failed = false;
    for (const char* c = text; *c; ++c) {
      int r;
      if (*c == '\n') r = fputs("\\n", stream);
      else if (*c == '\\') r = fputs("\\\\", stream);
      else r = putc(*c, stream);
      if (r == EOF) failed = true;
    }
    int result = 1;
    if (lineBreak) result = fprintfC(stream, "\n");
    return failed ? -1 : result;
  }
  return lineBreak ? fprintfC(stream, "%s\n", text) : fprintfC(stream, "%s", text);
}

int amatPutOpen(const char* fileName, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatPutFile* file)
{
  if (!file) {
    amatUnexpectedNull();
    return 4;
  }
  memset(file, 0, sizeof *file);
  file->format = format;
  FILE* f = stdout;
  // Without a file name the output goes to standard output. isFile then stays 0, so the stream is
  // not closed later and row-wise writing is refused.
  if (fileName && *fileName) {
    f = fopen(fileName, "wb" VRX_FOPEN_OWN);
    if (!f) {
#if VRX_WINDOWS_BUILD
      setError("Error opening file \"%.400s\": %.400s\n", fileName, strerror(errno));
#else
      setError("Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and "
               "the running process have write access to the current working directory\n",
               fileName, strerror(errno));
#endif
      return 1;
    }
    file->isFile = 1;
    file->name = copyText(fileName);
    if (!file->name) {
      setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing "
               "of matrices:\n%.400s\n",
               fileName, strerror(errno));
      fclose(f);
      file->isFile = 0;
      return 1;
    }
  }
  file->file = f;
  Writer w{f};
  if (!isBinary(file)) w.print("#1\n");
  if (!w.failed && className && *className) {
    // The rows of the class matrix that amatGetOpen checks. A missing version or description
    // becomes a blank. The layout in the fourth row is written to binary files only.
    const char* rows[4] = {className, version ? version : " ", description ? description : " ",
                           bstruct == binTrans ? "binTrans" : "binNormal"};
    AmatMatrix cm;
    amatInitValue(const_cast<char*>("Aclass"), isBinary(file) ? 4 : 3, 0, charMatrix, rows, &cm);
    if (amatPutMatrix(file, cm) != 0) w.failed = true;
  }
  if (w.failed) {
    setError("Error writing class description of class \"%.400s\" to\nfile \"%.400s\":\n%.400s\n",
             orEmpty(className), label(fileName && *fileName ? fileName : nullptr),
             strerror(lastWriteErrno));
    amatPutClose(file);
    return 1;
  }
  // Set after the class matrix has been written: the reader learns the layout from that matrix and
  // so reads it before it knows about a transposed file.
  file->bstruct = bstruct;
  return 0;
}

void amatPutConnect(FILE* stream, const char* fileName, AmatPutFile* file)
{
  if (!file) {
    amatUnexpectedNull();
    return;
  }
  // Always uses the text format and writes nothing itself, not even the "#1" line. The name is not
  // copied and has to live as long as the handle.
  memset(file, 0, sizeof *file);
  file->file = stream;
  file->name = const_cast<char*>(fileName);
  file->format = 0;
  file->bstruct = binNormal;
  file->isFile = 0;
}

namespace {

/* Only a stream this library opened is closed: standard output and a
 * caller's connected stream are flushed and handed back, and the name of a
 * connected handle stays the caller's. With report, what the system refused
 * of the stream's last bytes or of its close (a full disk, a network file
 * system that reports its write-back at the close) is the error: 1. */
int putClose(AmatPutFile* file, bool report)
{
  if (!file || !file->file) return 0;
  // Cleared so that a value left by an earlier call is not reported as the cause.
  errno = 0;
  int error = fflush(file->file) != 0 ? (errno ? errno : EIO) : 0;
  if (file->isFile) {
    errno = 0;
    // The stream is closed even if flushing failed, and the first of the two errors is the one
    // kept.
    if (fclose(file->file) != 0 && !error) error = errno ? errno : EIO;
  }
  if (error && report)
    setError("Error when writing file \"%.400s\":\n%.400s\n", orEmpty(file->name), strerror(error));
  if (file->isFile) free(file->name);
  free(file->rowName);
  // With the stream pointer cleared, another close on the same handle returns 0 and does nothing.
  file->file = nullptr;
  file->name = nullptr;
  file->rowName = nullptr;
  file->isFile = 0;
  return error && report ? 1 : 0;
}

}  // namespace

// Does not tell whether the last bytes reached the file. Use amatPutFinish where the caller has to
// know.
void amatPutClose(AmatPutFile* file) { putClose(file, false); }

int amatPutFinish(AmatPutFile* file) { return putClose(file, true); }

int amatPutMatrixD2(AmatPutFile* file, const char* header, char** rowComments, int commentColumn,
                    char padding, AmatMatrix m)
{
  if (!file || !file->file || !m.name) {
    amatUnexpectedNull();
    return 4;
  }
  if (m.type == voidMatrix) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\nThe datatype of the "
             "matrix is not specified (matrix.type = voidMatrix).\n",
             m.name, m.nrow, m.ncol, label(file->name));
    return 1;
  }
  if (m.type < voidMatrix || m.type > doubleRowMatrix) {
    setError("Error should never occur when writing matrix \"%.400s(%d,%d)\" to\nfile \"%.400s\" "
             "(matrix.type = %d)\n",
             m.name, m.nrow, m.ncol, label(file->name), m.type);
    return 1;
  }
  // The column count of a character matrix may be negative, because the writers work out the width
  // from the rows.
  if (m.nrow < 0 || (m.type != charMatrix && m.ncol < 0)) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\nThe dimensions of the "
             "matrix must not be negative.\n",
             m.name, m.nrow, m.ncol, label(file->name));
    return 1;
  }
  bool needsData = m.type == charMatrix ? m.nrow > 0 : static_cast<long long>(m.nrow) * m.ncol > 0;
  if (needsData && !m.data) {
    amatUnexpectedNull();
    return 4;
  }
  // Text names are checked against what the reader can parse, while binary names carry their
  // length and need no such test. Header and row comments have no place in the binary format and
  // are dropped, as are row comments for character matrices.
  if (!isBinary(file)) {
    if (!validTextName(m.name)) {
      badTextName(file, m.name);
      return 1;
    }
    return m.type == charMatrix ? writeTextChars(file, header, m)
                                : writeTextNumeric(file, header, rowComments, commentColumn, m);
  }
  return m.type == charMatrix ? writeBinaryChars(file, padding, m) : writeBinaryNumeric(file, m);
}

int amatPutMatrixD(AmatPutFile* file, const char* header, char** rowComments, int commentColumn,
                   AmatMatrix m)
{
  return amatPutMatrixD2(file, header, rowComments, commentColumn, ' ', m);
}

int amatPutMatrix(AmatPutFile* file, AmatMatrix m) { return amatPutMatrixD(file, nullptr, nullptr, 0, m); }

int amatPutMatrixPadding(AmatPutFile* file, char padding, AmatMatrix m)
{
  return amatPutMatrixD2(file, nullptr, nullptr, 0, padding, m);
}

int amatPutRinit(AmatPutFile* file, const char* name, int ncol, int type)
{
  if (!file || !name || !file->file) {
    amatUnexpectedNull();
    return 4;
  }
  // The row count is rewritten after each row, which needs a file that can be repositioned, not
  // standard output or a connected stream.
  if (!file->isFile) {
    setError("Not possible to use functions amatPutRxxx, in order to write\n");
    return 1;
  }
  if (type == realRowMatrix) type = realMatrix;
  else if (type == doubleRowMatrix) type = doubleMatrix;
  if (type != realMatrix && type != doubleMatrix) {
    setError("Wrong argument \"type\" (= %d) in function amatPutRinit,\nwhen initializing writing of "
             "matrix \"%.400s\" to file \"%.400s\".\n(type = realMatrix or doubleMatrix required).\n",
             type, name, label(file->name));
    return 1;
  }
  if (ncol < 0) {
    setError("Wrong argument \"ncol\" (= %d) in function amatPutRinit,\nwhen initializing writing of "
             "matrix \"%.400s\" to file \"%.400s\".\n(ncol >= 0 required).\n",
             ncol, name, label(file->name));
    return 1;
  }
  // Rows can be appended only where the file stores row after row; in column order a new row would
  // belong between elements already written.
  if (file->bstruct != binTrans) {
    setError("In order to write matrix \"%.400s\" row-wise to file \"%.400s\",\nthe file has to be "
             "opened with \"bstruct = binTrans\" and not\nwith \"bstruct = binNormal\" (function "
             "amatPutOpen).\n",
             name, label(file->name));
    return 1;
  }
  if (!isBinary(file) && !validTextName(name)) {
    badTextName(file, name);
    return 1;
  }
  // Drops the name of a row-wise matrix that was not closed before.
  free(file->rowName);
  file->rowName = copyText(name);
  if (!file->rowName) {
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing of "
             "matrix \"%.400s\":\n%.400s\n",
             label(file->name), name, strerror(errno));
    return 1;
  }
  file->rowType = type;
  file->rowNcol = ncol;
  file->rowCount = 0;
  Writer w{file->file};
  if (!isBinary(file)) {
    /* The counts are written where the patch after each row rewrites them,
     * with room for any row count, so that the declaration is readable
     * before the first row as well. */
    w.print("%s %s", type == doubleMatrix ? "double" : "float", name);
    if (!w.failed && fgetpos(file->file, &file->headerPos) != 0) w.fail();
    // With 3 columns "(0,3)" and 30 blanks give 35 characters. The longest patch, two ten-digit
    // numbers with brackets, comma and a blank, takes 24 and so cannot reach the line break.
    w.print("(0,%d)%30s\n", ncol, "");
  } else {
    // In binary form the place is taken before the header, since the patch rewrites its words from
    // the beginning. The matrix starts with 0 rows and no data.
    if (fgetpos(file->file, &file->headerPos) != 0) w.fail();
    AmatMatrix m;
    amatInitValue(const_cast<char*>(name), 0, ncol, type, nullptr, &m);
    writeBinaryHeader(w, file, m, 0, ncol, true);
  }
  if (fflush(file->file) != 0 && !w.failed) w.fail();
  if (w.failed) {
    rowWiseFailed(file);
    return 1;
  }
  return 0;
}

int amatPutRreal(AmatPutFile* file, const float* row) { return putRow(file, row, true); }

int amatPutRdouble(AmatPutFile* file, const double* row) { return putRow(file, row, false); }

int amatPutRclose(AmatPutFile* file)
{
  // Nothing to close is not an error, so the function may be called without knowing whether a
  // row-wise matrix is open.
  if (!file || !file->file || !file->rowName) return 0;
  int code = 0;
  if (!isBinary(file)) {
    Writer w{file->file};
    w.print("\n");
    if (w.failed) {
      rowWiseFailed(file);
      code = 1;
    }
  }
  // The last patch leaves the final count in the file and flushes it. Releasing the name
  // afterwards makes putRow refuse further rows until the next amatPutRinit.
  if (code == 0) code = patchRowWise(file);
  free(file->rowName);
  file->rowName = nullptr;
  return code;
}

int amatWrite(const char* fileName, int format, AmatMatrix m)
{
  AmatPutFile file;
  // The empty class name means that no class matrix is written, which fits amatRead, where the
  // class test is turned off.
  if (amatPutOpen(fileName, format, binNormal, "", nullptr, nullptr, &file) != 0) return 1;
  int code = amatPutMatrix(&file, m);
  amatPutClose(&file);
  return code == 0 ? 0 : 1;
}

int amatWriteAll(const char* fileName, int format, const char* className, const char* version,
                 const char* description, AmatWriteEntry* table, int n)
{
  AmatPutFile file;
  if (amatPutOpen(fileName, format, binNormal, className, version, description, &file) != 0) return 1;
  for (int i = 0; i < n; ++i) {
    if (!table || !table[i].matrix) {
      amatUnexpectedNull();
      amatPutClose(&file);
      return 1;
    }
    if (amatPutMatrixD(&file, table[i].header, table[i].rowComments, table[i].commentColumn,
                       *table[i].matrix) != 0) {
      amatPutClose(&file);
      return 1;
    }
  }
  // Closes through amatPutFinish, so that bytes the system refuses only at the end are reported
  // too.
  return amatPutFinish(&file);
}

/* ------------------------------------------------------------ text tables */

void amatTextDel(char** rows, int n)
{
  // Releases the texts and the array, so both must come from malloc. All entries below n must be
  // null or valid.
  if (!rows) return;
  for (int i = 0; i < n; ++i) free(rows[i]);
  free(rows);
}

char** amatTextGen(const char* prefix, int n)
{
  char** rows = n >= 0 ? static_cast<char**>(malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(char*)))
                       : nullptr;
  if (!rows) {
    setError("Not possible to allocate storage for %d character pointers\nin order to generate a "
             "default text matrix.\n",
             n);
    return nullptr;
  }
  return amatTextGenElem(rows, prefix, 0, n);
}

char** amatTextGenElem(char** rows, const char* prefix, int from, int to)
{
  if (!rows) return nullptr;
  prefix = orEmpty(prefix);
  size_t plen = strlen(prefix);
  // Names are numbered from 1, and digits follows the number so that the buffer has the right
  // size. With the prefix x, from = 8 and to = 10, the first name x9 uses one digit; at 10 the
  // count rises to two and x10 fits.
  int digits = decimalDigits(from + 1LL);
  long long next = 1;
  for (int d = 0; d < digits; ++d) next *= 10;
  for (int i = from; i < to; ++i) {
    if (i + 1LL >= next) {
      ++digits;
      next *= 10;
    }
    size_t bytes = plen + static_cast<size_t>(digits) + 1;
    rows[i] = static_cast<char*>(malloc(bytes));
    if (!rows[i]) {
      setError("Not possible to allocate storage for %d characters, in\norder to generate a default "
               "name for text matrix element %d.\n",
               static_cast<int>(bytes), i);
      // On failure the whole array is gone, including rows that existed before from. The caller
      // must not use its old pointer after a null result.
      for (int k = 0; k < i; ++k) free(rows[k]);
      free(rows);
      return nullptr;
    }
    snprintf(rows[i], bytes, "%s%d", prefix, i + 1);
  }
  return rows;
}

char** amatTextResize(char** rows, int oldN, int newN, const char* prefix)
{
  if (newN == oldN) return rows;
  // Shrinking to nothing also returns null, so here null is not an error. In all cases the old
  // pointer is to be replaced by the result.
  if (newN <= 0) {
    amatTextDel(rows, oldN);
    return nullptr;
  }
  if (newN < oldN) {
    // The surplus texts are released before the array shrinks, because their pointers are lost
    // afterwards.
    for (int i = newN; i < oldN; ++i) free(rows[i]);
    char** smaller = static_cast<char**>(realloc(rows, static_cast<size_t>(newN) * sizeof(char*)));
    if (!smaller) {
      setError("Not possible to resize text matrix from %d rows to %d rows.\n", oldN, newN);
      amatTextDel(rows, newN);
      return nullptr;
    }
    return smaller;
  }
  char** larger = static_cast<char**>(realloc(rows, static_cast<size_t>(newN) * sizeof(char*)));
  if (!larger) {
    setError("Not possible to resize text matrix from %d rows to %d rows.\n", oldN, newN);
    amatTextDel(rows, oldN);
    return nullptr;
  }
  return amatTextGenElem(larger, prefix, oldN, newN);
}

int amatTextFind(const char* name, AmatMatrix m)
{
  if (!name || !m.data || m.type != charMatrix) return -1;
  char* const* rows = static_cast<char* const*>(m.data);
  // For this search nrowRead is the row to start from, and the search wraps round to the rows
  // before it. A caller that sets it behind the last hit finds names in file order quickly. The
  // matrix is passed by value, so the start row is not moved here.
  int start = m.nrowRead > 0 ? m.nrowRead : 0;
  for (int i = start; i < m.nrow; ++i)
    if (rows[i] && strcmp(rows[i], name) == 0) return i;
  int end = start < m.nrow ? start : m.nrow;
  for (int i = 0; i < end; ++i)
    if (rows[i] && strcmp(rows[i], name) == 0) return i;
  return -1;
}

int* amatTextIndex(int strict, AmatMatrix names, AmatMatrix wanted)
{
  // Returns an array with one 0-based position per wanted name, which the caller frees. Unknown
  // names give -1, or with strict an error and a null result.
  int nw = wanted.nrow > 0 ? wanted.nrow : 0;
  int* index = static_cast<int*>(malloc(static_cast<size_t>(nw > 0 ? nw : 1) * sizeof(int)));
  if (!index) {
    setError("Not possible to allocate storage for %d integer pointers.\n", 8 * nw);
    return nullptr;
  }
  char* const* have = static_cast<char* const*>(names.data);
  char* const* want = static_cast<char* const*>(wanted.data);
  const int n = have ? names.nrow : 0;
  // The search for a name starts behind the previous hit. If both lists have the same order, each
  // name is found at the first comparison instead of after a scan from the front.
  int s = 0;
  for (int i = 0; i < nw; ++i) {
    const char* w = want ? want[i] : nullptr;
    int found = -1;
    if (w) {
      for (int j = s; j < n && found < 0; ++j)
        if (have[j] && strcmp(have[j], w) == 0) found = j;
      if (found >= 0) {
        s = found + 1 == n ? 0 : found + 1;
      } else {
        for (int k = 0; k <= s - 2 && found < 0; ++k)
          if (have[k] && strcmp(have[k], w) == 0) found = k;
        if (found >= 0) s = found + 1 >= n ? 0 : found + 1;
      }
    }
    if (found < 0 && strict) {
      setError("Name \"%.400s\" in matrix \"%.400s\" is unknown.\n", orEmpty(w), orEmpty(wanted.name));
      free(index);
      return nullptr;
    }
    index[i] = found;
  }
  return index;
}

}  // extern "C"
