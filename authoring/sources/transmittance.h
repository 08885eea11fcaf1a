// A source's hemispherical transmittance by quadrature: the integral of BSDF cos(theta_s) over the
// transmitted hemisphere, the default of ScatterSource::Transmittance for every source that is not
// given on patches.
//
// The hemisphere is taken in polar coordinates about the straight-through ray, where every lobe
// peaks: d = cos(g) k + sin(g) (cos(psi) u + sin(psi) v), d omega = sin(g) dg dpsi. For each psi, g
// runs from 0 to the edge of the transmitted hemisphere, g_max(psi), where
// cos(theta_s) = cos(g) k.n + sin(g) (cos(psi) u.n + sin(psi) v.n) = 0, so the integrand is smooth
// on the whole interval; g is split into intervals halving toward 0 (the narrowest lobe is
// resolved at any width above a millionth of g_max), each with 8-point Gauss-Legendre, and psi
// takes the trapezoid rule on 128 points, exact for smooth periodic integrands. For smooth sources
// this is accurate far beyond 1e-4.
#pragma once

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

// The integral of BSDF cos(theta_s) over the transmitted hemisphere for `incidence` (-1 for a
// model) at `incoming` (a unit direction), by the quadrature above. Values the source gives as not
// finite or negative count as 0.
double HemisphericalTransmittance(const ScatterSource& source, int incidence,
                                  const Direction& incoming);

}  // namespace tabscatter::authoring
