// describe: prints the modelDescription.xml of a model unit. Linked with the
// unit's own generated code and its description table, so that everything
// the description says comes from the model itself: the dimensions
// (GetDimensions4), the start values (declare_), the GUID (GUIDString), the
// names, demand levels and dependencies (vrx_describe.h), and each
// variable's causality, variability and initial attribute as the runtime
// makes them of its category, the description table and the states the
// initial equations compute (vrxVariableKindOf): the unit refuses a host's
// sets by the same kinds.
//
// Value references carry the category in bits 24 to 27 and the demand level a
// get needs in bits 28 to 31, as the interface decodes them.
//
//   usage: describe [output file]   (standard output without one)
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kxblock5.h"
#include "vrx_describe.h"

extern "C" const char GUIDString[];

namespace {

// The variable arrays of the block interface, in the order the description
// lists them, with their value-reference category and the demand level at
// which the model computes them.
struct Category {
    const char* array;
    unsigned code;     // value-reference category
    int defaultLevel;  // demand level at which the model computes it
};
constexpr Category kStates = {"X", 2, 0};
constexpr Category kDerivatives = {"F", 3, 2};
constexpr Category kInputs = {"U", 5, 0};
constexpr Category kOutputs = {"Y", 4, 1};
constexpr Category kParameters = {"DP", 1, 0};
constexpr Category kAuxiliaries = {"W", 6, 2};

struct Variable {
    std::string key;
    std::string name;
    std::string description;
    const Category* category;
    int index;
    unsigned valueReference;
    VrxVariableKind kind;
    double start;
    bool dependenciesGiven;                 // false: the attribute is left out
    std::vector<std::string> dependencies;  // keys
};

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

const VrxVariableDescription* described(const std::string& key)
{
    for (int i = 0; i < vrxModelVariableCount; ++i)
        if (key == vrxModelVariables[i].key) return &vrxModelVariables[i];
    return nullptr;
}

// Whether a start value is written: FMI 2.0 wants one for what a host may
// give an initial value (exact, approx, an input) and none for what is
// calculated.
bool hasStart(const VrxVariableKind& k) { return k.initial != VRX_CALCULATED; }

bool addArray(std::vector<Variable>& out, const Category& c, int count, const double* starts)
{
    for (int i = 0; i < count; ++i) {
        Variable v;
        v.key = std::string(c.array) + "[" + std::to_string(i) + "]";
        v.name = v.key;
        v.category = &c;
        v.index = i;
        if (!vrxVariableKindOf(c.code, static_cast<unsigned>(i), &v.kind)) {
            std::fprintf(stderr, "describe: %s has no kind\n", v.key.c_str());
            return false;
        }
        v.start = starts ? starts[i] : 0.0;
        v.dependenciesGiven = false;
        int level = c.defaultLevel;
        if (const VrxVariableDescription* d = described(v.key)) {
            VrxVariability named;
            if (d->variability && !vrxVariabilityNamed(d->variability, &named)) {
                std::fprintf(stderr, "describe: %s: no variability \"%s\"\n", v.key.c_str(),
                             d->variability);
                return false;
            }
            if (d->name) v.name = d->name;
            if (d->description) v.description = d->description;
            if (d->level >= 0) level = d->level;
            if (d->dependencies) {
                v.dependenciesGiven = true;
                std::istringstream keys(d->dependencies);
                for (std::string k; keys >> k;) v.dependencies.push_back(k);
            }
        }
        v.valueReference = (static_cast<unsigned>(level) << 28) | (c.code << 24) |
                           static_cast<unsigned>(i);
        out.push_back(v);
    }
    return true;
}

// The dependencies attribute of an output or derivative: the 1-based
// indices of the known variables it depends on, in ascending order, or
// nothing where the model gives no list (it then depends on every known).
// The knowns are the states and the inputs: a list naming anything else is
// no list of them.
bool dependencies(const Variable& v, const std::vector<Variable>& vars,
                  const std::map<std::string, size_t>& position, std::string* attribute)
{
    attribute->clear();
    if (!v.dependenciesGiven) return true;
    std::set<size_t> indices;
    for (const std::string& key : v.dependencies) {
        auto at = position.find(key);
        if (at == position.end() ||
            (vars[at->second].category != &kStates && vars[at->second].category != &kInputs)) {
            std::fprintf(stderr, "describe: %s depends on %s, which is no state or input\n",
                         v.key.c_str(), key.c_str());
            return false;
        }
        indices.insert(at->second + 1);
    }
    *attribute = " dependencies=\"";
    for (size_t index : indices)
        *attribute += (index == *indices.begin() ? "" : " ") + std::to_string(index);
    *attribute += "\"";
    return true;
}

// The ModelStructure list of `wanted` variables, each with its dependencies.
bool structure(std::ostream& xml, const char* element, const std::vector<Variable>& vars,
               const std::map<std::string, size_t>& position, const Category& wanted)
{
    std::ostringstream body;
    for (size_t k = 0; k < vars.size(); ++k) {
        if (vars[k].category != &wanted) continue;
        std::string attribute;
        if (!dependencies(vars[k], vars, position, &attribute)) return false;
        body << "      <Unknown index=\"" << k + 1 << "\"" << attribute << "/>\n";
    }
    if (!body.str().empty())
        xml << "    <" << element << ">\n" << body.str() << "    </" << element << ">\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae, nd1, nd2;
    GetDimensions4(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae, &nd1, &nd2);
    std::vector<double> x(nx + 1), dp(np + 1), u(nu + 1);
    std::vector<char*> strings(nsp + 1, nullptr);
    int status = 0;
    declare_(x.data(), dp.data(), u.data(), strings.data(), &status);
    if (status != 0) {
        std::fprintf(stderr, "describe: the model's declaration failed (%d)\n", status);
        return 1;
    }

    std::vector<Variable> vars;
    if (!addArray(vars, kStates, nx, x.data()) || !addArray(vars, kDerivatives, nx, nullptr) ||
        !addArray(vars, kInputs, nu, u.data()) || !addArray(vars, kOutputs, ny, nullptr) ||
        !addArray(vars, kParameters, np, dp.data()) || !addArray(vars, kAuxiliaries, nw, nullptr))
        return 1;
    std::map<std::string, size_t> position;
    for (size_t k = 0; k < vars.size(); ++k) position[vars[k].key] = k;
    // The table of the states the initial equations compute names states,
    // each once.
    std::set<int> listed;
    for (int k = 0; k < vrxCalculatedStateCount; ++k) {
        const int index = vrxCalculatedStates[k];
        if (index < 0 || index >= nx || !listed.insert(index).second) {
            std::fprintf(stderr, "describe: calculated state %d: no state, or listed twice\n", index);
            return 1;
        }
    }

    // Capabilities of the interface every unit carries: directional
    // derivatives, variable communication steps, linear input extrapolation
    // and first-order output derivatives. Instance states are declared only
    // once the unit can get, set and serialise them.
    constexpr bool kInstanceStates = true;
    const std::string states = kInstanceStates ? "true" : "false";
    const std::string common =
        "needsExecutionTool=\"false\" canBeInstantiatedOnlyOncePerProcess=\"false\"\n"
        "    canNotUseMemoryManagementFunctions=\"false\" canGetAndSetFMUstate=\"" + states +
        "\"\n    canSerializeFMUstate=\"" + states + "\" providesDirectionalDerivative=\"true\"";

    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" << escape(vrxModelName)
        << "\"\n  guid=\"" << escape(GUIDString) << "\"\n"
        << "  generationTool=\"Corvane\" variableNamingConvention=\"flat\"\n"
        << "  numberOfEventIndicators=\"" << 2 * nrel << "\">\n"
        << "  <ModelExchange modelIdentifier=\"" << escape(vrxModelIdentifier) << "\"\n    "
        << common << "\n    completedIntegratorStepNotNeeded=\"false\"/>\n"
        << "  <CoSimulation modelIdentifier=\"" << escape(vrxModelIdentifier) << "\"\n    "
        << common << "\n    canHandleVariableCommunicationStepSize=\"true\""
        << " canInterpolateInputs=\"true\"\n    maxOutputDerivativeOrder=\"1\""
        << " canRunAsynchronuously=\"false\"/>\n"
        << "  <ModelVariables>\n";
    for (size_t k = 0; k < vars.size(); ++k) {
        const Variable& v = vars[k];
        xml << "    <!-- index " << k + 1 << ": " << v.key << " -->\n"
            << "    <ScalarVariable name=\"" << escape(v.name) << "\" valueReference=\""
            << v.valueReference << "\"";
        if (!v.description.empty()) xml << "\n      description=\"" << escape(v.description) << "\"";
        xml << "\n      causality=\"" << vrxCausalityName(v.kind.causality) << "\" variability=\""
            << vrxVariabilityName(v.kind.variability) << "\"";
        if (const char* initial = vrxInitialName(v.kind.initial)) xml << " initial=\"" << initial << "\"";
        xml << ">\n      <Real";
        if (hasStart(v.kind)) xml << " start=\"" << number(v.start) << "\"";
        if (v.category == &kDerivatives)
            xml << " derivative=\"" << position["X[" + std::to_string(v.index) + "]"] + 1 << "\"";
        xml << "/>\n    </ScalarVariable>\n";
    }
    xml << "  </ModelVariables>\n  <ModelStructure>\n";
    if (!structure(xml, "Outputs", vars, position, kOutputs) ||
        !structure(xml, "Derivatives", vars, position, kDerivatives))
        return 1;
    // The unknowns of initialisation mode, in index order: the calculated
    // states, the derivatives and the outputs. Every tunable parameter is a
    // known there too, and the model's lists name none: each is left without
    // a list (it depends on every known).
    std::ostringstream list;
    for (size_t k = 0; k < vars.size(); ++k)
        if ((vars[k].category == &kStates && vars[k].kind.initial == VRX_CALCULATED) ||
            vars[k].category == &kDerivatives || vars[k].category == &kOutputs)
            list << "      <Unknown index=\"" << k + 1 << "\"/>\n";
    if (!list.str().empty()) xml << "    <InitialUnknowns>\n" << list.str() << "    </InitialUnknowns>\n";
    xml << "  </ModelStructure>\n</fmiModelDescription>\n";

    FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!out) {
        std::fprintf(stderr, "describe: cannot write %s\n", argv[1]);
        return 1;
    }
    const std::string text = xml.str();
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out != stdout && std::fclose(out) != 0) return 1;
    return ok ? 0 : 1;
}
