"""tabscatter: make, check and trace table sets of the tabulated scatter library from Python.

The same C++ as the ``tabscatter`` tool, over numpy arrays: read scatter data (a file, or arrays
of a measurement), build the 35 tables, look at them, trace rays through the real library and
verify the set, fit scatter models.

    import tabscatter
    shade = tabscatter.read("examples/roller-shade.xml")
    tables = tabscatter.build(shade)
    print(tables.report["transmission"])
    tables.write("roller-shade")
    rays = tabscatter.trace("roller-shade", theta=12, phi=200, rays=100_000)

Conventions, as everywhere in tabscatter (docs/measured-data.md): angles in degrees; every angle
names a direction of TRAVEL in the frame whose z axis is the surface normal on the side the light
leaves; the specular ray (straight through, or mirror-reflected) is theta_s = theta_i,
phi_s = phi_i; values are the BSDF in 1/sr (``dsf=True`` for BSDF x cos(theta_s)). Arrays come
back in table-slot order: grid index 101..107, 201..207, ..., 501..507 (``TableSet.grid_indices``).

Errors are the tool's one-line messages: ``SourceError`` (a ValueError) for scatter data at fault,
naming the file and line (or, for arrays, the point: the index into them); OSError for a file that
cannot be opened; ``TableSetError`` (a ValueError) for a set the library will not load;
``ToolError`` (a RuntimeError) for what the tool refuses; ValueError for arguments it cannot take.
Long calls release the GIL, report ``progress`` lines and stop at Ctrl-C with KeyboardInterrupt,
writing nothing.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import tempfile

from . import _tabscatter
from ._tabscatter import (
    SourceError,
    Source,
    TableSet,
    TableSetError,
    ToolError,
    __version__,
)

SourceError.__doc__ = """Scatter data that cannot be used, in the tool's one line: the file (or the
name of arrays), where in it (``line``, or for arrays ``point``, the index into them; None when
the fault is the whole's) and what is wrong. ``source`` is the file or name. A ValueError."""
TableSetError.__doc__ = """A table set the library will not load (a short file, a quantile not finite
or outside 0..127), naming the first file at fault as check does. A ValueError."""
ToolError.__doc__ = """What the tool refuses, in its one line: a set already there, a value that
makes no model, a library that refuses every ray, ... A RuntimeError."""

# Named as the package names them, in reprs and tracebacks.
for _type in (SourceError, Source, TableSet, TableSetError, ToolError):
    _type.__module__ = __name__
del _type

__all__ = [
    "SourceError",
    "Source",
    "TableSet",
    "TableSetError",
    "ToolError",
    "__version__",
    "bands",
    "build",
    "default_library",
    "fit",
    "from_angles",
    "from_density",
    "from_scan",
    "model",
    "model_tables",
    "read",
    "read_density",
    "trace",
    "verify",
]


def read(path, *, format=None, side="front", wavelength=None, reflection=False,
         reciprocal=False, isotropic=False):
    """Read a scatter-data file as ``tabscatter build --from`` reads it; returns a Source.

    path        str, bytes or os.PathLike: an angle table (CSV theta_i,phi_i,theta_s,phi_s,bsdf
                or ...,dsf), an in-plane scan (CSV theta_i,theta_s,bsdf or ...,dsf) or an LBNL
                BSDF XML file (a Klems matrix or tensor trees). The format is found from the
                content; a density grid is refused (``read_density`` makes its tables).
    format      "angles", "klems" or "inplane" to override the content's format.
    side        BSDF XML: "front" ("Transmission Front") or "back".
    wavelength  BSDF XML: the band by its Wavelength text ("Visible", "Solar"); None: the visible
                band (``bands(path)`` lists them).
    reflection  read reflection: a BSDF XML file's reflection block, or the data as a BRDF.
    reciprocal  BSDF XML: make ``side`` from the other side's transmission by reciprocity.
    isotropic   angle table: an incidence measured at one azimuth serves every azimuth.

    Raises SourceError for data at fault (file, line or element, what), FileNotFoundError,
    IsADirectoryError or OSError for a file that cannot be read.
    """
    return _tabscatter.read(path, format=format, side=side, wavelength=wavelength,
                            reflection=reflection, reciprocal=reciprocal, isotropic=isotropic)


def bands(path):
    """The bands (Wavelength texts) of a BSDF XML file, in file order: list of str."""
    return _tabscatter.bands(path)


def from_angles(theta_i, phi_i, theta_s, phi_s, bsdf, *, isotropic=False, dsf=False,
                reflection=False, name="arrays"):
    """A Source from a measurement in angle space, as arrays: the angle table's reader itself.

    theta_i, phi_i, theta_s, phi_s, bsdf: 1-D arrays of one length, point i the i-th of each,
    the columns of an angle table's CSV: degrees (theta 0..90, phi 0..360), directions of travel
    (the straight-through ray at theta_s = theta_i, phi_s = phi_i), the BSDF in 1/sr, or with
    ``dsf=True`` BSDF x cos(theta_s). Points whose (theta_i, phi_i) agree within 1e-9 degrees are
    one incidence. The same numbers in a CSV file give the same source and byte-identical tables.

    isotropic   an incidence measured at one azimuth serves every azimuth.
    reflection  the values are a BRDF measured on the side the light comes from.
    name        stands for the data in messages, reports and the set's record.

    Raises SourceError naming the point (its index) for a value that is not finite, an angle out
    of range, a negative value, a direction given twice, ...; arrays of unequal length are a
    SourceError too.
    """
    return _tabscatter.from_angles(theta_i, phi_i, theta_s, phi_s, bsdf, isotropic=isotropic,
                                   dsf=dsf, reflection=reflection, name=name)


def from_scan(theta_i, theta_s, bsdf, *, dsf=False, reflection=False, name="scan"):
    """A Source from an in-plane scan, as arrays: the scan's reader itself.

    theta_i (0..90), theta_s (-90..90, signed in the plane of incidence, positive toward +x
    where the incoming ray travels: the straight-through ray is theta_s = theta_i) in degrees,
    bsdf in 1/sr (``dsf=True``: BSDF x cos(theta_s)); 1-D arrays of one length, each incidence's
    points together and running one way in theta_s, as in a scan's CSV. Extended to the
    hemisphere as ``build`` extends a scan (docs/scans-and-fits.md).

    Raises SourceError naming the point (its index) where the data are at fault.
    """
    return _tabscatter.from_scan(theta_i, theta_s, bsdf, dsf=dsf, reflection=reflection,
                                 name=name)


def model(kind, *, reflection=False, **parameters):
    """A Source from a scatter model given as a BSDF, as ``build --model`` makes it.

    kind "abg":          A, B, g (A / (B + rho^g), rho = |beta - beta0| in direction cosines)
         "abg2":         A1, B1, g1, A2, B2, g2 (two ABg terms)
         "abg-lambert":  A, B, g, L (ABg on a floor L / pi)
         "abc":          A, B, C (A / (1 + (B rho)^2)^(C / 2))
    Parameters left out take the tool's defaults. The density models lobe and cone are no BSDF:
    ``model_tables`` makes their sets. Raises ValueError for a parameter the model has none of,
    ToolError for a value that makes no BSDF.
    """
    return _tabscatter.model(kind, reflection=reflection, **parameters)


def model_tables(kind, **parameters):
    """The TableSet of a density model, as ``build --model lobe|cone`` makes it.

    kind "lobe": sigma_a, sigma_b, twist, cutoff, growth, peak; "cone": radius, growth, peak
    (docs/tool.md, Models). A density on the tables' grid has no BSDF, so no report.
    """
    return _tabscatter.model_tables(kind, **parameters)


def from_density(density, *, name="density"):
    """The TableSet of densities on the tables' grid, as ``build --from`` makes it of a .npy.

    density  array of shape (35, 128, 128) (grid-index order 101..507) or (5, 7, 128, 128), axes
             (row, column) of the offset grid (docs/tool.md, The offset frame), any finite
             non-negative scale. Raises ToolError naming the node (row, column) at fault.
    """
    return _tabscatter.from_density(density, name=name)


def read_density(path):
    """The TableSet of a density grid file (.npy or CSV grid_index,row,col,density)."""
    return _tabscatter.read_density(path)


def build(source, *, threads=None, progress=None):
    """Fit the 35 tables to a Source, as ``tabscatter build`` fits them; returns a TableSet.

    threads   workers, 1..1024; None: one per core.
    progress  None, or a callable taking one str: the lines build prints as it goes
              ("fitting 35 tables to ...", "  7 of 35 tables", ...), called on this thread.

    The set carries the energy report (``TableSet.report``, the JSON of ``build --report``) and
    is written by ``TableSet.write``. Ctrl-C (or a progress callback that raises) stops the fit
    with that exception, nothing made. Raises SourceError for a node where the source puts
    nothing within the grid.
    """
    if not isinstance(source, Source):
        raise TypeError(f"build takes a Source (read, from_angles, from_scan, model), not "
                        f"{type(source).__name__}")
    return _tabscatter.build(source, threads=threads, progress=progress)


def default_library():
    """The scatter library trace and verify load when none is named: libtabscatter.so beside
    this package when installed, else the one its build made."""
    return _tabscatter.default_library()


@contextlib.contextmanager
def _directory_of(tables):
    """A table directory for `tables`: the directory itself, or a TableSet written to a
    temporary directory for the length of the call."""
    if isinstance(tables, TableSet):
        directory = tempfile.mkdtemp(prefix="tabscatter-")
        try:
            tables.write(os.path.join(directory, "set"))
            yield os.path.join(directory, "set")
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    else:
        yield tables


def trace(tables, theta, phi, *, rays=100000, seeds="random", transmission=1.0,
          normal=(0.0, 0.0, 1.0), threads=None, library=None, allow_refusal=False,
          progress=None):
    """Trace rays through the real library, as ``tabscatter trace`` (and a host) does.

    tables        a table directory, or a TableSet (written to a temporary directory).
    theta, phi    the incidence: the incoming ray's direction of travel (sin theta cos phi,
                  sin theta sin phi, cos theta), degrees.
    rays          how many; seeds "random" (the tool's fixed pseudo-random stream), "sequential"
                  (0, 1, 2, ...) or an array of one seed per ray (slot 16, as a host passes it).
    transmission  the Transmission parameter; normal the surface normal (x, y, z).
    threads       1..1024, None: one per core. library: the library file (default_library()).
    allow_refusal trace inputs the library refuses every ray of (and do not raise when all are).

    Returns a dict: "directions" (rays, 3) float64 (l, m, n of each ray, as the library wrote
    slots 4..6: the scattered direction, or the incoming one where refused), "results" (rays,)
    int32 (0 scattered, -1 refused), "transmission" (slot 12), "refused", "library", "seconds".
    Ray for ray the same as ``tabscatter trace --csv`` with the same seeds. Each call loads a
    private copy of the library, so every call traces the set it names.
    """
    with _directory_of(tables) as directory:
        return _tabscatter._trace(directory, theta, phi, rays=rays, seeds=seeds,
                                  transmission=transmission, normal=tuple(normal),
                                  threads=threads, library=library,
                                  allow_refusal=allow_refusal, progress=progress)


def _source_of(data):
    """A Source from a Source, a path, or a tuple of arrays (3: a scan, 5: an angle table)."""
    if isinstance(data, Source):
        return data
    if isinstance(data, (str, bytes, os.PathLike)):
        return read(data)
    if isinstance(data, (tuple, list)) and len(data) == 3:
        return from_scan(*data)
    if isinstance(data, (tuple, list)) and len(data) == 5:
        return from_angles(*data)
    raise TypeError("expected a Source, a path, or arrays (theta_i, theta_s, bsdf) of a scan or "
                    "(theta_i, phi_i, theta_s, phi_s, bsdf) of an angle table")


def verify(tables, *, against=None, rays=20000, alpha=1e-4, tolerance=0.02, threads=None,
           library=None, progress=None):
    """Verify a set as ``tabscatter verify`` does: the library's rays against the tables and,
    with ``against``, the tables against the data.

    tables     a table directory or a TableSet.
    against    None, a Source, or a path (read as ``read`` reads it): the data the set was made
               from.
    rays       per node (at least 100); alpha: a node's sampling fails at chi-square p < alpha;
    tolerance  a node's fidelity fails beyond the best the format holds plus this.
    progress   None, or a callable taking each node's line as verify prints it.

    Returns a dict: "sampling_ok", "fidelity_ok" (None without ``against``) and "nodes", one
    dict per node in slot order: grid_index, theta, phi, in_grid, fidelity, best, fidelity_ok
    (None without ``against``), chi2, dof, p, rays, refused, sampling_ok.
    """
    source = None if against is None else _source_of(against)
    with _directory_of(tables) as directory:
        return _tabscatter._verify(directory, against=source, rays=rays, alpha=alpha,
                                   tolerance=tolerance, threads=threads, library=library,
                                   progress=progress)


def fit(kind, data):
    """Fit a scatter model to measured data, as ``tabscatter fit KIND FILE --json`` does.

    kind  "abg", "abg2", "abg-lambert", "abc" or "auto" (every model, and the simplest the data
          support: fit auto).
    data  a Source, a path, or arrays: (theta_i, theta_s, bsdf) of a scan or (theta_i, phi_i,
          theta_s, phi_s, bsdf) of an angle table.

    Returns the dict ``fit --json`` writes: for abg A, B, g, sigma_A, sigma_B, sigma_g,
    rms_log10_residual, verdict, findings, cautions, incidences, build; for another model its
    parameters and sigma_<name>, rms_log10_residual, bic, physical, build; for auto "models"
    (each as above), "chosen" and "reason". Raises ToolError where the data cannot be fitted.
    """
    return _tabscatter._fit(kind, _source_of(data))
