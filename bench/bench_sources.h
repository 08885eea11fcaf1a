// Klems Full BSDF documents that the benchmarks build their sets from, a clear pane and a
// roller-shade fabric, a tensor-tree document of a venetian blind, and in-plane scans of ABg: made
// here from a rule, not from measured files.
#pragma once

#include <string>
#include <vector>

namespace tabscatter::bench {

// The document of a 145 x 145 Transmission Front matrix, [incident patch][outgoing patch].
std::string KlemsDocument(const std::vector<double>& matrix);

// A clear pane: every incidence straight through with transmittance 0.9.
std::string ClearPaneDocument();

// A roller-shade fabric: transmittance 0.0107 cos(theta_i) at incidence theta_i, of which 64% in
// the straight-through patch, 29% in the patches whose centres lie within 12.5 degrees of it and
// 7% in those within 22.5 degrees, over a diffuse floor of 0.2%. The BSDF steps by about 20 at
// the straight-through patch's edge.
std::string ShadeFabricDocument();

// A venetian blind as a TensorTree4 Transmission Front block (Shirley-Chiu squares), written as
// generators write them: cells split where the BSDF varies, down to 2^-5 of the square's side,
// and the lists of a last split as 16 values. What it holds, in the disk of (l, m): the light
// between the slats straight through (0.3 (1 - |l_in|) of it, in the finest cell holding the
// incident direction), a lobe the slats redirect (0.8 exp(-|d - c|^2 / (2 0.05^2)) about
// c = (-0.6 l_in, 0.3 m_in + 0.1)) and a diffuse floor of 0.03 / sr. 0.76 MB and 75,000 leaves,
// as many as a generator's blind holds in its transmission block (its 4 MB file holds three
// blocks, 72,000 leaves in that one).
std::string BlindTreeDocument();

// An in-plane scan (CSV, theta_i,theta_s,bsdf) of ABg A / (B + |sin theta_s - sin theta_i|^g) at
// the polar angles listed, theta_s -89..89 by `step` degrees, each value times exp(noise N(0, 1))
// (Box-Muller on mt19937_64 seeded with `seed`).
std::string AbgScanDocument(double a, double b, double g, const std::vector<double>& thetas,
                            double step, double noise, unsigned seed);

}  // namespace tabscatter::bench
