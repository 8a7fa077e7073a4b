// Helpers of the tests of arrays in matrix files: a scratch directory of its
// own for every test (both runtime builds run in parallel), matrix files
// written through the matrix library, and release of the texts the String
// reader leaves on the general heap.
#ifndef MATRIXIO_TEST_SUPPORT_H
#define MATRIXIO_TEST_SUPPORT_H

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amat.h"
#include "kxruntime_matrixio.h"
#include "matrixop_test_support.h"

namespace miotest {

inline std::string workPath(const std::string& file)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(VRX_TEST_WORK) + "/h16_w" + std::to_string(VRX_WINDOWS_BUILD) + "_" +
                      info->test_suite_name() + "_" + info->name();
    mkdir(dir.c_str(), 0777);
    return dir + "/" + file;
}

inline std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One matrix of a file written by the tests, elements in file (column) order.
struct FileMatrix {
    std::string name;
    int type;
    int nrow;
    int ncol;
    std::vector<double> numbers;
    std::vector<std::string> rows;  // charMatrix
};

// Writes the matrices in the text (format 0) or binary (format 1) encoding.
inline void writeMatrices(const std::string& file, int format, const std::vector<FileMatrix>& list)
{
    AmatPutFile out;
    ASSERT_EQ(amatPutOpen(file.c_str(), format, binNormal, "", "", "", &out), 0) << amatError;
    for (const FileMatrix& f : list) {
        std::vector<int> ints(f.numbers.begin(), f.numbers.end());
        std::vector<float> floats(f.numbers.begin(), f.numbers.end());
        std::vector<double> doubles(f.numbers);
        std::vector<const char*> rows;
        for (const std::string& r : f.rows) rows.push_back(r.c_str());
        void* data = f.type == integerMatrix ? static_cast<void*>(ints.data())
                     : f.type == realMatrix  ? static_cast<void*>(floats.data())
                     : f.type == charMatrix  ? static_cast<void*>(rows.data())
                                             : static_cast<void*>(doubles.data());
        AmatMatrix m;
        amatInitValue(const_cast<char*>(f.name.c_str()), f.nrow, f.ncol, f.type, data, &m);
        ASSERT_EQ(amatPutMatrix(&out, m), 0) << amatError;
    }
    amatPutClose(&out);
}

// Name, kind, rows and columns of every matrix of a file, through the
// library's own listing and size readers.
inline std::vector<std::string> listing(const std::string& file)
{
    std::vector<std::string> out;
    StringArray l = readMATmatrices_M(file.c_str());
    for (int k = 0; k < l.dims[0]; ++k) {
        IntegerArray s = readMatrixSize(file.c_str(), l.data[2 * k]);
        out.push_back(std::string(l.data[2 * k]) + ":" + l.data[2 * k + 1] + ":" + std::to_string(s.data[0]) +
                      "x" + std::to_string(s.data[1]));
    }
    return out;
}

// The String reader's texts live on the general heap, owned by the caller.
inline std::vector<std::string> takeTexts(StringArray a)
{
    std::vector<std::string> texts;
    for (int k = 0; k < StringNrElements(a); ++k) {
        texts.push_back(a.data[k]);
        if (a.data[k][0]) free(const_cast<char*>(a.data[k]));
    }
    return texts;
}

}  // namespace miotest

#endif
