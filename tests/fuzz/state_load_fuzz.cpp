// Fuzz target of instance-state deserialisation. At start-up one instance of
// the test model (tests/fixtures/testmodel) is brought to a running state and
// its snapshot serialised. Every input is then offered twice: as an image of
// its own, and as a list of edits to the good image (a cut or an extension of
// its end, then byte changes aimed mostly at the header, the scalar values,
// the fixed fields of the instance data and its delay record, where the
// structure of an image lives). An image that is taken is restored into the
// instance, evaluated and serialised again. Built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_edits.h"

#include "fmiCommonFunctions_int.h"
#include "fmiMEFunctions_int.h"
#include "kxblock5.h"
#include "tpl.h"

namespace {

int quiet(const char*, ...) { return 0; }
void quietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
void* allocate(size_t n, size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }

const fmi2CallbackFunctions kCallbacks = {quietLogger, allocate, std::free, nullptr, nullptr};
const char* const kGuid = "{7e57e57e-0000-4000-8000-000000000001}";

ModelInstance* instance = nullptr;
fmi2FMUstate target = nullptr;
std::vector<unsigned char> good;
size_t didStart = 0;  // first byte of the instance data in the good image

uint32_t word(const std::vector<unsigned char>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void prepare()
{
    instance = static_cast<ModelInstance*>(
        fmiInstantiate_("fuzz", fmi2ModelExchange, kGuid, nullptr, &kCallbacks, 0, 0));
    if (!instance) std::abort();
    fmiSetupExperiment_(instance, 0, 0.0, 0.0, 0, 0.0);
    fmiEnterInitializationMode_(instance);
    fmiExitInitializationMode_(instance);
    fmi2EventInfo info{};
    fmiNewDiscreteStates_(instance, &info);
    fmiEnterContinuousTimeMode_(instance);
    fmiSetTime_(instance, 0.4);
    const fmi2ValueReference text = (8u << 24);
    const char* value = "fuzzed text";
    fmiSetString_(instance, &text, 1, &value);
    fmi2FMUstate s = nullptr;
    if (fmiGetFMUstate_(instance, &s) != fmi2OK) std::abort();
    size_t n = 0;
    fmiSerializedFMUstateSize_(instance, s, &n);
    good.resize(n);
    if (fmiSerializeFMUstate_(instance, s, reinterpret_cast<fmi2Byte*>(good.data()), n) != fmi2OK)
        std::abort();
    fmiFreeFMUstate_(instance, &s);
    if (fmiGetFMUstate_(instance, &target) != fmi2OK) std::abort();
    // The image ends in the instance data and the delay data, whose count is
    // the last of the twelve counts of the header.
    const size_t delays = static_cast<size_t>(word(good, 76 + 4 * 11)) * sizeof(double);
    const size_t record = static_cast<size_t>(vrxInstanceDataSize());
    didStart = good.size() - delays - record;
    if (word(good, didStart - 4) != record) std::abort();
}

void offer(const unsigned char* image, size_t size)
{
    if (fmiDeSerializeFMUstate_(instance, reinterpret_cast<const fmi2Byte*>(image), size, &target) !=
        fmi2OK)
        return;
    fmiSetFMUstate_(instance, target);
    const fmi2ValueReference outputs[] = {(1u << 28) | (4u << 24), (1u << 28) | (4u << 24) | 1u};
    double y[2];
    fmiGetReal_(instance, outputs, 2, y);
    std::vector<unsigned char> again(size + 64);
    fmiSerializeFMUstate_(instance, target, reinterpret_cast<fmi2Byte*>(again.data()), again.size());
}

// Where an edit lands: the selector's top two bits pick a region.
size_t aim(uint16_t selector, size_t size)
{
    const size_t low = selector & 0x3FFF;
    size_t at = 0;
    switch (selector >> 14) {
    case 0: at = low % 1024; break;                                           // header and scalars
    case 1: at = didStart + low % 512; break;                                 // fixed fields
    case 2: at = didStart + vrxLayout()->delays + low % sizeof(DelayStruct); break;  // ring record
    default: at = static_cast<size_t>(low) * 53; break;                       // anywhere
    }
    return at % size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tpl_hook.oops = quiet;
    prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    offer(data, size);

    const std::vector<unsigned char> image = editedImage(good, data, size, aim);
    offer(image.data(), image.size());
    return 0;
}
