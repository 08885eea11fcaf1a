// Verifying a table set against the scatter data it was made from: for every node, two questions
// answered apart (verification/node_comparison.h):
//   sampling  rays traced through the library at the node's incidence, counted in the node's bins,
//             against the probabilities the set's tables give those bins, exactly, by Pearson's
//             chi-square: a failure is the library's (or files changed under it), never the data's;
//   fidelity  the node's tables against the source's in-grid distribution over the same bins (the
//             bins `build` measures on: equal-share rings x sectors, or a Klems file's patches):
//             their total variation against --tolerance.
// A node fails on either; the report says which.
//
// The BSDF slices drawn for --png are strips 0.05 wide in offset through the straight-through ray,
// in the plane of incidence and across it, cut into 25 bins: for each bin the cos-weighted mean
// BSDF, BSDF(bin) = P(bin) in_grid / Omega_p(bin), Omega_p the bin's projected solid angle, with P
// the source's share (from its fine lattice), the tables' (exact) and the library's (rays in the
// bin / accepted rays), so the three are read on one footing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/tables/node_plans.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/trace_runner.h"
#include "tools/support/host_library.h"
#include "verification/statistics.h"

namespace tabscatter::tool {

// The trace both verifies run for the node of table slot `slot`: `rays` rays at the node's
// incidence (verification::NodeIncidence) with sequential seeds starting at slot * rays (so no two
// nodes share a seed), every ray kept.
TraceSetup NodeTraceSetup(const std::string& tables, int slot, long long rays, int threads);

// One slice of the BSDF through the straight-through ray, as plotted: signed scatter angle
// (degrees) at each bin centre and the three BSDFs (1/sr, cos-weighted over the bin; the library's
// 0 where it has no ray).
struct BsdfSlice {
  std::vector<double> angle;
  std::vector<double> source;
  std::vector<double> tables;
  std::vector<double> library;
  std::vector<double> library_rays;  // the rays in each bin, behind the library's BSDF
};

struct NodeVerdict {
  int grid_index = 0;
  double theta = 0.0, phi = 0.0;  // the node's incidence, degrees
  double in_grid = 0.0;           // the source's in-grid transmittance at the node
  int bins = 0;
  std::string binning;                 // the bins' description
  double fidelity = 0.0;               // total variation between the tables and the source
  double best = 0.0;                   // the best the tables can do for these data (its fidelity)
  bool fidelity_ok = false;            // fidelity within the tolerance of the best
  verification::ChiSquareResult test;  // the rays against the tables
  long long rays = 0, refused = 0;
  bool sampling_ok = false;  // p >= alpha and no ray refused
  bool Agrees() const { return fidelity_ok && sampling_ok; }
  BsdfSlice in_plane, cross_plane;  // when slices were asked for
};

struct AgainstSettings {
  std::string directory;  // the table set
  std::string library;    // the scatter library to load; empty: the default
  long long rays = 20000;
  double alpha = 1e-4;
  double tolerance = 0.02;
  int threads = 0;  // 0: one per hardware thread
  bool slices = false;
  // Load a private copy of the library: the library keeps the first set it loads for the life of
  // the process, so a process that verifies several sets needs a copy for each.
  bool private_library = false;
  // Called with each node's verdict as soon as it is known (e.g. to print it); may be empty.
  std::function<void(const NodeVerdict&)> on_node;
};

// Verifies all 35 nodes against `source`, each node's density blended as the builder blends it.
// Throws ToolError for a set or library that cannot be used, or a node whose source has nothing
// in the grid.
std::vector<NodeVerdict> VerifyAgainst(const authoring::ScatterSource& source,
                                       const AgainstSettings& settings);

// The sheet of all 35 nodes as a PNG, one cell per node (polar angle down, azimuth across), each
// holding the node's in-plane and cross-plane slices side by side: the source's BSDF as a line,
// the tables' as a line of another colour, the library's as points, on a log scale against the
// signed scatter angle from the straight-through ray. `title` heads the sheet. Throws ToolError
// when the file cannot be written.
void WriteVerifySheet(const std::string& path, const std::vector<NodeVerdict>& verdicts,
                      const std::string& title);
inline constexpr int kSheetCellWidth = 560, kSheetCellHeight = 200;
inline constexpr int kSheetTop = 70, kSheetLeft = 20, kSheetBottom = 20;
inline constexpr int kSheetWidth = kSheetLeft + 7 * kSheetCellWidth;
inline constexpr int kSheetHeight = kSheetTop + 5 * kSheetCellHeight + kSheetBottom;

// Where the sheet draws one slice of a node: the panel's pixels (inside its frame) and the scatter
// angles at its left and right edges (degrees).
struct SlicePanel {
  int x = 0, y = 0, width = 0, height = 0;
  double angle_low = 0.0, angle_high = 0.0;
};
SlicePanel PanelOfSlice(const NodeVerdict& verdict, bool in_plane);

// Refuses settings verify cannot use: fewer than 100 rays a node, an alpha outside (0, 1)
// (ToolError, in the tool's words).
void CheckSamplingSettings(long long rays, double alpha);

// verify DIR without data: for every node of `set` (the set under `directory` as the library
// loads it), `rays` rays traced through `library` at the node's incidence (NodeTraceSetup),
// counted in kSamplingCells x kSamplingCells coordinate cells against the probabilities the
// tables give them, by Pearson's chi-square; a node agrees when no ray was refused and
// p >= alpha. Each node's verdict (SamplingVerdict: no fidelity) goes to `on_node` as soon as it
// is known, in slot order, and all of them are returned.
inline constexpr int kSamplingCells = 16;
std::vector<NodeVerdict> VerifySampling(const ScatterTableSet& set, const HostLibrary& library,
                                        const std::string& directory, long long rays, double alpha,
                                        int threads,
                                        const std::function<void(const NodeVerdict&)>& on_node);

// The line verify prints of a node's sampling verdict: "node 101  theta  0 phi  0  chi2 ...".
std::string SamplingLine(const NodeVerdict& verdict);

// The one-line form of a verdict and the header above such lines.
std::string VerdictHeader();
std::string VerdictLine(const NodeVerdict& verdict);

}  // namespace tabscatter::tool
