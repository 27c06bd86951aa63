#!/usr/bin/python3
"""Writes a realistic .rmc6f supercell for timing runs: a monoclinic cell of 20 sites
(Sr4 Ti4 O12), anisotropic Gaussian displacements, atoms grouped by element.
Only numpy; a fixed seed makes every file of one size the same byte for byte.

usage: make_configuration.py ATOM_COUNT OUTPUT_PATH   (its folder is made when missing)
"""

import os
import sys

import numpy as np

SEED = 20240611
SITES_PER_CELL = 20

# Monoclinic unit cell (unique axis b): lengths in angstrom, beta in degrees.
CELL_A, CELL_B, CELL_C, BETA = 7.462, 7.704, 5.518, 104.2

# Element of each site and its ideal fractional position. Several sites sit on a
# cell face or edge, so about half their atoms lie across it in the file.
SITES = [
    ("Sr", 0.00, 0.00, 0.00), ("Sr", 0.50, 0.50, 0.00),
    ("Sr", 0.00, 0.50, 0.50), ("Sr", 0.50, 0.00, 0.50),
    ("Ti", 0.25, 0.25, 0.25), ("Ti", 0.75, 0.75, 0.25),
    ("Ti", 0.25, 0.75, 0.75), ("Ti", 0.75, 0.25, 0.75),
    ("O", 0.25, 0.25, 0.00), ("O", 0.75, 0.75, 0.00),
    ("O", 0.25, 0.75, 0.50), ("O", 0.75, 0.25, 0.50),
    ("O", 0.25, 0.00, 0.25), ("O", 0.75, 0.50, 0.25),
    ("O", 0.25, 0.50, 0.75), ("O", 0.75, 0.00, 0.75),
    ("O", 0.00, 0.25, 0.25), ("O", 0.50, 0.75, 0.25),
    ("O", 0.00, 0.75, 0.75), ("O", 0.50, 0.25, 0.75),
]
ELEMENT_ORDER = ["Sr", "Ti", "O"]
# Root-mean-square displacement per element, angstrom (largest principal axis).
RMS_DISPLACEMENT = {"Sr": 0.085, "Ti": 0.070, "O": 0.120}


def unit_cell_rows():
    """Cell vectors as rows: a along x, b along y, c in the xz plane."""
    beta = np.radians(BETA)
    return np.array([
        [CELL_A, 0.0, 0.0],
        [0.0, CELL_B, 0.0],
        [CELL_C * np.cos(beta), 0.0, CELL_C * np.sin(beta)],
    ])


def supercell_counts(cells):
    """Three cell counts whose product is `cells`, chosen so that the supercell's
    edges come out as nearly equal in length as the divisors allow."""
    best = None
    for n1 in range(1, cells + 1):
        if cells % n1:
            continue
        rest = cells // n1
        for n2 in range(1, rest + 1):
            if rest % n2:
                continue
            n3 = rest // n2
            edges = (n1 * CELL_A, n2 * CELL_B, n3 * CELL_C)
            spread = max(edges) / min(edges)
            if best is None or spread < best[0]:
                best = (spread, (n1, n2, n3))
    return best[1]


def site_displacement_shapes(rng):
    """Per site, a 3x3 matrix turning unit normal deviates into Cartesian
    displacements: a random orientation with unequal principal axes."""
    shapes = np.empty((SITES_PER_CELL, 3, 3))
    for s, (element, *_) in enumerate(SITES):
        q, r = np.linalg.qr(rng.standard_normal((3, 3)))
        q *= np.sign(np.diag(r))
        axes = RMS_DISPLACEMENT[element] * np.array([1.0, 0.8, 0.6])
        shapes[s] = q * axes
    return shapes


def atom_table(natoms, counts, rng):
    """Element, site number, cell indices and supercell fractions, in file order:
    every atom of one element before the next element, cells in order, then sites."""
    n1, n2, n3 = counts
    ncells = n1 * n2 * n3
    cell = np.indices(counts).reshape(3, -1).T  # (ncells, 3), last axis fastest
    ideal = np.array([s[1:] for s in SITES])
    # A small static distortion, the same in every cell.
    ideal = ideal + rng.uniform(-0.015, 0.015, ideal.shape)
    shapes = site_displacement_shapes(rng)
    to_fraction = np.linalg.inv(unit_cell_rows())

    symbols, sites, cells = [], [], []
    for element in ELEMENT_ORDER:
        members = [s for s, site in enumerate(SITES) if site[0] == element]
        per_cell = len(members)
        sites.append(np.tile(members, ncells))
        cells.append(np.repeat(cell, per_cell, axis=0))
        symbols.append(np.full(ncells * per_cell, element))
    site = np.concatenate(sites)
    cell_index = np.concatenate(cells)
    symbol = np.concatenate(symbols)
    assert site.size == natoms

    deviates = rng.standard_normal((natoms, 3))
    cartesian = np.einsum("nij,nj->ni", shapes[site], deviates)
    within_cell = ideal[site] + cartesian @ to_fraction
    fraction = (cell_index + within_cell) / np.array(counts, dtype=float)
    # Wrap into [0, 1) as RMC programs do; a tiny negative value must not give 1.0.
    fraction = np.mod(fraction, 1.0)
    fraction[fraction >= 1.0] = 0.0
    return symbol, site + 1, cell_index, fraction


def header_lines(natoms, counts):
    rows = unit_cell_rows() * np.array(counts, dtype=float)[:, None]
    lengths = np.sqrt((rows * rows).sum(axis=1))

    def angle(i, j):
        return np.degrees(np.arccos(rows[i] @ rows[j] / (lengths[i] * lengths[j])))

    cell = (*lengths, angle(1, 2), angle(0, 2), angle(0, 1))
    lines = [
        "(Version 6f format configuration file)",
        "Metadata title:     benchmark configuration, monoclinic Sr4Ti4O12 cell",
        "Metadata owner:     rmcaverage benchmark",
        "Metadata date:      11-06-2024",
        "Metadata material:  SrTiO3",
        "Metadata comment:   Gaussian displacements about 20 sites, seed %d" % SEED,
        "Metadata source:    make_configuration.py",
        "Number of moves generated:           %d" % (40 * natoms + 17),
        "Number of moves tried:               %d" % (31 * natoms + 5),
        "Number of moves accepted:            %d" % (9 * natoms + 3),
        "Number of prior configuration saves: 0",
        "Number of atoms:                     %d" % natoms,
        "Supercell dimensions:                %d  %d  %d" % counts,
        "Cell (Ang/deg): " + "".join("%12.6f" % v for v in cell),
        "Lattice vectors (Ang):",
    ]
    lines += ["".join("%12.6f" % v for v in row) for row in rows]
    lines.append("Atoms:")
    return lines


def write_configuration(path, natoms):
    if natoms <= 0 or natoms % SITES_PER_CELL:
        raise SystemExit("atom count must be a positive multiple of %d" % SITES_PER_CELL)
    rng = np.random.default_rng(SEED)
    counts = supercell_counts(natoms // SITES_PER_CELL)
    symbol, site, cell_index, fraction = atom_table(natoms, counts, rng)

    # The atom line as RMC programs write it: index, symbol, fractions, site, cell.
    line = "%6d   %-2s%12.6f%12.6f%12.6f%6d%4d%4d%4d\n"
    chunk = 65536
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(header_lines(natoms, counts)) + "\n")
        for start in range(0, natoms, chunk):
            stop = min(start + chunk, natoms)
            rows = zip(
                range(start + 1, stop + 1),
                symbol[start:stop].tolist(),
                fraction[start:stop, 0].tolist(),
                fraction[start:stop, 1].tolist(),
                fraction[start:stop, 2].tolist(),
                site[start:stop].tolist(),
                cell_index[start:stop, 0].tolist(),
                cell_index[start:stop, 1].tolist(),
                cell_index[start:stop, 2].tolist(),
            )
            out.write("".join(line % row for row in rows))
    return counts


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__.strip())
    counts = write_configuration(argv[2], int(argv[1]))
    print("%s: %s atoms, supercell %d x %d x %d" % (argv[2], argv[1], *counts))


if __name__ == "__main__":
    main(sys.argv)
