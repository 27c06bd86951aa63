#!/usr/bin/python3
"""The same averaging as users script it today with ASE and numpy, timed beside the
tool: load a .rmc6f, fold every atom into its own unit cell, site averages and
Cartesian displacement tensors. No output files; a short per-site summary only.

usage: python_route.py CONFIGURATION.rmc6f
"""

import sys

import ase.io
import numpy as np


def header_facts(path):
    """Supercell counts and the number of lines up to and including "Atoms:"."""
    counts = None
    with open(path) as lines:
        for number, line in enumerate(lines, start=1):
            if line.startswith("Supercell dimensions:"):
                counts = np.array(line.split(":", 1)[1].split()[:3], dtype=float)
            if line.strip() == "Atoms:":
                return counts, number
    raise SystemExit(path + ": no Atoms: line")


def site_sums(site, values, nsites):
    """Per-site sums of each column of `values` (sites numbered from 1)."""
    return np.stack([np.bincount(site, weights=values[:, k], minlength=nsites + 1)[1:]
                     for k in range(values.shape[1])], axis=1)


def main(path):
    atoms = ase.io.read(path, format="rmc6f")
    counts, skip = header_facts(path)
    # ASE keeps neither the site numbers nor the cell indices: take them with numpy.
    columns = np.loadtxt(path, skiprows=skip, usecols=(5, 6, 7, 8), dtype=np.int64)
    site, cell = columns[:, 0], columns[:, 1:]

    # Offset from the cell origin in supercell fractions, minimum image, in cell edges.
    offset = atoms.get_scaled_positions(wrap=False) - cell / counts
    offset -= np.rint(offset)
    relative = offset * counts
    unit_cell = atoms.cell.array / counts[:, None]
    cartesian = relative @ unit_cell

    nsites = int(site.max())
    population = np.bincount(site, minlength=nsites + 1)[1:].astype(float)
    mean_relative = site_sums(site, relative, nsites) / population[:, None]
    mean_cartesian = site_sums(site, cartesian, nsites) / population[:, None]
    deviation = cartesian - mean_cartesian[site - 1]
    pairs = [(0, 0), (1, 1), (2, 2), (0, 1), (1, 2), (0, 2)]
    products = np.stack([deviation[:, i] * deviation[:, j] for i, j in pairs], axis=1)
    moments = site_sums(site, products, nsites) / population[:, None]
    tensor = np.empty((nsites, 3, 3))
    for k, (i, j) in enumerate(pairs):
        tensor[:, i, j] = tensor[:, j, i] = moments[:, k]
    principal = np.linalg.eigvalsh(tensor)[:, ::-1]

    symbols = atoms.get_chemical_symbols()
    first_atom = np.zeros(nsites + 1, dtype=np.int64)
    first_atom[site[::-1]] = np.arange(site.size)[::-1]
    print("%d atoms, %d sites" % (site.size, nsites))
    print("site  x/a       y/b       z/c        U11      U22      U33      "
          "U12      U23      U13   principal values")
    for s in range(nsites):
        print("%-2s%-3d %9.6f %9.6f %9.6f  %s  %s" % (
            symbols[first_atom[s + 1]], s + 1, *mean_relative[s],
            " ".join("%8.5f" % v for v in moments[s]),
            " ".join("%8.5f" % v for v in principal[s])))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.strip())
    main(sys.argv[1])
