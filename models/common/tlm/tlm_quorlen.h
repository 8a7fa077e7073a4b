/* tlm_quorlen: the medium functions of the model library that the pipe and
 * the source call. STAND-IN: a local declaration until the model library's
 * own header (models/common/quorlen/) is on the branch; the definitions come
 * from the model library's sources, which every unit carrying this module
 * compiles in. */
#ifndef VRX_MODELS_COMMON_TLM_QUORLEN_H
#define VRX_MODELS_COMMON_TLM_QUORLEN_H

#ifdef __cplusplus
extern "C" {
#endif

double Quorlen_Med_rhox_0hpx(int medium, double h, double p, double xs, double xw);
double Quorlen_Med_myx_0h(int medium, double h);
double Quorlen_Med_hx_0Tx(int medium, double T, double xs, double xw);
double Quorlen_Med_Tx_0hx(int medium, double h, double xs, double xw);

#ifdef __cplusplus
}
#endif

#endif
