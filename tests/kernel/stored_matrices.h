// Matrix files whose numbers are stored as the test asks: the same values as
// 32-bit integers, floats, doubles or lines of text, in the text or the
// binary encoding, for the readers that take their numbers as doubles.
#ifndef STORED_MATRICES_H
#define STORED_MATRICES_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "amat.h"

namespace kxtest {

struct StoredMatrix {
    std::string name;
    int type;  // integerMatrix, realMatrix, doubleMatrix or charMatrix
    int nrow, ncol;
    std::vector<double> values;     // column by column; as text: one line of a row's numbers
    std::vector<std::string> rows;  // the lines of a matrix of names
};

// What a reader gets back of value stored as type.
inline double storedAs(int type, double value)
{
    return type == integerMatrix ? std::trunc(value)
           : type == realMatrix  ? static_cast<double>(static_cast<float>(value))
                                 : value;
}

inline std::vector<double> storedAs(int type, const std::vector<double>& values)
{
    std::vector<double> out;
    for (double v : values) out.push_back(storedAs(type, v));
    return out;
}

inline const char* typeName(int type)
{
    return type == integerMatrix ? "int" : type == realMatrix ? "float" : type == doubleMatrix ? "double" : "char";
}

// Writes the matrices to file (format 0 text, 1 binary) under the class and
// version given; false with the reason in amatError.
inline bool writeStored(const std::string& file, int format, const char* className, const char* version,
                        const std::vector<StoredMatrix>& matrices)
{
    const size_t n = matrices.size();
    std::vector<std::vector<int>> ints(n);
    std::vector<std::vector<float>> floats(n);
    std::vector<std::vector<double>> doubles(n);
    std::vector<std::vector<std::string>> lines(n);
    std::vector<std::vector<char*>> pointers(n);
    std::vector<AmatMatrix> m(n);
    std::vector<AmatWriteEntry> entries(n);
    for (size_t k = 0; k < n; ++k) {
        const StoredMatrix& s = matrices[k];
        void* data = nullptr;
        int ncol = s.ncol;
        if (s.type == charMatrix) {
            lines[k] = s.rows;
            for (int i = 0; s.rows.empty() && i < s.nrow; ++i) {
                std::string line;
                for (int j = 0; j < s.ncol; ++j) {
                    char number[40];
                    std::snprintf(number, sizeof number, "%s%.17g", j ? " " : "", s.values[i + j * s.nrow]);
                    line += number;
                }
                lines[k].push_back(line);
            }
            for (std::string& line : lines[k]) pointers[k].push_back(&line[0]);
            data = pointers[k].data();
            ncol = 0;
        }
        else {
            for (double v : s.values) {
                ints[k].push_back(static_cast<int>(storedAs(integerMatrix, v)));
                floats[k].push_back(static_cast<float>(v));
                doubles[k].push_back(v);
            }
            data = s.type == integerMatrix ? static_cast<void*>(ints[k].data())
                   : s.type == realMatrix  ? static_cast<void*>(floats[k].data())
                                           : static_cast<void*>(doubles[k].data());
        }
        amatInitValue(const_cast<char*>(s.name.c_str()), s.nrow, ncol, s.type, data, &m[k]);
        entries[k] = AmatWriteEntry{&m[k], 0, nullptr, nullptr};
    }
    return amatWriteAll(file.c_str(), format, className, version, "stored as the test asks", entries.data(),
                        static_cast<int>(n)) == 0;
}

}  // namespace kxtest

#endif  // STORED_MATRICES_H
