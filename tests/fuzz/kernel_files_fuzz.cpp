// libFuzzer target of the simulator kernel's own file readers: every input
// is a file a user or a controlling program might hand the simulator. It is
// read as an input file (kxin.txt, kxin.mat, and so the final-state and
// defaults files) into a new record and into a record of a model's
// variables, which the file updates by name, and as a shared-parameter file
// (kxshare.txt).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acorvsim.h"
#include "ukxshare.h"

namespace {

const std::string& inputFile()
{
  static const std::string file = "kernel_files_fuzz_" + std::to_string(getpid()) + ".txt";
  return file;
}

char* copy(const char* text)
{
  char* c = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(c, text);
  return c;
}

// The variables of a small model, as an instance lists them before it reads
// its input file: parameters, states with their derivatives, inputs,
// outputs and a string parameter whose description is its value.
const AcorvsimRecord* model()
{
  static AcorvsimRecord* record = [] {
    struct Variable {
      const char* name;
      unsigned char category;
    };
    static const Variable variables[] = {{"k", 1},    {"x1", 2},   {"der(x1)", 3}, {"Aircraft_State", 5},
                                         {"U[1]", 5}, {"Y[0]", 4}, {"w", 6},       {"label", 8}};
    const int n = sizeof variables / sizeof variables[0];
    AcorvsimRecord* r = acorvsimNew();
    r->ni = n;
    r->np = r->ndp = 1;
    r->nx = 1;
    r->nu = 2;
    r->ny = 1;
    r->nw = 1;
    r->initialName = static_cast<char**>(std::calloc(n, sizeof(char*)));
    r->initialDescription = static_cast<char**>(std::calloc(n, sizeof(char*)));
    r->initialData = static_cast<AcorvsimInitialEntry*>(std::calloc(n, sizeof(AcorvsimInitialEntry)));
    for (int i = 0; i < n; ++i) {
      r->initialName[i] = copy(variables[i].name);
      r->initialDescription[i] = copy("");
      r->initialData[i].category = variables[i].category;
    }
    return r;
  }();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const char* file = inputFile().c_str();
  FILE* f = std::fopen(file, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  AcorvsimRecord* fresh = acorvsimRead(file, nullptr);
  if (fresh) {
    acorvsimDel(fresh);
    std::free(fresh);
  }
  AcorvsimRecord* given = acorvsimCopy(model());
  if (given) {
    acorvsimRead(file, given);
    acorvsimDel(given);
    std::free(given);
  }
  UkxShareRecord share;
  if (ukxShareRead(file, &share) == 0) ukxShareDel(&share);

  std::remove(file);
  return 0;
}
