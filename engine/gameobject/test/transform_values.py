#!/usr/bin/env python3
"""Prints the golden tables of test_hierarchy.cpp (transform goldens) from an
implementation of its own, written straight from the formulas in plain
Python doubles (single precision only where the engine rounds: the table
samples and the angle arithmetic), so the C++ code is checked against
something it does not share. Run: python3 transform_values.py"""

import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


TABLE = [f32(math.cos(2.0 * math.pi * k / 128.0)) for k in range(128)]
HALF_PI_F = f32(math.pi / 2.0)


def table_cos(a):
    t = int(a * 10430.378350470453)  # truncates toward zero
    t = ((t + (1 << 31)) % (1 << 32)) - (1 << 31)
    i = (t >> 9) & 127
    f = (t & 511) / 512.0
    return f * TABLE[(i + 1) & 127] + (1.0 - f) * TABLE[i]


def table_sin(a):
    return table_cos(f32(a - HALF_PI_F))


def euler_quat(deg):
    half = f32(math.pi / 360.0)
    hx, hy, hz = (f32(f32(d) * half) for d in deg)
    cx, sx = table_cos(hx), table_sin(hx)
    cy, sy = table_cos(hy), table_sin(hy)
    cz, sz = table_cos(hz), table_sin(hz)
    return (sx * cy * cz + cx * sy * sz, cx * sy * cz + sx * cy * sz,
            cx * cy * sz - sx * sy * cz, cx * cy * cz - sx * sy * sz)


def quat_axis(axis, angle):
    s = math.sin(angle / 2.0)
    n = math.sqrt(sum(a * a for a in axis))
    return tuple(a / n * s for a in axis) + (math.cos(angle / 2.0),)


def quat_mat3(q):
    x, y, z, w = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def trs(t, q, s):
    r = quat_mat3(q)
    m = [[r[i][j] * s[j] for j in range(3)] + [t[i]] for i in range(3)]
    return m + [[0.0, 0.0, 0.0, 1.0]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def col(m, j):
    return [m[i][j] for i in range(4)]


def mul_no_scale_z(a, b):
    r = mul(a, b)
    z = col(a, 2)
    n = math.sqrt(sum(v * v for v in z))
    if n > 0:
        z = [v / n for v in z]
    c0, c1, c3 = col(a, 0), col(a, 1), col(a, 3)
    for i in range(4):
        r[i][3] = c0[i] * b[0][3] + c1[i] * b[1][3] + z[i] * b[2][3] + c3[i] * b[3][3]
    return r


def no_inherit(p, l):
    s = []
    for j in range(3):
        n = math.sqrt(sum(p[i][j] ** 2 for i in range(4)))
        s.append(1.0 / n if n > 0 else 0.0)
    l2 = [row[:] for row in l]
    for i in range(3):
        for j in range(3):
            l2[i][j] *= s[i]
    return mul(p, l2)


def fmt(v):
    text = "%.9g" % v
    return text if ("." in text or "e" in text) else text + ".0"


def print_matrix(name, m):
    # Column by column, as the test reads getElem(col, row).
    vals = [m[r][c] for c in range(4) for r in range(4)]
    print("    // %s" % name)
    print("    {" + ", ".join(fmt(v) + "f" for v in vals) + "},")


print("// Table cosine and sine between samples: {angle, cos, sin}")
for a in [0.0, 0.03, 0.5, 1.0, 2.0, -0.7, 3.5, 10.0, -100.0, 1000.25]:
    a = f32(a)
    print("    {%sf, %sf, %sf}," % (fmt(a), fmt(table_cos(a)), fmt(table_sin(a))))

print("// Euler degrees -> quaternion: {x, y, z, qx, qy, qz, qw}")
for d in [(0, 0, 90), (30, 45, 60), (-90, 10, 0), (180, 0, 0), (12.5, -33, 270)]:
    q = euler_quat(d)
    print("    {%s, %s}," % (", ".join(fmt(float(v)) + "f" for v in d), ", ".join(fmt(v) + "f" for v in q)))

# The parent and child of the matrix goldens.
P = ((1.0, 2.0, 3.0), quat_axis((0, 0, 1), math.radians(30)), (2.0, 3.0, 4.0))
C = ((0.5, -1.0, 2.0), quat_axis((1, 0, 0), math.radians(45)), (1.0, 0.5, 2.0))
p = trs(*P)
c = trs(*C)
print("// Parent world and child local TRS:", P, C)
print_matrix("MulNoScaleZ(P, L)", mul_no_scale_z(p, c))
print_matrix("P x L (scale along z)", mul(p, c))
print_matrix("no inherited scale", no_inherit(p, c))
Z = ((1.0, 2.0, 3.0), quat_axis((0, 0, 1), math.radians(30)), (0.0, 3.0, 4.0))
print_matrix("no inherited scale, parent x scale 0", no_inherit(trs(*Z), c))
