// The planar pendulum of unit length in the forms of the constrained methods:
// positions x, y (y up), velocities u, v, multiplier lambda, gravity kG. It
// starts horizontal at rest, so the angle from the downward vertical obeys
// theta'' = -kG sin(theta) from theta = pi/2: x = sin(theta), y = -cos(theta).
#ifndef RPD_PENDULUM_H
#define RPD_PENDULUM_H

#include <cmath>

namespace rpdtest {

constexpr double kG = 9.81;

// Overdetermined residual form (5 unknowns x, y, u, v, lambda): the index-1
// system (the equations of motion and the twice differentiated constraint)
// followed by the position and the velocity constraint as two extra rows.
constexpr int kPendulumUnknowns = 5;
constexpr int kPendulumEquations = 7;
inline void pendulumResidual(const double* q, const double* qp, double* r)
{
    const double x = q[0], y = q[1], u = q[2], v = q[3], l = q[4];
    r[0] = u - qp[0];
    r[1] = v - qp[1];
    r[2] = -l * x - qp[2];
    r[3] = -l * y - kG - qp[3];
    r[4] = u * u + v * v - l * (x * x + y * y) - kG * y;
    r[5] = x * x + y * y - 1.0;
    r[6] = x * u + y * v;
}
inline void pendulumStart(double* q, double* qp)
{
    const double q0[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    const double qp0[5] = {0.0, 0.0, 0.0, -kG, 0.0};
    for (int i = 0; i < 5; ++i) {
        q[i] = q0[i];
        qp[i] = qp0[i];
    }
}

// The constrained form (4, 1, 1): x' = f(x, lambda), g = x u + y v = 0 (index
// 2), h = x^2 + y^2 - 1 = 0 (invariant); blocks as the request asks for them.
inline void pendulumBlocks(const int* req, const double* q, double* out)
{
    const double x = q[0], y = q[1], u = q[2], v = q[3], l = q[4];
    if (req[0] != 0) {
        out[0] = u;
        out[1] = v;
        out[2] = -l * x;
        out[3] = -l * y - kG;
    }
    if (req[1] != 0) out[4] = x * u + y * v;
    if (req[2] != 0) out[5] = x * x + y * y - 1.0;
}

// The angle equation by classical Runge-Kutta with a small step: the
// reference of the pendulum's position at t.
inline void pendulumReference(double t, double* x, double* y)
{
    double th = M_PI / 2, w = 0.0;
    const int steps = 20000;
    const double h = t / steps;
    for (int i = 0; i < steps; ++i) {
        const double k1t = w, k1w = -kG * std::sin(th);
        const double k2t = w + 0.5 * h * k1w, k2w = -kG * std::sin(th + 0.5 * h * k1t);
        const double k3t = w + 0.5 * h * k2w, k3w = -kG * std::sin(th + 0.5 * h * k2t);
        const double k4t = w + h * k3w, k4w = -kG * std::sin(th + h * k3t);
        th += h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t);
        w += h / 6 * (k1w + 2 * k2w + 2 * k3w + k4w);
    }
    *x = std::sin(th);
    *y = -std::cos(th);
}

}  // namespace rpdtest

#endif
