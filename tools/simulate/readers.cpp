// The two files simulate reads: the unit's model description (identifier,
// GUID, counts, default tolerance, variables) and the input table. Both are
// outside input: every count and every cell is checked here, so that the
// run behind can trust them.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>

#include <sys/stat.h>

#include <expat.h>

#include "simulate.h"

namespace simulate {

namespace {

// A decimal count of at most `limit`; an absent attribute is `absent`.
bool count(const std::string& text, unsigned long long limit, unsigned long long absent,
           unsigned long long* value)
{
    if (text.empty()) {
        *value = absent;
        return true;
    }
    if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return *value <= limit;
}

}  // namespace

bool finiteNumber(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*value);
}

std::string number(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string printable(const std::string& text)
{
    constexpr size_t kShown = 200;
    std::string shown = text.size() > kShown ? text.substr(0, kShown) + "..." : text;
    for (char& ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    return shown;
}

const Variable* Description::find(const std::string& name) const
{
    for (const Variable& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

namespace {

// The elements read lie this deep at most: the root, its children, and a
// variable's type.
constexpr size_t kReadDepth = 4;

// What the parser's handlers gather from the model description, and the
// first fault they find in it, at which they stop the parser (a handler may
// still be called after that).
struct Reading {
    XML_Parser parser = nullptr;
    const std::string* path = nullptr;
    Description* d = nullptr;
    std::string identifiers[2];    // of <CoSimulation> and of <ModelExchange>
    size_t depth = 0;              // of the element open now, the root's 1
    std::string open[kReadDepth];  // the open elements' names, from the root on
    std::string fault;
    std::string declared;          // the encoding the XML declaration names

    // Whether the element just opened lies at this path from the root.
    bool at(std::initializer_list<const char*> names) const
    {
        if (names.size() != depth) return false;
        size_t k = 0;
        for (const char* name : names)
            if (open[k++] != name) return false;
        return true;
    }

    void refuse(const std::string& what)
    {
        if (fault.empty()) fault = *path + ": " + what;
        XML_StopParser(parser, XML_FALSE);
    }
};

// The value of an attribute of the element, "" when it has none.
std::string attribute(const XML_Char** attributes, const char* name)
{
    for (; *attributes; attributes += 2)
        if (std::strcmp(attributes[0], name) == 0) return attributes[1];
    return std::string();
}

void XMLCALL opened(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Reading& r = *static_cast<Reading*>(data);
    if (++r.depth > kReadDepth) return;
    r.open[r.depth - 1] = name;
    Description& d = *r.d;
    if (r.at({"fmiModelDescription"})) {
        d.guid = attribute(attributes, "guid");
        // The solver's root finding counts them in an int.
        const std::string text = attribute(attributes, "numberOfEventIndicators");
        unsigned long long n = 0;
        if (!count(text, INT_MAX, 0, &n)) return r.refuse("numberOfEventIndicators is not a count: \"" + text + "\"");
        d.eventIndicators = static_cast<size_t>(n);
    } else if (r.at({"fmiModelDescription", "CoSimulation"})) {
        r.identifiers[0] = attribute(attributes, "modelIdentifier");
    } else if (r.at({"fmiModelDescription", "ModelExchange"})) {
        r.identifiers[1] = attribute(attributes, "modelIdentifier");
    } else if (r.at({"fmiModelDescription", "DefaultExperiment"})) {
        const std::string text = attribute(attributes, "tolerance");
        if (text.empty()) return;
        double tolerance = 0.0;
        if (!finiteNumber(text, &tolerance) || !(tolerance > 0))
            return r.refuse("the default experiment's tolerance is not a positive number: \"" + text + "\"");
        d.defaultTolerance = tolerance;
    } else if (r.at({"fmiModelDescription", "ModelVariables", "ScalarVariable"})) {
        Variable v;
        v.name = attribute(attributes, "name");
        unsigned long long vr = 0;
        if (!count(attribute(attributes, "valueReference"), UINT_MAX, ULLONG_MAX, &vr) || vr == ULLONG_MAX)
            return r.refuse("the variable \"" + v.name + "\" has no valid valueReference");
        v.vr = static_cast<fmi2ValueReference>(vr);
        v.causality = attribute(attributes, "causality");
        d.variables.push_back(v);
    } else if (r.at({"fmiModelDescription", "ModelVariables", "ScalarVariable", "Real"}) &&
               !attribute(attributes, "derivative").empty()) {
        ++d.states;
    }
}

void XMLCALL closed(void* data, const XML_Char*) { --static_cast<Reading*>(data)->depth; }

void XMLCALL declaration(void* data, const XML_Char*, const XML_Char* encoding, int)
{
    static_cast<Reading*>(data)->declared = encoding ? encoding : "";
}

enum class Parsed { kWhole, kRefused, kUnknownEncoding };

// The encoding the first bytes of a file say, as XML's autodetection has
// it: a byte order mark, or, without one, a zero byte in the first two,
// which only UTF-16 has for the ASCII character a document starts with
// (big-endian before it, little-endian after). Null where they say nothing:
// then the declaration decides.
const char* bytesSay(const unsigned char* p, size_t n)
{
    if (n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf) return "UTF-8";
    if (n < 2) return nullptr;
    if ((p[0] == 0xfe && p[1] == 0xff) || p[0] == 0) return "UTF-16BE";
    if ((p[0] == 0xff && p[1] == 0xfe) || p[1] == 0) return "UTF-16LE";
    return nullptr;
}

// Whether the `n` bytes at `p` (up to 4, fewer at the end of the file)
// begin a character of `encoding`, one that the parser reads: else the
// parser's complaint there is about bytes the encoding does not have.
bool encodes(std::string encoding, const unsigned char* p, size_t n)
{
    for (char& ch : encoding) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (n == 0) return false;
    if (encoding == "ISO-8859-1") return true;
    if (encoding == "US-ASCII") return p[0] < 0x80;
    if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
        const bool little = encoding == "UTF-16LE";
        const auto unit = [&](size_t k) { return little ? p[k] | p[k + 1] << 8 : p[k] << 8 | p[k + 1]; };
        const bool high = n >= 2 && unit(0) >= 0xd800 && unit(0) < 0xdc00;  // needs a low surrogate after it
        return n >= 2 && !(unit(0) >= 0xdc00 && unit(0) < 0xe000) &&
               (!high || (n >= 4 && unit(2) >= 0xdc00 && unit(2) < 0xe000));
    }
    // UTF-8: each lead byte's length and the range of the byte after it,
    // which rules out overlong forms, surrogates and what lies past U+10FFFF.
    static const struct {
        unsigned char from, to;
        size_t length;
        unsigned char low, high;
    } kLeads[] = {{0x00, 0x7f, 1, 0, 0},       {0xc2, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf},
                  {0xe1, 0xec, 3, 0x80, 0xbf}, {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf},
                  {0xf0, 0xf0, 4, 0x90, 0xbf}, {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f}};
    for (const auto& lead : kLeads) {
        if (p[0] < lead.from || p[0] > lead.to) continue;
        if (n < lead.length) return false;
        for (size_t k = 1; k < lead.length; ++k)
            if (p[k] < (k == 1 ? lead.low : 0x80) || p[k] > (k == 1 ? lead.high : 0xbf)) return false;
        return true;
    }
    return false;
}

// Parses the description from the start of `in` into r.d: in `encoding`,
// the declaration then not read for one, or, when that is null, in the one
// its declaration names. Refused with the handlers' fault, else the
// parser's own: where it stopped (line and column, both counted from 1)
// and why, and, for bytes that the encoding read does not have, which
// encoding that is.
Parsed parse(std::istream& in, const char* encoding, Reading* r, std::string* error)
{
    const std::string& path = *r->path;
    in.clear();
    in.seekg(0);
    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(encoding),
                                                                         XML_ParserFree);
    if (!parser) {
        *error = path + ": " + XML_ErrorString(XML_ERROR_NO_MEMORY);
        return Parsed::kRefused;
    }
    r->parser = parser.get();
    XML_SetUserData(r->parser, r);
    XML_SetElementHandler(r->parser, opened, closed);
    XML_SetXmlDeclHandler(r->parser, declaration);
    // In chunks that double: a token longer than a chunk (a long attribute,
    // a tag left open) may be scanned again for every chunk that ends inside
    // it, which doubling keeps linear in the file's size.
    int chunk = 1 << 16;
    for (bool last = false; !last; chunk = std::min(chunk, 1 << 29) * 2) {
        char* buffer = static_cast<char*>(XML_GetBuffer(r->parser, chunk));
        if (buffer) {
            // Read so that a failed read shows.
            in.read(buffer, chunk);
            if (in.bad()) {
                *error = "cannot read " + path;
                return Parsed::kRefused;
            }
            last = in.gcount() < chunk;
        }
        if (buffer && XML_ParseBuffer(r->parser, static_cast<int>(in.gcount()), last) == XML_STATUS_OK) continue;
        const XML_Error code = buffer ? XML_GetErrorCode(r->parser) : XML_ERROR_NO_MEMORY;
        if (r->fault.empty() && code == XML_ERROR_UNKNOWN_ENCODING && !encoding) return Parsed::kUnknownEncoding;
        *error = r->fault;
        if (!error->empty()) return Parsed::kRefused;
        *error = path + ":" + std::to_string(XML_GetCurrentLineNumber(r->parser)) + ":" +
                 std::to_string(XML_GetCurrentColumnNumber(r->parser) + 1) + ": " + XML_ErrorString(code);
        const std::string read = encoding ? encoding : !r->declared.empty() ? r->declared : "UTF-8";
        unsigned char there[4];
        in.clear();
        in.seekg(XML_GetCurrentByteIndex(r->parser));
        in.read(reinterpret_cast<char*>(there), sizeof there);
        if ((code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_PARTIAL_CHAR) &&
            !encodes(read, there, static_cast<size_t>(in.gcount())))
            *error += ", read as " + read;
        return Parsed::kRefused;
    }
    return Parsed::kWhole;
}

}  // namespace

bool readDescription(const std::string& folder, const std::string& shown, bool modelExchange, Description* d,
                     std::string* error)
{
    const std::string path = shown + "/modelDescription.xml";
    // What is not a file (a FIFO, which would wait for a writer for ever, a
    // device, a socket, a folder) is refused before it is opened.
    const std::string file = folder + "/modelDescription.xml";
    struct stat info;
    if (stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *error = path + ": not a file (a device, a FIFO, a socket or a folder)";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // In the encoding its first bytes say; where they say none, in the one
    // its declaration names, where the parser knows it (UTF-8, ISO-8859-1,
    // US-ASCII); else as UTF-8, as FMI 2.0 writes a description: a plain
    // ASCII one declaring "utf8", "latin1" or "windows-1252" is not refused
    // for the name alone.
    unsigned char first[3];
    in.read(reinterpret_cast<char*>(first), sizeof first);
    Reading r;
    r.path = &path;
    r.d = d;
    Parsed parsed = parse(in, bytesSay(first, static_cast<size_t>(in.gcount())), &r, error);
    if (parsed == Parsed::kUnknownEncoding) parsed = parse(in, "UTF-8", &r, error);
    if (parsed != Parsed::kWhole) return false;
    if (d->guid.empty()) {
        *error = path + ": the model description names no GUID";
        return false;
    }
    // Each interface type names its own library.
    d->identifier = r.identifiers[modelExchange ? 1 : 0];
    if (d->identifier.empty()) {
        *error = path + ": the model description names no model identifier for " +
                 (modelExchange ? "Model Exchange" : "co-simulation");
        return false;
    }
    // It becomes a path of the library to load: a name with a separator or
    // a ".." in it could load one from anywhere.
    const std::string& id = d->identifier;
    const auto letter = [](char ch) { return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    const bool identifier = letter(id[0]) && std::all_of(id.begin(), id.end(), [&](char ch) {
                                return letter(ch) || (ch >= '0' && ch <= '9');
                            });
    if (!identifier) {
        *error = path + ": the model identifier \"" + printable(id) + "\" is not a C identifier";
        return false;
    }
    return true;
}

namespace {

// Where in the table a complaint points: "<path>:<row>:" or
// "<path>:<row>:<column>:" (both counted from 1).
std::string place(const std::string& path, size_t row, size_t column = 0)
{
    std::string s = path + ":" + std::to_string(row) + ":";
    if (column) s += std::to_string(column) + ":";
    return s + " ";
}

// The cells of one line: split at commas, without the blanks around them and
// without the quotes around a quoted cell. A control byte anywhere (a NUL
// included, which would end the cell for the number reader) is refused.
bool splitRow(std::string line, const std::string& path, size_t row, std::vector<std::string>* cells,
              std::string* error)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A comma that ends the line opens no further cell.
    if (!line.empty() && line.back() == ',') line.pop_back();
    cells->clear();
    size_t from = 0;
    for (;;) {
        const size_t to = std::min(line.find(',', from), line.size());
        std::string cell = line.substr(from, to - from);
        for (const char ch : cell) {
            const unsigned char byte = static_cast<unsigned char>(ch);
            if (byte < 0x20 || byte == 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02x", byte);
                *error = place(path, row, cells->size() + 1) + "control character " + code + " in the cell";
                return false;
            }
        }
        const size_t first = cell.find_first_not_of(' ');
        cell = first == std::string::npos ? std::string() : cell.substr(first, cell.find_last_not_of(' ') + 1 - first);
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
        cells->push_back(cell);
        if (to == line.size()) return true;
        from = to + 1;
    }
}

bool blank(const std::string& line) { return line.find_first_not_of(" \r") == std::string::npos; }

// Linear interpolation between a and b at weight w in [0, 1] that stays
// between them: the plain form where b - a is a number, else a weighted sum,
// whose terms cannot overflow.
double between(double a, double b, double w)
{
    if (w <= 0) return a;
    if (w >= 1) return b;
    const double d = b - a;
    const double v = std::isfinite(d) ? a + w * d : (1 - w) * a + w * b;
    return std::min(std::max(v, std::min(a, b)), std::max(a, b));
}

// Where t lies between t0 < t1, as a weight in [0, 1]; for times so far
// apart that their difference overflows, from their halves.
double weight(double t0, double t1, double t)
{
    double span = t1 - t0, offset = t - t0;
    if (!std::isfinite(span)) {
        span = t1 / 2 - t0 / 2;
        offset = t / 2 - t0 / 2;
    }
    return std::min(std::max(offset / span, 0.0), 1.0);
}

}  // namespace

bool readTable(const std::string& path, Table* table, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "cannot read the input table " + path;
        return false;
    }
    // A table that begins with UTF-8's byte order mark, as spreadsheets and
    // PowerShell write "CSV UTF-8", is the table after it; one in UTF-16
    // (its mark, or its zero bytes) is not read as bytes. Seen in the first
    // line, not by seeking back: a table may be a pipe.
    const char* encoding = bytesSay(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    if (encoding && std::strcmp(encoding, "UTF-8") != 0) {
        *error = path + ": the input table is " + encoding + " text, not UTF-8";
        return false;
    }
    if (encoding) line.erase(0, 3);
    std::vector<std::string> header;
    if (!splitRow(line, path, 1, &header, error)) return false;
    if (header[0] != "time") {
        *error = path + ": the first column must be \"time\"";
        return false;
    }
    for (size_t c = 1; c < header.size(); ++c)
        for (size_t e = 0; e < c; ++e)
            if (header[e] == header[c]) {
                *error = place(path, 1, c + 1) + "the column \"" + header[c] + "\" is named twice (also column " +
                         std::to_string(e + 1) + ")";
                return false;
            }
    table->names.assign(header.begin() + 1, header.end());
    std::vector<std::string> cells;
    for (size_t row = 2; std::getline(in, line); ++row) {
        if (blank(line)) continue;
        if (!splitRow(line, path, row, &cells, error)) return false;
        if (cells.size() != header.size()) {
            *error = place(path, row) + "expected " + std::to_string(header.size()) + " values, found " +
                     std::to_string(cells.size());
            return false;
        }
        std::vector<double> values;
        for (size_t c = 0; c < cells.size(); ++c) {
            double v = 0.0;
            if (!finiteNumber(cells[c], &v)) {
                *error = place(path, row, c + 1) + "expected one finite number, found \"" + cells[c] + "\"";
                return false;
            }
            values.push_back(v);
        }
        if (!table->times.empty() && values[0] < table->times.back()) {
            *error = place(path, row) + "time goes backwards";
            return false;
        }
        table->times.push_back(values[0]);
        table->values.emplace_back(values.begin() + 1, values.end());
    }
    if (in.bad()) {
        *error = "cannot read the input table " + path;
        return false;
    }
    // A header alone gives its columns no value at any time: taken as the
    // start values, or as zeros, it would run a table that is not the one
    // meant.
    if (table->times.empty()) {
        *error = path + ": no rows after the header";
        return false;
    }
    return true;
}

double Table::at(size_t column, double t, bool before) const
{
    if (times.empty()) return 0.0;
    // The rows on either side: k the last row whose value has been reached
    // (time <= t, or < t just before t), k + 1 the next.
    const auto next = before ? std::lower_bound(times.begin(), times.end(), t)
                             : std::upper_bound(times.begin(), times.end(), t);
    if (next == times.begin()) return values.front()[column];
    const size_t k = static_cast<size_t>(next - times.begin()) - 1;
    if (k + 1 == times.size()) return values[k][column];
    return between(values[k][column], values[k + 1][column], weight(times[k], times[k + 1], t));
}

double Table::nextTime(double t) const
{
    const auto next = std::upper_bound(times.begin(), times.end(), t);
    return next == times.end() ? HUGE_VAL : *next;
}

bool Table::jumpsAt(double t) const
{
    const auto rows = std::equal_range(times.begin(), times.end(), t);
    return rows.second - rows.first > 1;
}

}  // namespace simulate
