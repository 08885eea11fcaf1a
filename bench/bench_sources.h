// Klems Full BSDF documents that the benchmarks build their sets from: a clear pane and a
// roller-shade fabric, made here from a rule, not from measured files.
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

}  // namespace tabscatter::bench
