/* Delay identifiers of a Windows unit whose model has no delays. A DLL has no
 * usable weak symbols, so the runtime archive carries this default as a
 * member of its own: the linker takes it only when the unit defines neither. */
#ifdef _WIN32
extern "C" {
int delayID[1] = {0};
extern const int delayIDCount = 0;
}
#endif
