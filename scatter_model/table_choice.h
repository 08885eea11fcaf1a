// Incidence classification and table choice.
//
// The tables cover polar angles 0..20 degrees and azimuths 0..90 degrees. A ray's incoming
// direction is folded into the first azimuth quadrant (the mirror signs sx, sy remember which
// quadrant it came from) and placed in its grid cell. Instead of blending the four tables around
// it, each ray takes one corner node at random: the upper polar node with probability equal to
// the polar fraction and, independently, the upper azimuth node with probability equal to the
// azimuth fraction. Over many rays the tables so blend bilinearly, at the cost of one table read
// per ray.
#pragma once

#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter {

// Where an incoming direction falls on the incidence grid.
struct IncidencePlacement {
  double theta = 0.0;           // polar angle, degrees
  double phi = 0.0;             // folded azimuth, 0..90 degrees
  int base_grid_index = 0;      // the cell's lower polar and lower azimuth node
  double theta_fraction = 0.0;  // (theta - theta0) / 5
  double phi_fraction = 0.0;    // (phi - phi0) / 15
  MirrorSigns signs;
};

// Places a direction on the grid. False when it has no polar angle or azimuth: n not a number
// or outside -1..1, or l or m not finite. The direction is used as it comes, not normalised.
bool PlaceIncidence(const Direction& k, IncidencePlacement& placement);

// The node chosen for unit draws u1 and u2 (each in (0, 1]): the upper polar node when the polar
// fraction exceeds u1, the upper azimuth node when the azimuth fraction exceeds u2.
int ChooseGridIndex(const IncidencePlacement& placement, double u1, double u2);

// The table chosen for one ray and the grid index it was chosen for: a value of that call alone.
struct TableChoice {
  ScatterTable table;
  int grid_index = 0;
};

// Classifies k, takes the call's first two draws and, unless the chosen grid index lies beyond
// the grid (above MaxGridIndex), writes the chosen table into `choice` and the mirror signs into
// `signs`. Returns false for a refused ray, writing neither.
bool ChooseTable(const Direction& k, Generator& generator, const ScatterTableSet& set,
                 TableChoice& choice, MirrorSigns& signs);

}  // namespace tabscatter
