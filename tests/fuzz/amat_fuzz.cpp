// libFuzzer target of the matrix-file and trajectory readers: every input is
// a file that a user or another program might hand over. It is read as plain
// matrices (with look-ahead, conversions and the re-reading of a growing row
// matrix) and as a trajectory, which is then evaluated and sampled.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "amat.h"
#include "atraj.h"

// The locale wrappers need this service of the per-thread record, which the
// readers never use.
extern "C" void EnsureMarkFree2(void) {}

namespace {

const std::string& inputFile()
{
  static const std::string file = "amat_fuzz_" + std::to_string(getpid()) + ".bin";
  return file;
}

void readMatrices(const char* file, int type, int precision)
{
  AmatGetFile in;
  if (amatGetOpen(file, "NoClass", nullptr, &in) != 0) return;
  for (int i = 0; i < 64; ++i) {
    fpos_t before, after;
    bool positioned = fgetpos(in.file, &before) == 0;
    int eof = 0;
    char* name = i % 2 ? amatGetName(&in, &eof) : nullptr;
    free(name);
    if (eof) break;
    AmatMatrix m;
    amatInit(&m);
    m.type = type;
    int code = amatGetMatrixP3(&in, &m, precision, nullptr, i % 3 != 0);
    if (code == 0 && positioned && (m.type == realRowMatrix || m.type == doubleRowMatrix) &&
        fgetpos(in.file, &after) == 0 && fsetpos(in.file, &before) == 0) {
      amatGetMatrixP2(&in, &m, precision, &after);  // nothing new: the same rows
    }
    amatTextFind("x", m);
    amatDel(&m);
    if (code != 0) break;
  }
  amatGetClose(&in);
}

void readTrajectory(const char* file, int precision)
{
  AtrajRemember remember;
  AtrajObject* traj = atrajReadRemember(file, precision, &remember);
  if (!traj) return;
  atrajMoreRemember(&remember);
  atrajCloseRemember(&remember);
  if (atrajEvalInit(traj, nullptr, 0, atrajGetTimeMin(traj)) <= 1) {
    double out[64] = {};
    int n = atrajGetNsig(traj) < 64 ? atrajGetNsig(traj) : 0;
    if (n > 0) {
      double t = atrajGetTimeMin(traj);
      for (int k = 0; k < 4; ++k, t += 0.5) {
        switch (traj->evalData->type) {
          case realRowMatrix: atrajEvalRowR(traj, out, t); break;
          case doubleRowMatrix: atrajEvalRowD(traj, out, t); break;
          default: atrajEvalD(traj, out, t); break;
        }
        atrajEvalNextInterval(traj);
      }
    }
  }
  atrajSetNpoints(traj, 7);
  int n = 0;
  double *x = nullptr, *y = nullptr;
  if (atrajGetNsig(traj) > 1 && atrajGetYdataD(traj, atrajGetName(traj, 1), &n, &x, &y) == 1) {
    free(x);
    free(y);
  }
  atrajDelAll(traj);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const char* file = inputFile().c_str();
  FILE* f = fopen(file, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const int mode = size > 0 ? data[size - 1] : 0;
  readMatrices(file, (mode & 7) == 7 ? voidMatrix : mode & 7, (mode >> 3) & 3);
  readTrajectory(file, (mode >> 5) & 3);
  remove(file);  // a fresh file per input: rewriting a truncated one waits for the disk
  return 0;
}
