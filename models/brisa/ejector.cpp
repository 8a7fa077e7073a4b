/* ejector: the jet pump of the ram-air channels (see families.h). Its
 * neighbours see it only through the port values copied from its states. */
#include "families.h"

namespace brisa {

void ejectorPorts(const EjectorRecord& j, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    static const int kCopies[][2] = {
        {EJP_m1, EJ_m1}, {EJP_m2, EJ_m2}, {EJP_h1, EJ_h1},   {EJP_h2, EJ_h2},   {EJP_h3, EJ_h3},
        {EJP_xs1, EJ_xs1}, {EJP_xs2, EJ_xs2}, {EJP_xs3, EJ_xs3}, {EJP_xw1, EJ_xw1},
        {EJP_xw2, EJ_xw2}, {EJP_xw3, EJ_xw3}};
    for (const auto& c : kCopies) W[j.w + c[0]] = X[j.x + c[1]];
    /* port 3 counts its flow into the ejector */
    W[j.w + EJP_m3] = -X[j.x + EJ_m3];
}

}  // namespace brisa
