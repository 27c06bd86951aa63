"""End-to-end check of the written crystallography on a hexagonal and a
triclinic configuration with known displacements: the CIF read back by gemmi,
U^ij turned back into the report's Cartesian tensor, the average configuration
loaded again by the tool, and CR LF at the end of every line of every file.

Usage: python3 reports_crystallography_test.py <path-to-rmcaverage>
"""
import os
import subprocess
import sys
import tempfile

import gemmi
import numpy as np

TOOL = os.path.abspath(sys.argv[1])
OUTPUTS = ("{}.cif", "{}AVERAGE.rmc6f", "Cart_coord_{}.txt", "Thermal_ellipsoids_{}.txt")


def cell_vectors(a, b, c, alpha, beta, gamma):
    """Unit-cell vectors as columns, a along x and b in the xy plane."""
    al, be, ga = np.radians([alpha, beta, gamma])
    cx = c * np.cos(be)
    cy = c * (np.cos(al) - np.cos(be) * np.cos(ga)) / np.sin(ga)
    return np.array([[a, b * np.cos(ga), cx],
                     [0.0, b * np.sin(ga), cy],
                     [0.0, 0.0, np.sqrt(c * c - cx * cx - cy * cy)]])


def rotation(axis, angle):
    u = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -u[2], u[1]], [u[2], 0, -u[0]], [-u[1], u[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)


def cartesian_covariance(rng, values):
    """A symmetric positive tensor with these principal values, turned at random."""
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    return q @ np.diag(values) @ q.T


def fold(f, cell, cells):
    """Cell-relative position of a supercell fraction, about the cell origin."""
    d = (2 * f - 1) - (2 * cell / cells - 1)
    d = np.where(d > 1, d - 2, np.where(d < -1, d + 2, d))
    return d * cells * 0.5


class Configuration:
    """A supercell whose atoms scatter about their sites with known Cartesian
    covariances; keeps what the tool must find for every site."""

    def __init__(self, name, unit, supercell, sites, cell_line, seed):
        self.name, self.unit, self.supercell, self.sites = name, unit, np.array(supercell), sites
        rng = np.random.default_rng(seed)
        inverse = np.linalg.inv(unit)
        lines, folded = [], {s: [] for s in range(1, len(sites) + 1)}
        n = 0
        for s, (symbol, frac, principal) in enumerate(sites, start=1):
            sigma = cartesian_covariance(rng, principal)
            for cell in np.ndindex(*supercell):
                n += 1
                shift = inverse @ rng.multivariate_normal(np.zeros(3), sigma)
                f = (np.array(cell) + np.array(frac) + shift) / self.supercell
                f = f - np.floor(f)
                text = ["%.10f" % v for v in f]
                f = np.array([float(v) for v in text])
                folded[s].append(fold(f, np.array(cell), self.supercell))
                lines.append("%6d   %-2s  %s  %s  %s  %d  %d  %d  %d"
                             % (n, symbol, text[0], text[1], text[2], s, *cell))
        self.natoms = n
        self.averages = {s: np.mean(v, axis=0) for s, v in folded.items()}
        cart = {s: np.array(v) @ unit.T for s, v in folded.items()}
        self.tensors = {s: np.cov(c.T, bias=True) for s, c in cart.items()}
        self.means = {s: c.mean(axis=0) for s, c in cart.items()}
        full = unit * self.supercell
        lengths = np.linalg.norm(full, axis=0)
        header = ["(Version 6f format configuration file)",
                  "Metadata title:     %s with known displacements" % name,
                  "Number of moves generated:           0",
                  "Number of atoms:                     %d" % n,
                  "Supercell dimensions:                %d  %d  %d" % tuple(supercell)]
        if cell_line:
            header.append("Cell (Ang/deg):  %.6f %.6f %.6f %.6f %.6f %.6f"
                          % (*lengths, *self.angles()))
        header.append("Lattice vectors (Ang):")
        header += ["  %.10f  %.10f  %.10f" % tuple(full[:, j]) for j in range(3)]
        header.append("Atoms:")
        self.text = "\n".join(header + lines) + "\n"

    def angles(self):
        a, b, c = self.unit.T
        cos = lambda p, q: np.dot(p, q) / np.linalg.norm(p) / np.linalg.norm(q)
        return np.degrees(np.arccos([cos(b, c), cos(a, c), cos(a, b)]))


def run_tool(folder, name):
    done = subprocess.run([TOOL], input=(name + "\n\n").encode(), cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, (name, done.returncode, done.stderr.decode())
    return done.stdout.decode()


def crlf_lines(path):
    data = open(path, "rb").read()
    assert data.endswith(b"\r\n"), path
    records = data[:-2].split(b"\r\n")
    for k, record in enumerate(records, start=1):
        assert b"\n" not in record and b"\r" not in record, (path, k)
    return [r.decode() for r in records]


def read_report(path):
    """First-pass averages and, per site, the mean, tensor and eigenvalues."""
    lines = crlf_lines(path)
    averages, blocks = {}, {}
    k = 1
    while k < len(lines) and lines[k].strip():
        fields = lines[k].split()
        averages[int(fields[0])] = np.array([float(v) for v in fields[1:]])
        k += 1
    while k < len(lines):
        assert lines[k] == " ", (path, k)
        site = int(lines[k + 1].split("=")[1])
        mean = np.array([float(v) for v in lines[k + 3].split()])
        tensor = np.array([[float(v) for v in lines[k + 6 + r].split()] for r in range(3)])
        values = np.array([float(v) for v in lines[k + 11].split()])
        axes = np.array([[float(v) for v in lines[k + 14 + r].split()] for r in range(3)])
        blocks[site] = (mean, tensor, values, axes)
        k += 17
    return averages, blocks


def to_cartesian(aniso, A):
    """U_cart = A N U N A^T, N = diag(|a*|, |b*|, |c*|)."""
    u = np.array([[aniso.u11, aniso.u12, aniso.u13],
                  [aniso.u12, aniso.u22, aniso.u23],
                  [aniso.u13, aniso.u23, aniso.u33]])
    n = np.diag(np.linalg.norm(np.linalg.inv(A), axis=1))
    return A @ n @ u @ n @ A.T


def check(config, folder):
    with open(os.path.join(folder, config.name + ".rmc6f"), "w") as f:
        f.write(config.text)
    run_tool(folder, config.name)
    averages, blocks = read_report(os.path.join(folder, "Thermal_ellipsoids_%s.txt" % config.name))
    nsites = len(config.sites)
    assert sorted(averages) == sorted(blocks) == list(range(1, nsites + 1))

    # The report against the known configuration.
    for s in range(1, nsites + 1):
        mean, tensor, values, axes = blocks[s]
        assert np.allclose(averages[s], config.averages[s], atol=1e-6), (s, averages[s])
        assert np.allclose(mean, config.means[s], atol=1e-5), (s, mean)
        scale = np.abs(config.tensors[s]).max()
        assert np.allclose(tensor, config.tensors[s], atol=1e-5 * scale), (s, tensor, config.tensors[s])
        expected = np.linalg.eigvalsh(config.tensors[s])
        assert np.allclose(values, expected[np.argsort(-np.abs(expected))], atol=1e-5), (s, values)
        assert np.allclose(axes @ axes.T, np.eye(3), atol=1e-5), (s, axes)

    # (a) The CIF through a real CIF parser.
    st = gemmi.read_small_structure(os.path.join(folder, config.name + ".cif"))
    lengths = np.linalg.norm(config.unit, axis=0)
    got = [st.cell.a, st.cell.b, st.cell.c, st.cell.alpha, st.cell.beta, st.cell.gamma]
    assert np.allclose(got, [*lengths, *config.angles()], atol=1e-4), got
    assert len(st.sites) == nsites
    gemmi_frame = np.array(st.cell.orthogonalization_matrix.tolist())
    for s, site in enumerate(st.sites, start=1):
        symbol = config.sites[s - 1][0].strip()
        assert site.label == "%s%d" % (symbol, s) and site.type_symbol == symbol, site.label
        assert site.occ == 1.0
        assert np.allclose([site.fract.x, site.fract.y, site.fract.z], config.averages[s], atol=6e-5)
        assert site.aniso.nonzero()
        # Back to Cartesian in the configuration's own frame: the report's tensor.
        back = to_cartesian(site.aniso, config.unit)
        assert np.allclose(back, blocks[s][1], atol=2e-4), (s, back, blocks[s][1])
        # In gemmi's frame the tensor is turned, its principal values are not.
        turned = np.linalg.eigvalsh(to_cartesian(site.aniso, gemmi_frame))
        assert np.allclose(np.sort(turned), np.sort(blocks[s][2]), atol=2e-4), (s, turned)

    # (b) The average configuration loads again: same averages, zero tensors.
    again = config.name + "AVERAGE"
    run_tool(folder, again)
    averages2, blocks2 = read_report(os.path.join(folder, "Thermal_ellipsoids_%s.txt" % again))
    for s in range(1, nsites + 1):
        assert np.allclose(averages2[s], averages[s], atol=2e-6), (s, averages2[s], averages[s])
        assert np.abs(blocks2[s][1]).max() < 1e-10, (s, blocks2[s][1])
        assert np.allclose(blocks2[s][0], blocks[s][0], atol=2e-5)

    # (c) CR LF at the end of every line of all four files of both runs.
    for name in (config.name, again):
        for pattern in OUTPUTS:
            crlf_lines(os.path.join(folder, pattern.format(name)))
    lines = crlf_lines(os.path.join(folder, again + ".rmc6f"))
    assert len(lines) == config.text.count("\n") and lines[-1].startswith("%6d  " % config.natoms)


def main():
    hexagonal = Configuration(
        "zno", cell_vectors(3.25, 3.25, 5.21, 90, 90, 120), (5, 5, 4),
        [("Zn", (1 / 3, 2 / 3, 0.0), (0.006, 0.009, 0.014)),
         ("Zn", (2 / 3, 1 / 3, 0.5), (0.006, 0.009, 0.014)),
         ("O", (1 / 3, 2 / 3, 0.382), (0.008, 0.012, 0.020)),
         ("O", (2 / 3, 1 / 3, 0.882), (0.008, 0.012, 0.020))],
        cell_line=True, seed=20240501)
    triclinic = Configuration(
        "tric", rotation((1, 2, 3), 0.7) @ cell_vectors(5.1, 6.3, 7.2, 78, 84, 71), (4, 4, 4),
        [("Ca", (0.1, 0.2, 0.3), (0.010, 0.015, 0.025)),
         ("Ti", (0.6, 0.7, 0.4), (0.005, 0.007, 0.011)),
         ("O", (0.35, 0.85, 0.75), (0.012, 0.020, 0.030))],
        cell_line=False, seed=7)
    with tempfile.TemporaryDirectory() as folder:
        for config in (hexagonal, triclinic):
            check(config, folder)
    print("ok")


if __name__ == "__main__":
    main()
