// simulate's command line, input table and runs, mostly on the tresk unit:
// each case a command line (and a table), the exit code, and the message or
// the result. A run that is refused writes no result file; a run that
// succeeds writes exactly the rows its grid asks for, and one that fails
// the rows before its failure, and ends with a line that says what failed.
// No run leaves a temporary file behind, whatever ends it, but for folders
// deeper than the removal follows, which the run says it leaves.
#include <cctype>
#include <cmath>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "simulate_test_support.h"

using namespace simtest;

namespace {

// Where the run finds its unit: its folder, its archive, an archive made
// here, a folder of a model description alone, a path given as it is (a
// device), a FIFO made here, or a folder made here whose description is a
// FIFO or a socket.
enum class Fmu { Folder, Archive, Crafted, CraftedFolder, Given, Fifo, FifoFolder, SocketFolder };
// When a signal ends the run: as soon as its temporary folder exists, or
// once it writes its result.
enum class When { Unpacking, Running };

struct Case {
    const char* what = "";
    std::vector<std::string> args;  // after the unit; "@table" is the table's path
    std::string table;              // the table's text; empty: no table
    int exitCode = 0;
    // A line of the standard error ("@table", "@fmu" as above); of a run
    // that fails (exit code 1), the start of its last line. Empty: none.
    std::string message;
    std::vector<double> times;      // the result's time column
    std::vector<double> values;     // its `column`; empty: not checked
    std::string column = "Y[0]";    // tresk: the pass-through of U[1]
    bool written = true;            // whether a result file is made
    std::string unit = "tresk";
    Fmu fmu = Fmu::Folder;
    std::string archive;            // the crafted archive's bytes, the crafted folder's description, or the path given
    // Makes the crafted archive from the unit's folder, where it is too
    // large to keep.
    std::string (*build)(const std::string& folder) = nullptr;
    const char* only = nullptr;     // one interface type only
    std::string absent;             // a text the standard error must not hold
    int signal = 0;                 // sent to end the run, at `when`
    When when = When::Running;
    bool closedOutput = false;      // the result goes to kClosedPipe
    bool onStdout = false;          // the result goes to the standard output, a file
    const char* pipe = nullptr;     // or a pipe the test reads: kReadPipe, kOneLinePipe
    // The result's bytes a write call at least takes, on average; 0: not
    // counted.
    size_t perWrite = 0;
    int seconds = kSecondsLimit;    // the run's time bound
    std::string library;            // the crafted folder's library, binaries/linux64/<its file name>
    uint64_t zeros = 0;             // before the crafted archive's bytes, a hole that reads as zeros
    rlim_t addressSpace = 0;        // the run's address space; 0: unbounded
    // A folder of the work folder in which the FMU and the temporary folder
    // lie; whether the run is given them relative to its working folder.
    std::string in;
    bool relative = false;
    // The folder the resource location handed to the unit must name ("@fmu",
    // "@tmp": the absolute paths of the FMU and of the temporary folder).
    std::string resources;
    // Why the temporary folder stays, as the run says it on a line of its
    // own ("simulate: cannot remove the temporary folder <folder>: <why>");
    // empty: it goes.
    std::string left;
    Stderr error = Stderr::File;    // what the standard error is
    uid_t user = 0;                 // who runs it, when the test runs as root; 0: the test's user
};

const double kHuge = 1.7e308;
// A folder name longer than a socket's address (108 bytes) on its own.
const char kLongName[] = "a-folder-whose-name-alone-is-longer-than-the-one-hundred-and-eight-bytes-of-a-socket-address-"
                         "whatever-lies-above";

// A text with NULs in it, whole.
template <size_t N>
std::string nul(const char (&text)[N])
{
    return std::string(text, N - 1);
}

Case make(const char* what, std::vector<std::string> args, std::string table, int exitCode, std::string message,
          std::vector<double> times, std::vector<double> values)
{
    Case c;
    c.what = what;
    c.args = std::move(args);
    c.table = std::move(table);
    c.exitCode = exitCode;
    c.message = std::move(message);
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// Refused before either interface type runs: one run, no result file.
Case refused(const char* what, std::vector<std::string> args, std::string table, int exitCode,
             std::string message)
{
    Case c = make(what, std::move(args), std::move(table), exitCode, std::move(message), {}, {});
    c.written = false;
    c.only = "cs";
    return c;
}

Case result(const char* what, std::vector<std::string> args, std::string table, std::vector<double> times,
            std::vector<double> values = {})
{
    return make(what, std::move(args), std::move(table), 0, "", std::move(times), std::move(values));
}

// A run that fails after the rows at `times`.
Case failed(const char* what, std::vector<std::string> args, std::string table, std::string message,
            std::vector<double> times)
{
    return make(what, std::move(args), std::move(table), 1, std::move(message), std::move(times), {});
}

Case on(const char* unit, Case c) { return c.unit = unit, c; }
Case only(const char* interface, Case c) { return c.only = interface, c; }
Case checking(const char* column, Case c) { return c.column = column, c; }
Case without(const char* text, Case c) { return c.absent = text, c; }
Case fromArchive(Case c) { return c.fmu = Fmu::Archive, c; }
Case crafted(std::string archive, Case c) { return c.fmu = Fmu::Crafted, c.archive = std::move(archive), c; }
Case crafted(std::string (*build)(const std::string&), Case c) { return c.fmu = Fmu::Crafted, c.build = build, c; }
Case craftedFolder(std::string description, Case c)
{
    return c.fmu = Fmu::CraftedFolder, c.archive = std::move(description), c;
}
Case given(const char* path, Case c) { return c.fmu = Fmu::Given, c.archive = path, c; }
Case fifo(Case c) { return c.fmu = Fmu::Fifo, c; }
Case fifoDescription(Case c) { return c.fmu = Fmu::FifoFolder, c; }
Case socketDescription(Case c) { return c.fmu = Fmu::SocketFolder, c; }
Case toClosedPipe(Case c) { return c.closedOutput = true, c.written = false, c; }
Case toStdout(Case c) { return c.onStdout = true, c; }
Case toPipe(const char* pipe, Case c) { return c.onStdout = true, c.pipe = pipe, c; }
Case perWrite(size_t bytes, Case c) { return c.perWrite = bytes, c; }
Case afterZeros(uint64_t zeros, rlim_t addressSpace, Case c)
{
    return c.zeros = zeros, c.addressSpace = addressSpace, c;
}
Case inFolder(const char* name, Case c) { return c.in = name, c; }
Case relative(Case c) { return c.relative = true, c; }
Case naming(const char* resources, Case c) { return c.resources = resources, c; }
Case leaving(const char* why, Case c) { return c.left = why, c; }
Case toFullError(Case c) { return c.error = Stderr::FullPipe, c; }
Case toEmptyPipe(Case c) { return c.error = Stderr::EmptyPipe, c; }
Case asUser(uid_t user, Case c) { return c.user = user, c; }
// An early end for runs that take under a second even with both halves of
// the suite at once on two cores, where a fault would wait for ever (a FIFO,
// a full pipe) or work without end (entities, deep names): far below the
// bound of every run, so that such a fault leaves the rest of the table its
// time.
Case within(int seconds, Case c) { return c.seconds = seconds, c; }

// A run from the archive that the signal ends, at `when`: it exits by the
// signal, and its temporary folder is gone.
Case signalled(const char* what, int signal, When when)
{
    Case c = make(what, {"--stop", "1e9"}, "", 1000 + signal, "", {}, {});
    c.fmu = Fmu::Archive;
    c.signal = signal;
    c.when = when;
    c.only = "cs";
    return c;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

// The unit's folder as Python's zipfile writes it with writestr: permissions
// without a file type, folders known by their names alone.
std::string typeless(const std::string& folder) { return zipOf(folderEntries(folder, 0600, 0700)); }

// The unit's folder with 60,000 files under 20 nested folder entries.
std::string nestedFolders(const std::string& folder)
{
    std::vector<ZipEntry> entries = folderEntries(folder);
    std::string path;
    for (int k = 0; k < 20; ++k) entries.push_back({path += "d" + std::to_string(k) + "/", "", 040755});
    for (int k = 0; k < 60000; ++k) entries.push_back({path + "f" + std::to_string(k), "x"});
    return zipOf(entries);
}

// 100 names 30,000 folders deep.
std::string deepNames(const std::string&)
{
    std::vector<ZipEntry> entries{{"modelDescription.xml", "<fmiModelDescription/>"}};
    const std::string folders = repeated("a/", 30000);
    for (int k = 0; k < 100; ++k) entries.push_back({folders + "f" + std::to_string(k), "x"});
    return zipOf(entries);
}

// A description whose model identifier climbs out of the unit to a library
// that says so when it is loaded.
std::string foreignDescription()
{
    const std::string library = VRX_FOREIGN_LIBRARY;
    const std::string identifier = repeated("../", 64) + library.substr(1, library.size() - 4);  // no "/", ".so"
    return "<fmiModelDescription guid=\"{0}\"><CoSimulation modelIdentifier=\"" + identifier +
           "\"/></fmiModelDescription>";
}
const char kForeign[] = "a foreign library was loaded";

// A unit whose library exits as it is loaded, its timer's signal due while
// the files unpacked beside it are removed at exit.
std::string exitingUnit(const std::string&)
{
    std::vector<ZipEntry> entries{
        {"modelDescription.xml",
         "<fmiModelDescription guid=\"{0}\"><CoSimulation modelIdentifier=\"exiting\"/></fmiModelDescription>"},
        {"binaries/linux64/exiting.so", readFile(VRX_EXITING_LIBRARY), 0100755}};
    for (int k = 0; k < 5000; ++k) entries.push_back({"resources/f" + std::to_string(k), "x"});
    return zipOf(entries);
}

// The unit's folder as an archive, with these replacements made throughout
// its model description, and further entries.
std::string editedUnit(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& edits,
                       const std::vector<ZipEntry>& more = {})
{
    std::vector<ZipEntry> entries = folderEntries(folder);
    for (ZipEntry& e : entries)
        if (e.name == "modelDescription.xml")
            for (const auto& edit : edits)
                for (size_t at = 0; (at = e.data.find(edit.first, at)) != std::string::npos; at += edit.second.size())
                    e.data.replace(at, edit.first.size(), edit.second);
    entries.insert(entries.end(), more.begin(), more.end());
    return zipOf(entries);
}

// A variable described in 1,000,000 characters.
std::string longDescription(const std::string& folder)
{
    return editedUnit(folder, {{"description=\"passed through to Y[0]\"",
                                "description=\"" + std::string(1000000, 'd') + "\""}});
}

// The input U[1] named "café" in an ISO-8859-1 description.
std::string latin1Names(const std::string& folder)
{
    return editedUnit(folder,
                      {{"encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""}, {"name=\"U[1]\"", "name=\"caf\xe9\""}});
}

// A description with the ISO-8859-1 byte of "é" in a text.
const char kCafe[] = "<fmiModelDescription guid=\"{0}\" description=\"caf\xe9\">\n"
                     "  <CoSimulation modelIdentifier=\"tresk\"/>\n</fmiModelDescription>\n";

// The model identifier written with a character reference.
std::string referencedIdentifier(const std::string& folder)
{
    return editedUnit(folder, {{"modelIdentifier=\"tresk\"", "modelIdentifier=\"tr&#101;sk\""}});
}

// The inputs named with character references (U[1] as u&xA) and with an
// escaped ampersand (Aircraft_State as u&amp;1).
std::string referencedNames(const std::string& folder)
{
    return editedUnit(folder, {{"name=\"U[1]\"", "name=\"u&#38;x&#x41;\""},
                               {"name=\"Aircraft_State\"", "name=\"u&amp;amp;1\""}});
}

// Model Exchange in the unit's library, co-simulation in one that is no unit.
std::string ownLibraries(const std::string& folder)
{
    return editedUnit(folder,
                      {{"<CoSimulation modelIdentifier=\"tresk\"", "<CoSimulation modelIdentifier=\"foreign\""}},
                      {{"binaries/linux64/foreign.so", readFile(VRX_FOREIGN_LIBRARY), 0100755}});
}

// Entities that would expand to 10^9 copies of a text.
std::string entityBomb()
{
    std::string dtd = "<!DOCTYPE fmiModelDescription [\n  <!ENTITY e0 \"lol\">\n";
    for (int k = 1; k < 10; ++k) {
        dtd += "  <!ENTITY e" + std::to_string(k) + " \"";
        for (int j = 0; j < 10; ++j) dtd += "&e" + std::to_string(k - 1) + ";";
        dtd += "\">\n";
    }
    return dtd +
           "]>\n<fmiModelDescription guid=\"&e9;\"><CoSimulation modelIdentifier=\"tresk\"/></fmiModelDescription>";
}

// A unit's library that writes into its folder as it is loaded, with a
// chain of `depth` nested folders, and forks a child that ends as `fork`
// says ("exit", or a signal's number), saying so when its folder went with
// the child; with `descriptors`, it leaves none free; then it ends the
// process by `signal`; without one, it is refused as no unit.
const char kGoneWithChild[] = "the unit's folder went with its child";
std::string writingUnit(int signal, int depth = 0, const std::string& fork = "", bool descriptors = false)
{
    std::vector<ZipEntry> entries{
        {"modelDescription.xml",
         "<fmiModelDescription guid=\"{0}\"><CoSimulation modelIdentifier=\"writing\"/></fmiModelDescription>"},
        {"binaries/linux64/writing.so", readFile(VRX_WRITING_LIBRARY), 0100755},
        {"resources/", "", 040755}};
    if (signal != 0) entries.push_back({"resources/signal", std::to_string(signal)});
    if (depth != 0) entries.push_back({"resources/depth", std::to_string(depth)});
    if (!fork.empty()) entries.push_back({"resources/fork", fork});
    if (descriptors) entries.push_back({"resources/descriptors", ""});
    return zipOf(entries);
}

// The unit's folder as an archive.
std::string packed(const std::string& folder) { return zipOf(folderEntries(folder)); }

// The probe unit, which says the resource location it is given, from a
// folder and from an archive.
const char kProbeDescription[] =
    "<fmiModelDescription guid=\"{probe-0000-0000-0001}\"><CoSimulation modelIdentifier=\"probe\"/>"
    "</fmiModelDescription>";
Case probeFolder(Case c)
{
    c.fmu = Fmu::CraftedFolder;
    c.archive = kProbeDescription;
    c.library = VRX_PROBE_LIBRARY;
    return only("cs", c);
}
// The probe unit behind a library that forks a child ending by exit(), for
// both interface types, its state x and its output y.
Case forkingFolder(Case c)
{
    c.fmu = Fmu::CraftedFolder;
    c.archive = "<fmiModelDescription guid=\"{probe-0000-0000-0001}\" numberOfEventIndicators=\"1\">"
                "<CoSimulation modelIdentifier=\"forking\"/><ModelExchange modelIdentifier=\"forking\"/>"
                "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"><Real/></ScalarVariable>"
                "<ScalarVariable name=\"der(x)\" valueReference=\"1\"><Real derivative=\"1\"/></ScalarVariable>"
                "<ScalarVariable name=\"y\" valueReference=\"2\" causality=\"output\"><Real/></ScalarVariable>"
                "</ModelVariables></fmiModelDescription>";
    c.library = VRX_FORKING_LIBRARY;
    return c;
}
// The crafted folder's description with an XML declaration naming this
// encoding before it.
Case declaring(const char* encoding, Case c)
{
    return c.archive = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n" + c.archive, c;
}
std::string probeArchive(const std::string&)
{
    return zipOf({{"modelDescription.xml", kProbeDescription},
                  {"binaries/linux64/probe.so", readFile(VRX_PROBE_LIBRARY), 0100755}});
}

// The tresk unit's description with its input U[1] named "Ué[1]",
// declaring `declared` (null: no declaration), in the bytes `encoding` has
// for it (UTF-8, UTF-16LE or UTF-16BE, else one byte a character), after
// `mark`.
std::string encodedTresk(const char* mark, const char* declared, const std::string& encoding)
{
    std::string text = readFile(VRX_FMU_DIR "/tresk.modelDescription.xml");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    EXPECT_EQ(text.rfind(declaration, 0), 0u);
    text.replace(0, declaration.size(),
                 declared ? "<?xml version=\"1.0\" encoding=\"" + std::string(declared) + "\"?>" : "");
    const size_t at = text.find("name=\"U[1]\"");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 11, "name=\"U\xc3\xa9[1]\"");
    std::string out = mark;
    for (size_t k = 0; k < text.size(); ++k) {
        // Code points below U+0800 only: ASCII and é.
        const unsigned char byte = static_cast<unsigned char>(text[k]);
        const unsigned point = byte < 0x80 ? byte : (byte & 0x1f) << 6 | (text[++k] & 0x3f);
        if (encoding == "UTF-8") out += text.substr(point < 0x80 ? k : k - 1, point < 0x80 ? 1 : 2);
        else if (encoding == "UTF-16LE") out += std::string{static_cast<char>(point & 0xff), static_cast<char>(point >> 8)};
        else if (encoding == "UTF-16BE") out += std::string{static_cast<char>(point >> 8), static_cast<char>(point & 0xff)};
        else out += static_cast<char>(point);
    }
    return out;
}

// Every start of a description against every declaration: a byte order
// mark, or, without one, UTF-16's zero bytes, decides the encoding; only
// where neither does, the declaration. Read, the input named "Ué[1]" runs.
std::vector<Case> encodingCases()
{
    const struct {
        const char* what;
        const char* mark;
        const char* encoding;  // null: the declaration's
    } kStarts[] = {{"UTF-8's byte order mark", "\xef\xbb\xbf", "UTF-8"},
                   {"UTF-16LE's byte order mark", "\xff\xfe", "UTF-16LE"},
                   {"UTF-16BE's byte order mark", "\xfe\xff", "UTF-16BE"},
                   {"UTF-16LE without a byte order mark", "", "UTF-16LE"},
                   {"UTF-16BE without a byte order mark", "", "UTF-16BE"},
                   {"no byte order mark", "", nullptr}};
    const struct {
        const char* declared;
        const char* refused;  // without a mark: the message
    } kDeclarations[] = {
        {nullptr, nullptr},
        {"UTF-8", nullptr},
        {"UTF-16", "simulate: @fmu/modelDescription.xml:1:31: encoding specified in XML declaration is incorrect"},
        {"ISO-8859-1", nullptr},
        {"US-ASCII", "simulate: @fmu/modelDescription.xml:24:28: not well-formed (invalid token), read as US-ASCII"},
        {"windows-1252", "simulate: @fmu/modelDescription.xml:24:28: not well-formed (invalid token), read as UTF-8"},
    };
    std::vector<Case> cases;
    static std::vector<std::string> names;  // the cases keep pointers to them
    names.reserve(std::size(kStarts) * std::size(kDeclarations));
    for (const auto& start : kStarts)
        for (const auto& d : kDeclarations) {
            names.push_back(std::string(start.what) + ", declaring " + (d.declared ? d.declared : "nothing"));
            const std::string encoding = start.encoding ? start.encoding : d.declared ? d.declared : "UTF-8";
            Case c = start.encoding || !d.refused
                         ? result("", {"--input", "@table", "--stop", "1", "--step", "0.5"},
                                  "time,U\xc3\xa9[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1})
                         : refused("", {}, "", 1, d.refused);
            c.what = names.back().c_str();
            c.fmu = Fmu::CraftedFolder;
            c.archive = encodedTresk(start.mark, d.declared, encoding == "UTF-16" ? "UTF-8" : encoding);
            c.library = VRX_UNIT_DIR "/tresk.so";
            cases.push_back(only("cs", c));
        }
    return cases;
}

// A text with its %XX decoded.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '%' && k + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[k + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[k + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += text[k];
        }
    }
    return out;
}

// A table of `rows` rows with times i/(rows - 1) over [0, 1], U[1] the time.
std::string ramp(int rows)
{
    std::string text = "time,U[1]\n";
    char line[64];
    for (int i = 0; i < rows; ++i) {
        const double t = static_cast<double>(i) / (rows - 1);
        std::snprintf(line, sizeof line, "%.17g,%.17g\n", t, t);
        text += line;
    }
    return text;
}

// The times of `steps` steps of 0.5 from 0.
std::vector<double> halves(int steps)
{
    std::vector<double> times;
    for (int k = 0; k <= steps; ++k) times.push_back(0.5 * k);
    return times;
}

// An ASCII text in UTF-16, little-endian or big-endian, after its byte
// order mark where `marked`.
std::string utf16(const std::string& text, bool little, bool marked)
{
    std::string out = marked ? (little ? "\xff\xfe" : "\xfe\xff") : "";
    for (const char ch : text) out += little ? std::string{ch, '\0'} : std::string{'\0', ch};
    return out;
}

const Case kCases[] = {
    // Grids the tool cannot step.
    refused("more steps than the tool counts", {"--stop", "1e300", "--step", "0.5"}, "", 2,
            "simulate: --step 0.5: the run from --start 0 to --stop 1e300 takes more steps than the tool can count "
            "(at most 2^53)"),
    refused("a step far below the run", {"--stop", "8", "--step", "1e-300"}, "", 2,
            "simulate: --step 1e-300: the run from --start 0 to --stop 8 takes more steps than the tool can count "
            "(at most 2^53)"),
    refused("times whose difference overflows", {"--start", "-1e308", "--stop", "1e308"}, "", 2,
            "simulate: --step 0.01: the run from --start -1e308 to --stop 1e308 takes more steps than the tool can "
            "count (at most 2^53)"),
    refused("a step below the resolution of the times",
            {"--start", "1e16", "--stop", "10000000000000008", "--step", "0.5"}, "", 2,
            "simulate: --step 0.5: too small for the times of the run from --start 1e16 to --stop "
            "10000000000000008, which would not advance"),
    // The last step ends at the stop time, whatever the step.
    result("a step longer than the run", {"--stop", "8", "--step", "1e10"}, "", {0, 8}),
    result("a step just shorter than a billion runs", {"--stop", "8", "--step", "7.9e9"}, "", {0, 8}),
    result("a step that does not divide the run", {"--stop", "1", "--step", "0.3"}, "", {0, 0.3, 2 * 0.3, 3 * 0.3, 1}),
    result("a step that divides the run", {"--stop", "1", "--step", "0.25"}, "", {0, 0.25, 0.5, 0.75, 1}),
    result("a run from a start time", {"--start", "2", "--stop", "3", "--step", "0.5"}, "", {2, 2.5, 3}),
    result("a run of no length", {"--start", "1", "--stop", "1"}, "", {1}),
    // Interpolation between finite values stays finite.
    result("values whose difference overflows", {"--input", "@table", "--stop", "2", "--step", "1"},
            "time,U[1]\n0,1.7e308\n2,-1.7e308\n", {0, 1, 2}, {kHuge, 0, -kHuge}),
    result("times whose difference overflows", {"--input", "@table", "--stop", "0"},
           "time,U[1]\n-1.5e308,0\n1.5e308,2\n", {0}, {1}),
    result("a step in the table", {"--input", "@table", "--stop", "2", "--step", "0.5"},
            "time,U[1]\n0,0\n1,1\n1,5\n2,5\n", {0, 0.5, 1, 1.5, 2}, {0, 0.5, 5, 5, 5}),
    // A table after UTF-8's byte order mark, as spreadsheets and PowerShell
    // write "CSV UTF-8", is the table after it; one in UTF-16 is refused,
    // naming its encoding.
    result("a table after UTF-8's byte order mark, its lines ended by CR LF",
           {"--input", "@table", "--stop", "2", "--step", "0.5"},
           "\xef\xbb\xbf" "time,U[1]\r\n0,0\r\n1,1\r\n1,5\r\n2,5\r\n", {0, 0.5, 1, 1.5, 2}, {0, 0.5, 5, 5, 5}),
    result("a table after UTF-8's byte order mark, its header quoted",
           {"--input", "@table", "--stop", "1", "--step", "0.5"}, "\xef\xbb\xbf" "\"time\",\"U[1]\"\n0,0\n1,1\n",
           {0, 0.5, 1}, {0, 0.5, 1}),
    refused("a table in UTF-16LE after its byte order mark", {"--input", "@table"},
            utf16("time,U[1]\r\n0,0\r\n", true, true), 1,
            "simulate: @table: the input table is UTF-16LE text, not UTF-8"),
    refused("a table in UTF-16BE without a byte order mark", {"--input", "@table"},
            utf16("time,U[1]\n0,0\n", false, false), 1,
            "simulate: @table: the input table is UTF-16BE text, not UTF-8"),
    // A cell is one number and nothing after it.
    refused("a NUL after a number", {"--input", "@table"}, nul("time,U[1]\n0,1\0junk\n"), 1,
            "simulate: @table:2:2: control character 0x00 in the cell"),
    refused("a NUL in the time column", {"--input", "@table"}, nul("time,U[1]\n0\0,1\n"), 1,
            "simulate: @table:2:1: control character 0x00 in the cell"),
    refused("a control byte in the header", {"--input", "@table"}, "time,U[1]\x01\n0,1\n", 1,
            "simulate: @table:1:2: control character 0x01 in the cell"),
    refused("something after a number", {"--input", "@table"}, "time,U[1]\n0,1x\n", 1,
            "simulate: @table:2:2: expected one finite number, found \"1x\""),
    refused("two numbers in a cell", {"--input", "@table"}, "time,U[1]\n0,1\n1,1 2\n", 1,
            "simulate: @table:3:2: expected one finite number, found \"1 2\""),
    refused("a number out of range", {"--input", "@table"}, "time,U[1]\n0,1e999\n", 1,
            "simulate: @table:2:2: expected one finite number, found \"1e999\""),
    refused("a name given twice", {"--input", "@table"}, "time,U[1],U[1]\n0,1,2\n", 1,
            "simulate: @table:1:3: the column \"U[1]\" is named twice (also column 2)"),
    refused("a row short of a value", {"--input", "@table"}, "time,Aircraft_State,U[1]\n0,1\n", 1,
            "simulate: @table:2: expected 3 values, found 2"),
    refused("time going backwards", {"--input", "@table"}, "time,U[1]\n1,0\n0,1\n", 1,
            "simulate: @table:3: time goes backwards"),
    // Names are checked before the result file is made.
    refused("a recorded name that is no variable", {"--record", "U[1],Nope"}, "", 1,
            "simulate: not a variable of the model: Nope"),
    refused("a column that is no input", {"--input", "@table"}, "time,Y[0]\n0,1\n", 1,
            "simulate: not an input of the model: Y[0]"),
    // Every option error names the option and its value.
    refused("a stop before the default start", {"--stop", "-1"}, "", 2,
            "simulate: --stop -1: expected a time not before the start time 0"),
    refused("a stop before the start", {"--start", "2", "--stop", "1"}, "", 2,
            "simulate: --stop 1: expected a time not before the start time 2"),
    refused("a step of 0", {"--step", "0"}, "", 2, "simulate: --step 0: expected a positive number"),
    refused("a negative step", {"--step", "-0.1"}, "", 2, "simulate: --step -0.1: expected a positive number"),
    refused("a tolerance of 0", {"--tolerance", "0"}, "", 2, "simulate: --tolerance 0: expected a positive number"),
    refused("a number with a tail", {"--stop", "1x"}, "", 2, "simulate: --stop 1x: expected a finite number"),
    refused("an infinite start", {"--start", "inf"}, "", 2, "simulate: --start inf: expected a finite number"),
    refused("an unknown interface", {"--interface", "xx"}, "", 2, "simulate: --interface xx: expected cs or me"),
    refused("an option without its value", {"--stop"}, "", 2, "simulate: --stop needs a value"),
    refused("an unknown option", {"--bogus", "1"}, "", 2, "simulate: unknown option --bogus"),
    // An empty file name is no file, and an empty argument no FMU.
    refused("an empty input table name", {"--input", ""}, "", 2, "simulate: --input: an empty value names no file"),
    refused("an empty result file name", {"--output", ""}, "", 2, "simulate: --output: an empty value names no file"),
    refused("an empty argument", {""}, "", 2, "simulate: an empty argument names no FMU"),
    refused("a second folder", {"again"}, "", 2, "simulate: a second FMU again (the first is @folder)"),
    // Stops closer than the solver resolves: the model-exchange loop reaches
    // them without it.
    result("a jump one ulp before the stop", {"--input", "@table", "--stop", "1", "--step", "0.5"},
           "time,U[1]\n0,0\n0.9999999999999999,1\n0.9999999999999999,2\n", {0, 0.5, 1},
           {0, 0.5 / 0.9999999999999999, 2}),
    result("a jump one ulp after the start", {"--input", "@table", "--start", "0.1", "--stop", "0.2", "--step", "0.1"},
           "time,U[1]\n0,0\n0.10000000000000002,0\n0.10000000000000002,1\n", {0.1, 0.2}, {0, 1}),
    on("velm", result("two jumps one ulp apart, with states", {"--input", "@table", "--stop", "1", "--step", "0.5"},
                      "time,U[0]\n0,0\n0.5,0\n0.5,1\n0.50000000000000011,1\n0.50000000000000011,2\n",
                      {0, 0.5, 1})),
    // The solver's own steps are bounded, not the stops and events of the
    // loop: rows and events closer than its steps run.
    only("me", result("100,001 rows in one step", {"--input", "@table", "--stop", "1", "--step", "1"}, ramp(100001),
                      {0, 1}, {0, 1})),
    only("me", checking("Y[1]", result("100,000 state events in one step",
                                       {"--input", "@table", "--stop", "1", "--step", "1"},
                                       "time,Aircraft_State\n0,0\n1,100000\n", {0, 1}, {0, 100000}))),
    // A table gives values: a header alone is refused.
    refused("a header without rows", {"--input", "@table"}, "time,U[1]\n", 1, "simulate: @table: no rows after the header"),
    // A result value that is no number ends the run after the rows before it.
    on("engine", failed("an output that overflows", {"--input", "@table", "--stop", "0"}, "time,Mach\n0,1e200\n",
                        "simulate: Y[0] is not a finite number at t = 0 (inf)", {})),
    on("engine", failed("an output that overflows after a jump at the stop",
                        {"--input", "@table", "--stop", "1", "--step", "0.5"}, "time,Mach\n0,0.3\n1,0.3\n1,1e300\n",
                        "simulate: Y[0] is not a finite number at t = 1 (inf)", {0, 0.5})),
    // After fmi2Error the instance is only released, and the run's last line
    // says what failed.
    on("engine", without("fmi2Terminate", failed("a model that cannot start", {"--input", "@table", "--stop", "1"},
                                                 "time,U[8]\n0,-1e6\n",
                                                 "simulate: fmi2ExitInitializationMode returned Error", {}))),
    on("engine", only("cs", without("fmi2Terminate", failed("a step that fails",
                                                            {"--input", "@table", "--stop", "1", "--step", "0.25"},
                                                            "time,U[3]\n0,0\n",
                                                            "simulate: fmi2DoStep returned Error at t = 0.75",
                                                            {0, 0.25, 0.5, 0.75})))),
    // An archive is unpacked into a temporary folder of its own, and only
    // into it.
    fromArchive(result("an archive for its folder", {"--input", "@table", "--stop", "1", "--step", "0.5"},
                       "time,U[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1})),
    crafted("not an archive\n", refused("a file that is no archive", {}, "", 1,
                                          "simulate: @fmu: not an FMU archive (a zip file) nor a folder")),
    // Nor is what is not a file: a device, a FIFO (a pipe's name).
    given("/dev/null", refused("/dev/null", {}, "", 1,
                               "simulate: /dev/null: not an FMU archive (a zip file) nor a folder")),
    within(60, fifo(refused("a FIFO", {}, "", 1, "simulate: @fmu: not an FMU archive (a zip file) nor a folder"))),
    within(60, fifoDescription(refused("a folder whose description is a FIFO", {}, "", 1,
                                       "simulate: @fmu/modelDescription.xml: not a file (a device, a FIFO, a "
                                       "socket or a folder)"))),
    socketDescription(refused("a folder whose description is a socket", {}, "", 1,
                              "simulate: @fmu/modelDescription.xml: not a file (a device, a FIFO, a socket or a "
                              "folder)")),
    inFolder(kLongName, socketDescription(refused("a folder whose description is a socket, at a path longer than a "
                                                  "socket's address takes",
                                                  {}, "", 1,
                                                  "simulate: @fmu/modelDescription.xml: not a file (a device, a FIFO, "
                                                  "a socket or a folder)"))),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>", 0100644, false, true}}),
            refused("a zip64 size marker without its extra field", {}, "", 1,
                    "simulate: @fmu: the archive is damaged: a zip64 size or offset without its extra field")),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {"../escape", "x"}}),
            refused("an entry that climbs out", {}, "", 1,
                    "simulate: @fmu: the entry \"../escape\" is not a plain relative path, and could unpack "
                    "outside its folder")),
    crafted(zipOf({{"/escape", "x"}, {"modelDescription.xml", "<fmiModelDescription/>"}}),
            refused("an entry with an absolute name", {}, "", 1,
                    "simulate: @fmu: the entry \"/escape\" is not a plain relative path, and could unpack outside "
                    "its folder")),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {"binaries", "/usr/lib", 0120777}}),
            refused("an entry that is a link", {}, "", 1,
                    "simulate: @fmu: the entry \"binaries\" is neither a file nor a folder (a symbolic link, say), "
                    "which simulate does not unpack")),
    crafted(zipOf({{"binaries/", ""}, {"binaries/x", "unpacked, then removed"},
                   {"modelDescription.xml", "<fmiModelDescription/>", 0100644, true}}),
            refused("an entry whose checksum differs", {}, "", 1,
                    "simulate: @fmu: the entry \"modelDescription.xml\" is damaged")),
    crafted(zipOf({{"resources/", ""}}), refused("an archive without a description", {}, "", 1,
                                                 "simulate: @fmu: no modelDescription.xml in the archive")),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {"binaries/x", "y"}, {"binaries", "z"}}),
            refused("a file that is the folder of an entry before it", {}, "", 1,
                    "simulate: @fmu: the entry \"binaries/x\" lies in a file")),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {"binaries/", "", 040755}, {"binaries", "z"}}),
            refused("a file that is also a folder", {}, "", 1,
                    "simulate: @fmu: the entry \"binaries\" is in the archive twice")),
    // Archives of writers that record permissions only.
    crafted(typeless, only("cs", result("an archive without file types", {"--input", "@table", "--stop", "1",
                                                                          "--step", "0.5"},
                                        "time,U[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1}))),
    // Paths the file system would refuse are refused before anything is
    // made, and what an archive costs grows with its size.
    within(60, crafted(deepNames, refused("100 names 30,000 folders deep", {}, "", 1,
                                           "simulate: @fmu: the entry \"" + repeated("a/", 100) +
                                               "...\" unpacks to a path of "))),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {repeated("a/", 300) + "f", "x"}}),
            refused("a name 300 folders deep", {}, "", 1,
                    "simulate: @fmu: the entry \"" + repeated("a/", 100) +
                        "...\" lies 300 folders deep, deeper than simulate unpacks (256)")),
    crafted(zipOf({{"modelDescription.xml", "<fmiModelDescription/>"}, {"a/" + std::string(256, 'n'), "x"}}),
            refused("a name of 256 bytes", {}, "", 1,
                    "simulate: @fmu: the entry \"a/" + std::string(198, 'n') +
                        "...\" has a name of 256 bytes in its path, longer than the file system takes (255)")),
    crafted(nestedFolders, only("cs", result("60,000 files under 20 nested folders",
                                             {"--input", "@table", "--stop", "1", "--step", "0.5"},
                                             "time,U[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1}))),
    // The model identifier names a library inside the unit, nothing else:
    // another is refused before anything is loaded.
    crafted(zipOf({{"modelDescription.xml", foreignDescription()}}),
            without(kForeign, refused("an archive whose identifier climbs out", {}, "", 1,
                                      "simulate: @fmu/modelDescription.xml: the model identifier \"../../"))),
    craftedFolder(foreignDescription(),
                  without(kForeign, refused("a folder whose identifier climbs out", {}, "", 1,
                                            "simulate: @fmu/modelDescription.xml: the model identifier \"../../"))),
    // Failures after unpacking name the archive, not the folder that is gone.
    crafted(zipOf({{"modelDescription.xml", nul("\xff\xfe<\0f\0m\0i\0")}}),
            refused("a description that cannot be read", {}, "", 1,
                    "simulate: @fmu/modelDescription.xml:1:2: unclosed token")),
    crafted(zipOf({{"modelDescription.xml",
                    "<fmiModelDescription guid=\"{0}\"><CoSimulation modelIdentifier=\"absent\"/></fmiModelDescription>"}}),
            refused("an archive without its library", {}, "", 1,
                    "simulate: @fmu/binaries/linux64/absent.so: ")),
    // The model description is read as XML: refused where it is not
    // well-formed (line and column), its references decoded once, and its
    // DTD's entities expanded within bounds.
    crafted(longDescription, result("a variable described in 1,000,000 characters",
                                    {"--input", "@table", "--stop", "1", "--step", "0.5"}, "time,U[1]\n0,0\n1,1\n",
                                    {0, 0.5, 1}, {0, 0.5, 1})),
    craftedFolder("<fmiModelDescription guid=\"{0}\">\n  <CoSimulation modelIdentifier=\"tresk\"/>\n"
                  "  <ModelVariables>\n    <ScalarVariable name=\"x\" description=\"" + std::string(30000, 'd'),
                  refused("a tag left open", {}, "", 1, "simulate: @fmu/modelDescription.xml:4:5: unclosed token")),
    craftedFolder("<fmiModelDescription guid=\"{0}\">\n  <CoSimulation modelIdentifier=\"tresk\"/>\n"
                  "  <ModelVariables>\n    <ScalarVariable name=\"x\" valueReference=\"0\"><Real/></Real>\n"
                  "  </ModelVariables>\n</fmiModelDescription>\n",
                  refused("a mismatched end tag", {}, "", 1,
                          "simulate: @fmu/modelDescription.xml:4:58: mismatched tag")),
    crafted(referencedIdentifier, result("a model identifier with a character reference",
                                         {"--input", "@table", "--stop", "1", "--step", "0.5"},
                                         "time,U[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1})),
    crafted(referencedNames, result("names with character references and an escaped ampersand",
                                    {"--input", "@table", "--stop", "1", "--step", "0.5"},
                                    "time,u&xA,u&amp;1\n0,0,0\n1,1,1\n", {0, 0.5, 1}, {0, 0.5, 1})),
    // Read in the encoding the declaration names where the parser knows it,
    // else as UTF-8: a byte that is not valid in the encoding read is
    // refused where it lies, naming that encoding.
    crafted(latin1Names, result("an ISO-8859-1 description with a non-ASCII byte in a name",
                                {"--input", "@table", "--stop", "1", "--step", "0.5"}, "time,caf\xc3\xa9\n0,0\n1,1\n",
                                {0, 0.5, 1}, {0, 0.5, 1})),
    // A complaint names the encoding only where the bytes are not valid in
    // it: not for plain syntax, and in UTF-16 too.
    without(", read as", craftedFolder("<fmiModelDescription guid=\"{0}\" a=b/>",
                                       refused("a syntax error the parser calls an invalid token", {}, "", 1,
                                               "simulate: @fmu/modelDescription.xml:1:35: not well-formed (invalid "
                                               "token)"))),
    craftedFolder(nul("\xff\xfe<\0f\0m\0i\0M\0o\0d\0e\0l\0D\0e\0s\0c\0r\0i\0p\0t\0i\0o\0n\0 \0a\0=\0\"\0"
                      "\x00\xdc\"\0/\0>\0"),
                  refused("an unpaired surrogate in UTF-16LE", {}, "", 1,
                          "simulate: @fmu/modelDescription.xml:1:26: not well-formed (invalid token), read as "
                          "UTF-16LE")),
    declaring("US-ASCII", craftedFolder(kCafe, refused("a non-ASCII byte, declaring US-ASCII", {}, "", 1,
                                                       "simulate: @fmu/modelDescription.xml:2:49: not well-formed "
                                                       "(invalid token), read as US-ASCII"))),
    declaring("utf8", naming("@fmu/resources", probeFolder(result("an ASCII description declaring utf8",
                                                                  {"--stop", "0"}, "", {0})))),
    declaring("UTF8", naming("@fmu/resources", probeFolder(result("an ASCII description declaring UTF8",
                                                                  {"--stop", "0"}, "", {0})))),
    declaring("ascii", naming("@fmu/resources", probeFolder(result("an ASCII description declaring ascii",
                                                                   {"--stop", "0"}, "", {0})))),
    declaring("ISO-8859-15",
              naming("@fmu/resources", probeFolder(result("an ASCII description declaring ISO-8859-15",
                                                          {"--stop", "0"}, "", {0})))),
    declaring("windows-1252",
              naming("@fmu/resources", probeFolder(result("an ASCII description declaring windows-1252",
                                                          {"--stop", "0"}, "", {0})))),
    declaring("latin1", naming("@fmu/resources", probeFolder(result("an ASCII description declaring latin1",
                                                                    {"--stop", "0"}, "", {0})))),
    declaring("latin1", craftedFolder(kCafe, refused("a byte that is not UTF-8, declaring latin1", {}, "", 1,
                                                     "simulate: @fmu/modelDescription.xml:2:49: not well-formed "
                                                     "(invalid token), read as UTF-8"))),
    craftedFolder("<fmiModelDescription guid=\"{0}\"><CoSimulation modelIdentifier=\"tr&amp;amp;esk\"/>"
                  "</fmiModelDescription>",
                  refused("a model identifier with an escaped ampersand", {}, "", 1,
                          "simulate: @fmu/modelDescription.xml: the model identifier \"tr&amp;esk\" is not a C "
                          "identifier")),
    crafted(ownLibraries, only("me", without(kForeign, result("each interface type its own library: Model Exchange",
                                                              {"--input", "@table", "--stop", "1", "--step", "0.5"},
                                                              "time,U[1]\n0,0\n1,1\n", {0, 0.5, 1}, {0, 0.5, 1})))),
    crafted(ownLibraries, refused("each interface type its own library: co-simulation", {}, "", 1,
                                  "simulate: @fmu/binaries/linux64/foreign.so: ")),
    within(60, craftedFolder(entityBomb(), refused("entities that expand to 10^9 copies", {}, "", 1,
                                                   "simulate: @fmu/modelDescription.xml:13:"))),
    // Whatever ends a run from an archive, its temporary folder goes.
    signalled("SIGQUIT while unpacking", SIGQUIT, When::Unpacking),
    signalled("SIGQUIT while running", SIGQUIT, When::Running),
    signalled("SIGALRM while running", SIGALRM, When::Running),
    signalled("SIGUSR1 while unpacking", SIGUSR1, When::Unpacking),
    crafted(exitingUnit, refused("a unit that exits, and a signal while its folder goes at exit", {}, "",
                                 1000 + SIGALRM, "")),
    // With the files the unit wrote into it.
    crafted(writingUnit(SIGTERM), refused("a unit that writes into its folder, then SIGTERM", {}, "",
                                          1000 + SIGTERM, "")),
    crafted(writingUnit(0), refused("a unit that writes into its folder, then is refused", {}, "", 1,
                                    "simulate: @fmu/binaries/linux64/writing.so: ")),
    // Folders deeper than the removal follows stay, and the run says so,
    // whatever ends it.
    leaving("Directory not empty",
            crafted(writingUnit(SIGTERM, 2100), refused("a unit that makes 2,100 nested folders, then SIGTERM", {},
                                                        "", 1000 + SIGTERM, ""))),
    leaving("Directory not empty",
            crafted(writingUnit(0, 2100), refused("a unit that makes 2,100 nested folders, then is refused", {},
                                                  "", 1, "simulate: cannot remove the temporary folder @tmp/"))),
    // A handler writes what the standard error takes at once (here nothing)
    // and ends.
    leaving("Directory not empty", toFullError(within(60, crafted(writingUnit(SIGTERM, 2100),
                                               refused("a unit that makes 2,100 nested folders, then SIGTERM, "
                                                       "its standard error a full pipe",
                                                       {}, "", 1000 + SIGTERM, ""))))),
    // The line after a signal goes to the standard error itself, at once:
    // into a pipe that another user made, and with no descriptor free.
    asUser(1000, toEmptyPipe(leaving("Directory not empty",
                                     crafted(writingUnit(SIGTERM, 2100),
                                             refused("a unit that makes 2,100 nested folders, then SIGTERM, run as "
                                                     "another user, its standard error an empty pipe of root's",
                                                     {}, "", 1000 + SIGTERM, ""))))),
    toEmptyPipe(leaving("Too many open files",
                        crafted(writingUnit(SIGTERM, 0, "", true),
                                refused("a unit that leaves no descriptor free, then SIGTERM, its standard error "
                                        "an empty pipe",
                                        {}, "", 1000 + SIGTERM, "")))),
    // Only the run removes its folder: not a child the unit forks, however
    // the child ends.
    without(kGoneWithChild, crafted(writingUnit(0, 0, "exit"),
                                    refused("a unit whose child process calls exit()", {}, "", 1,
                                            "simulate: @fmu/binaries/linux64/writing.so: "))),
    without(kGoneWithChild, crafted(writingUnit(0, 0, std::to_string(SIGTERM)),
                                    refused("a unit whose child process is ended by SIGTERM", {}, "", 1,
                                            "simulate: @fmu/binaries/linux64/writing.so: "))),
    // Nor does a child that ends by exit() write the rows before it again.
    toStdout(forkingFolder(result("a unit whose child process calls exit(), the result on the standard output",
                                  {"--stop", "1", "--step", "0.5"}, "", {0, 0.5, 1}))),
    toPipe(kReadPipe, forkingFolder(result("a unit whose child process calls exit(), the result in a pipe",
                                           {"--stop", "1", "--step", "0.5"}, "", {0, 0.5, 1}))),
    // The rows go out in blocks, to the standard output as to --output,
    // not a write each.
    perWrite(1024, result("20,000 steps into --output", {"--stop", "10000", "--step", "0.5"}, "", halves(20000))),
    perWrite(1024, toStdout(result("20,000 steps on the standard output, a file", {"--stop", "10000", "--step", "0.5"},
                                   "", halves(20000)))),
    perWrite(1024, toPipe(kReadPipe, result("20,000 steps on the standard output, a pipe",
                                            {"--stop", "10000", "--step", "0.5"}, "", halves(20000)))),
    // A short run reaches a reader that takes one line and goes (`| head
    // -1`) in one piece, before the reader goes.
    toPipe(kOneLinePipe, result("a short run into a reader that takes one line", {"--stop", "1", "--step", "0.5"},
                                "", {0, 0.5, 1})),
    // An archive is read where it is needed, not loaded whole: 3 GB of
    // zeros before one, in 1 GB of address space.
    afterZeros(3ull << 30, 1ull << 30,
               crafted(packed, refused("an archive after 3 GB of zeros, in 1 GB", {}, "", 1,
                                       "simulate: @fmu: not an FMU archive (a zip file) nor a folder"))),
    // The resource location is an absolute file URI, percent-encoded.
    relative(naming("@fmu/resources", probeFolder(result("a relative folder", {"--stop", "0"}, "", {0})))),
    relative(naming("@tmp/simulate-XXXXXX/resources",
                    crafted(probeArchive, only("cs", result("a relative TMPDIR", {"--stop", "0"}, "", {0}))))),
    inFolder("a b#c%d", naming("@fmu/resources", probeFolder(result("a folder in \"a b#c%d\"", {"--stop", "0"},
                                                                   "", {0})))),
    inFolder("a b#c%d", naming("@tmp/simulate-XXXXXX/resources",
                               crafted(probeArchive, only("cs", result("an archive and TMPDIR in \"a b#c%d\"",
                                                                       {"--stop", "0"}, "", {0}))))),
    // A closed output is a result that cannot be written.
    fromArchive(toClosedPipe(failed("a reader that has gone", {}, "", "simulate: cannot write the standard output", {}))),
};

// Binds a socket at `name` in `folder`, from inside it: an address takes
// 108 bytes, less than the path of a folder in a build tree may be. 0, or
// the error.
int bindSocket(const std::string& folder, const char* name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(name) >= sizeof address.sun_path) return ENAMETOOLONG;
    std::strcpy(address.sun_path, name);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = listener >= 0 && chdir(folder.c_str()) == 0 &&
                           bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        _exit(bound ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return errno;
    return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}

std::string replaced(std::string text, const std::string& table, const std::string& folder, const std::string& fmu,
                     const std::string& temporary = "")
{
    for (size_t at; (at = text.find("@table")) != std::string::npos;) text.replace(at, 6, table);
    for (size_t at; (at = text.find("@folder")) != std::string::npos;) text.replace(at, 7, folder);
    for (size_t at; (at = text.find("@fmu")) != std::string::npos;) text.replace(at, 4, fmu);
    for (size_t at; (at = text.find("@tmp")) != std::string::npos;) text.replace(at, 4, temporary);
    return text;
}

}  // namespace

TEST(SimulateCases, Table)
{
    const std::string work = workDirectory();
    int n = 0;
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    for (const Case& c : encodingCases()) cases.push_back(c);
    for (const Case& c : cases) {
        for (const char* interface : {"cs", "me"}) {
            if (c.only && std::string(c.only) != interface) continue;
            SCOPED_TRACE(std::string(c.what) + ", --interface " + interface);
#if defined(__SANITIZE_ADDRESS__)
            if (c.addressSpace != 0) {
                std::cout << "skipped under AddressSanitizer, which cannot start in a bounded address space: "
                          << c.what << "\n";
                continue;
            }
#endif
            const std::string tag = "case" + std::to_string(++n);
            const std::string table = work + "/" + tag + ".csv";
            const std::string result = work + "/" + tag + ".result.csv";
            const std::string base = c.in.empty() ? work : work + "/" + c.in;
            const std::string temporary = base + "/" + tag + ".tmp";
            fs::create_directories(temporary);
            if (!c.table.empty()) writeFile(table, c.table);
            const std::string folder = unitFolder(c.unit, work);
            std::string fmu = folder;
            if (c.fmu == Fmu::Archive) fmu = unitArchive(c.unit, work);
            if (c.fmu == Fmu::Crafted) {
                writeFile(fmu = base + "/" + tag + ".fmu", "");
                fs::resize_file(fmu, c.zeros);
                std::ofstream(fmu, std::ios::binary | std::ios::app) << (c.build ? c.build(folder) : c.archive);
            }
            if (c.fmu == Fmu::Given) fmu = c.archive;
            if (c.fmu == Fmu::Fifo) {
                EXPECT_EQ(mkfifo((fmu = base + "/" + tag + ".fmu").c_str(), 0600), 0);
            }
            if (c.fmu == Fmu::FifoFolder) {
                fs::create_directories(fmu = base + "/" + tag + ".folder");
                EXPECT_EQ(mkfifo((fmu + "/modelDescription.xml").c_str(), 0600), 0);
            }
            if (c.fmu == Fmu::SocketFolder) {
                fs::create_directories(fmu = base + "/" + tag + ".folder");
                const int error = bindSocket(fmu, "modelDescription.xml");
                EXPECT_EQ(error, 0) << fmu << ": " << std::strerror(error);
            }
            if (c.fmu == Fmu::CraftedFolder) {
                fs::create_directories(fmu = base + "/" + tag + ".folder");
                writeFile(fmu + "/modelDescription.xml", c.archive);
                if (!c.library.empty()) {
                    fs::create_directories(fmu + "/binaries/linux64");
                    fs::copy_file(c.library, fmu + "/binaries/linux64/" + fs::path(c.library).filename().string());
                }
            }
            // A relative path is the tool's from its working folder, ours.
            const std::string given = c.relative ? fs::relative(fmu).string() : fmu;
            const std::string givenTemporary = c.relative ? fs::relative(temporary).string() : temporary;
            const std::string resources = replaced(c.resources, table, folder, fs::absolute(given).string(),
                                                   fs::absolute(givenTemporary).string());
            fmu = given;
            std::vector<std::string> args{fmu, "--interface", interface};
            if (!c.closedOutput && !c.onStdout) args.insert(args.end(), {"--output", result});
            for (const std::string& a : c.args) args.push_back(replaced(a, table, folder, fmu));
            uid_t user = c.user;
            if (user != 0 && geteuid() == 0) {
                // What the test made for that user, whatever the umask: the
                // folders down to the FMU open to it, the FMU readable, the
                // temporary folder its own.
                fs::path open = VRX_TEST_WORK;
                for (const fs::path& name : fs::path(base).lexically_relative(open))
                    fs::permissions(open /= name, fs::perms::others_exec, fs::perm_options::add);
                fs::permissions(fmu, fs::perms::others_read, fs::perm_options::add);
                EXPECT_EQ(chown(temporary.c_str(), user, user), 0) << temporary;
                if (!reaches(user, {{VRX_SIMULATE, X_OK}, {temporary, W_OK | X_OK}, {fmu, R_OK}})) {
                    std::cout << "run as the test's own user, as user " << user << " cannot reach the tool or the "
                              << "test's folders (a folder on the way is closed to others): " << c.what << "\n";
                    user = 0;
                }
            }
            const Child child = start(args, work, tag, c.closedOutput ? kClosedPipe : c.pipe ? c.pipe : "",
                                      givenTemporary, c.addressSpace, c.error, user);
            const auto ready = [&] {
                std::error_code ec;
                if (c.when == When::Unpacking) return !fs::is_empty(temporary, ec);
                return fs::file_size(result, ec) > 0 && !ec;
            };
            const Outcome o = wait(child, !c.closedOutput, c.seconds, c.signal, ready);
            EXPECT_TRUE(o.bounded);
            EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
            const std::string message = replaced(c.message, table, folder, fmu, temporary);
            if (c.exitCode == 1) {
                EXPECT_EQ(lastLine(o.err).rfind(message, 0), 0u) << o.err;
            } else if (!message.empty()) {
                EXPECT_NE(o.err.find(message + "\n"), std::string::npos) << o.err;
            }
            if (c.exitCode == 2) {
                EXPECT_NE(o.err.find("usage: simulate"), std::string::npos) << o.err;
            }
            if (!c.absent.empty()) {
                EXPECT_EQ(o.err.find(c.absent), std::string::npos) << o.err;
            }
            if (!c.resources.empty()) {
                const std::string said = "resource location ";
                const size_t at = o.err.find(said);
                const std::string uri = at == std::string::npos
                                            ? ""
                                            : o.err.substr(at + said.size(), o.err.find('\n', at) - at - said.size());
                EXPECT_EQ(uri.rfind("file:///", 0), 0u) << o.err;
                EXPECT_EQ(uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/:%"),
                          std::string::npos)
                    << uri;
                std::string path = percentDecoded(uri.substr(std::min<size_t>(uri.size(), 7)));
                // The temporary folder's own name is mkdtemp's.
                const size_t own = path.rfind("/simulate-");
                if (c.fmu == Fmu::Crafted && own != std::string::npos) path.replace(own + 10, 6, "XXXXXX");
                EXPECT_EQ(path, resources) << uri;
            }
            if (c.left.empty()) {
                EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary file is left in " << temporary;
            } else {
                // The folder's own name is mkdtemp's.
                const std::string said = "simulate: cannot remove the temporary folder " + temporary + "/simulate-";
                const size_t at = o.err.find(said);
                const std::string line = at == std::string::npos ? "" : o.err.substr(at, o.err.find('\n', at) - at);
                if (c.error != Stderr::FullPipe) {
                    EXPECT_EQ(line.substr(std::min(line.size(), said.size() + 6)), ": " + c.left) << o.err;
                }
                EXPECT_FALSE(fs::is_empty(temporary));
                EXPECT_TRUE(removeAll(temporary)) << temporary << ": " << std::strerror(errno);
            }
            if (c.fmu == Fmu::Fifo || c.fmu == Fmu::FifoFolder || c.fmu == Fmu::SocketFolder) {
                EXPECT_TRUE(removeAll(fmu)) << fmu << ": " << std::strerror(errno);
            }
            if (c.signal) continue;
            if (!c.written) {
                EXPECT_FALSE(fs::exists(result)) << "a refused run left a result file";
                continue;
            }
            const std::string text = c.onStdout ? o.out : readFile(result);
            if (c.perWrite != 0) {
                EXPECT_GT(o.writes, 0);
                EXPECT_LE(static_cast<size_t>(o.writes) * c.perWrite, text.size()) << o.writes << " writes";
            }
            const Csv csv = parseCsv(text);
            if (c.unit == "tresk" && c.resources.empty() && c.library != VRX_FORKING_LIBRARY) {  // not the probe unit
                EXPECT_EQ(csv.names, (std::vector<std::string>{"time", "Y[0]", "Y[1]"}));
            }
            // A case that fails goes on to the next.
            EXPECT_EQ(csv.rows.size(), c.times.size());
            if (csv.rows.size() != c.times.size()) continue;
            const size_t column = c.values.empty() ? 0 : csv.column(c.column);
            for (size_t k = 0; k < c.times.size(); ++k) {
                EXPECT_EQ(csv.rows[k][0], c.times[k]) << "row " << k;
                if (!c.values.empty()) {
                    EXPECT_EQ(csv.rows[k][column], c.values[k]) << "row " << k;
                }
            }
        }
    }
}

// A result that cannot be written is a failed run that names where it went:
// a full disk, for the file and for the standard output.
TEST(SimulateCases, FullDisk)
{
    const std::string work = workDirectory();
    const std::string folder = unitFolder("tresk", work);
    for (const char* interface : {"cs", "me"}) {
        SCOPED_TRACE(interface);
        const Outcome file = run({folder, "--interface", interface, "--output", "/dev/full"}, work, "file");
        EXPECT_EQ(file.exitCode, 1);
        EXPECT_NE(file.err.find("simulate: cannot write /dev/full\n"), std::string::npos) << file.err;
        const Outcome out = run({folder, "--interface", interface}, work, "stdout", "/dev/full");
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_NE(out.err.find("simulate: cannot write the standard output\n"), std::string::npos) << out.err;
    }
}

TEST(SimulateCases, HelpPrintsTheUsage)
{
    const std::string work = workDirectory();
    const Outcome o = run({"--help"}, work);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out.rfind("usage: simulate <fmu archive or folder>", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("[--interface cs|me]"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
}
