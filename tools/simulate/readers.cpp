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
#include <regex>

#include "simulate.h"

namespace simulate {

namespace {

// The value of attribute `name` of a tag, "" when it has none. A plain
// search: descriptions of large units have tens of thousands of tags.
std::string attribute(const std::string& tag, const std::string& name)
{
    const std::string key = name + "=\"";
    for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        const size_t from = at + key.size(), to = tag.find('"', from);
        return to == std::string::npos ? std::string() : tag.substr(from, to - from);
    }
    return std::string();
}

std::string unescape(std::string s)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& e : entities)
        for (size_t at; (at = s.find(e.first)) != std::string::npos;)
            s.replace(at, std::strlen(e.first), e.second);
    return s;
}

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

bool readDescription(const std::string& folder, const std::string& shown, Description* d, std::string* error)
{
    std::ifstream in(folder + "/modelDescription.xml");
    const std::string path = shown + "/modelDescription.xml";
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // Read so that a failed read shows (a folder by the file's name, say).
    std::string xml;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) xml.append(chunk, static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    const std::regex tagRe(
        "<(fmiModelDescription|CoSimulation|ModelExchange|DefaultExperiment|ScalarVariable|Real)\\b[^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tagRe); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        const std::string kind = (*it)[1].str();
        if (kind == "fmiModelDescription") {
            d->guid = unescape(attribute(tag, "guid"));
            // The solver's root finding counts them in an int.
            unsigned long long n = 0;
            if (!count(attribute(tag, "numberOfEventIndicators"), INT_MAX, 0, &n)) {
                *error = path + ": numberOfEventIndicators is not a count: \"" +
                         attribute(tag, "numberOfEventIndicators") + "\"";
                return false;
            }
            d->eventIndicators = static_cast<size_t>(n);
        } else if (kind == "CoSimulation" || kind == "ModelExchange") {
            if (d->identifier.empty()) d->identifier = unescape(attribute(tag, "modelIdentifier"));
        } else if (kind == "DefaultExperiment") {
            const std::string text = attribute(tag, "tolerance");
            if (text.empty()) continue;
            double tolerance = 0.0;
            if (!finiteNumber(text, &tolerance) || !(tolerance > 0)) {
                *error = path + ": the default experiment's tolerance is not a positive number: \"" + text + "\"";
                return false;
            }
            d->defaultTolerance = tolerance;
        } else if (kind == "ScalarVariable") {
            Variable v;
            v.name = unescape(attribute(tag, "name"));
            unsigned long long vr = 0;
            if (!count(attribute(tag, "valueReference"), UINT_MAX, ULLONG_MAX, &vr) || vr == ULLONG_MAX) {
                *error = path + ": the variable \"" + v.name + "\" has no valid valueReference";
                return false;
            }
            v.vr = static_cast<fmi2ValueReference>(vr);
            v.causality = attribute(tag, "causality");
            d->variables.push_back(v);
        } else if (!attribute(tag, "derivative").empty()) {
            ++d->states;
        }
    }
    if (d->identifier.empty() || d->guid.empty()) {
        *error = path + ": the model description names no model identifier or GUID";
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
