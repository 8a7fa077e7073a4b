// corvsim_<unit>: the command-line simulator of one unit's model. Runs in the
// current directory; see `corvsim_<unit> -h`.
#include "kxdriver.h"

int main(int argc, char** argv) { return corvsimMain(argc, argv); }
