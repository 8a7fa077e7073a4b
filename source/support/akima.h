/* akima: the two small pieces of Akima's local cubic interpolation that the
 * table implementations share: the weighted slope at a point from the chord
 * slopes of the four intervals around it, and the coefficients of the cubic
 * on one interval from its end values and end slopes. Header only. */
#ifndef AKIMA_H
#define AKIMA_H

#include <math.h>

/* Akima's slope at the point between the intervals of chord slopes s1 and
 * s2, whose outer neighbours have slopes s0 and s3. The weight of s1 is
 * |s3 - s2|, that of s2 is |s1 - s0|; where all four lie on one line both
 * weights are equal. */
static inline double akimaSlope(double s0, double s1, double s2, double s3)
{
    const double wa = fabs(s3 - s2);
    const double wb = fabs(s1 - s0);
    return wa + wb > 0.0 ? (wa * s1 + wb * s2) / (wa + wb) : 0.5 * (s1 + s2);
}

/* The same weights, normalised to sum 1, for callers that blend other
 * quantities with them (cross derivatives of a surface). */
static inline void akimaWeights(double s0, double s1, double s2, double s3, double* w1,
                                double* w2)
{
    const double wa = fabs(s3 - s2);
    const double wb = fabs(s1 - s0);
    if (wa + wb > 0.0) {
        *w1 = wa / (wa + wb);
        *w2 = wb / (wa + wb);
    } else {
        *w1 = 0.5;
        *w2 = 0.5;
    }
}

/* Coefficients c[0..3] of the cubic c0 + c1 d + c2 d^2 + c3 d^3 on an
 * interval of width w that starts at value v0 with slope t1, ends with slope
 * t2, and whose chord slope is s. */
static inline void hermiteCoefficients(double v0, double t1, double t2, double s, double w,
                                       double* c)
{
    c[0] = v0;
    c[1] = t1;
    c[2] = (3.0 * s - 2.0 * t1 - t2) / w;
    c[3] = (t1 + t2 - 2.0 * s) / (w * w);
}

#endif /* AKIMA_H */
