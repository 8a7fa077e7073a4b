/* Jacobian column groups of a Windows unit whose generated code carries none
 * (no groups). A DLL has no usable weak symbols, so the runtime archive carries
 * this default as a member of its own: the linker takes it only when the unit
 * defines neither table. */
#ifdef _WIN32
extern "C" {
extern const int QJacobianCG_[] = {0};
extern const int QJacobianGC_[] = {0};
}
#endif
