// Fuzz target of the kernel's instance-state images. At start-up a kernel
// instance of the test block (tests/fixtures/kernelblock) is laid out, its
// model evaluated once and its snapshot serialised. Every input is offered
// twice: as an image of its own, and as edits to the good image (a cut or an
// extension of its end, then byte changes aimed mostly at the head of the
// image, the block part's dimensions and the template part, where the
// structure lives). An image that is taken is restored into the instance,
// which is then saved into the same snapshot and serialised again. Built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_edits.h"

#include "kxaux.h"
#include "kxblock5.h"
#include "kxblocks.h"
#include "kxstate.h"
#include "rsyaux.h"
#include "tpl.h"

namespace {

int quiet(int, const char*) { return 0; }

ThreadCorvsimSimulator* instance = nullptr;
CorvsimFMUState* target = nullptr;
std::vector<unsigned char> good;
void* arrays[8];  // the work arrays' storage, reachable until the end
int arrayCount = 0;
size_t blockStart = 0;     // first byte of the block part in the good image
size_t templateStart = 0;  // first byte of the template part

KxWorkIndex make(int n, int type)
{
    KxWorkIndex index = 0;
    const int one = 1;
    int ierr = 0;
    rsyspg_(&index, &n, &one, &type, &ierr);
    if (ierr) std::abort();
    unsigned char* first = static_cast<unsigned char*>(rsyWorkAddress(index, type));
    if (arrayCount < 8) arrays[arrayCount++] = first - first[-1];
    return index;
}

size_t find(const std::vector<unsigned char>& b, const void* what, size_t n)
{
    for (size_t i = 0; i + n <= b.size(); ++i)
        if (std::memcmp(&b[i], what, n) == 0) return i;
    std::abort();
}

void prepare()
{
    instance = static_cast<ThreadCorvsimSimulator*>(std::calloc(1, sizeof(ThreadCorvsimSimulator)));
    corvsimSetThreadData(instance);
    initializeThreadCorvsimSimulator2(0);
    ThreadCorvsimSimulator* s = instance;
    s->messageCallback = quiet;
    s->IBLOCK = 1;
    s->NXMAX = s->NX = 2, s->NU = 1, s->NY = 2, s->NZMAX = s->NZ = 2, s->NW = 1;
    s->inputFileRecord.nx = 2, s->inputFileRecord.nu = 1, s->inputFileRecord.ny = 2;
    s->blockLength = 11;
    s->valueBlock = make(11, 3);
    s->savedValueBlock = make(11, 3);
    s->xBlock = s->valueBlock + 1, s->uBlock = s->xBlock + 2, s->yBlock = s->uBlock + 1;
    s->zBlock = s->yBlock + 2, s->wBlock = s->zBlock + 2, s->xdBlock = s->wBlock + 1;
    s->savedXd = s->savedValueBlock + (s->xdBlock - s->valueBlock);
    s->dpIndex = make(1, 3), s->dpLength = 1;
    s->rwIndex = make(2 + 2 + 1 + 2 + 16, 3), s->rwLength = 23;
    s->iwIndex = make(4 + 32, 1), s->iwLength = 36;
    s->cuserIndex = make(1, 4);
    int* IW = static_cast<int*>(rsyWorkAddress(s->iwIndex, 1));
    IW[0] = 2, IW[1] = 2, IW[2] = 1, IW[3] = 2;
    static_cast<double*>(rsyWorkAddress(s->dpIndex, 3))[0] = 1.5;
    double* x = static_cast<double*>(rsyWorkAddress(s->xBlock, 3));
    x[0] = 1.0, x[1] = 0.25;
    s->addInfo.nStringParameters = s->stringParCount = 1;
    s->stringParBuffers = static_cast<char**>(std::calloc(2, sizeof(char*)));
    s->stringParBuffers[0] = static_cast<char*>(std::calloc(501, 1));
    std::strcpy(s->stringParBuffers[0], "fuzzed text");
    s->prevOutputCount = 2;
    s->prevOutputs = static_cast<double*>(std::calloc(2, sizeof(double)));
    int one = 1, icall[3] = {0, 0, 0}, status = 0;
    double t = 0.4;
    aadcbf_(&one, icall, &t, x, static_cast<double*>(rsyWorkAddress(s->xdBlock, 3)),
            static_cast<double*>(rsyWorkAddress(s->uBlock, 3)),
            static_cast<double*>(rsyWorkAddress(s->xdBlock, 3)), &status);
    CorvsimFMUState* st = nullptr;
    if (CorvsimGetFMUState(instance, &st) != 0) std::abort();
    size_t n = 0;
    CorvsimSerializedFMUstateSize(instance, st, &n);
    good.resize(n);
    if (CorvsimSerializeFMUstate(instance, st, reinterpret_cast<char*>(good.data()), n) != 0)
        std::abort();
    blockStart = find(good, &st->block, 64);
    uint64_t size = 0;
    fetchTempDataAndSizes(nullptr, &size);
    templateStart = find(good, st->templateCopy, 64);
    CorvsimFreeFMUState(instance, &st);
    if (CorvsimGetFMUState(instance, &target) != 0) std::abort();
}

void offer(const unsigned char* image, size_t size)
{
    if (CorvsimDeSerializeFMUstate(instance, reinterpret_cast<const char*>(image), size, &target) != 0)
        return;
    if (CorvsimSetFMUState(instance, target) != 0) return;
    if (CorvsimGetFMUState(instance, &target) != 0) return;
    std::vector<char> out(size + 64);
    CorvsimSerializeFMUstate(instance, target, out.data(), out.size());
}

// Where an edit lands: the selector's top two bits pick a region.
size_t aim(uint16_t selector, size_t size)
{
    const size_t low = selector & 0x3FFF;
    size_t at = 0;
    switch (selector >> 14) {
    case 0: at = low % 256; break;                                  // head of the image
    case 1: at = blockStart + low * 4 % sizeof(ThreadCorvsimSimulator); break;  // block part
    case 2: at = templateStart + low % 4096; break;                 // template part
    default: at = static_cast<size_t>(low) * 71; break;             // anywhere
    }
    return at % size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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
