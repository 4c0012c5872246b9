#!/usr/bin/env python3
"""Prints the reference quantiles of tests/skills/normal_quantile_test.cpp:
the standard normal quantile at lower-tail probabilities from 5e-7 to 0.5
(each the exact value of the double the test passes), and at the band
midpoints (2i - 1) / 2N of some types (exact fractions), computed with sixty
decimal digits (Python's decimal module: erf by its power series, then
Newton's method), rounded to seventeen significant digits. Run it to check
or extend the tables."""
from decimal import Decimal, getcontext

getcontext().prec = 60
PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494")
SQRT2 = Decimal(2).sqrt()


def erf(x):
    # 2/sqrt(pi) * sum (-1)^n x^(2n+1) / (n! (2n+1)); the terms peak near
    # e^(x^2), so sixty digits leave over forty for |x| < 4.
    total = Decimal(0)
    term = x
    n = 0
    while True:
        piece = term / (2 * n + 1)
        total += piece
        if abs(piece) < Decimal(10) ** -70:
            break
        n += 1
        term = -term * x * x / n
    return 2 / PI.sqrt() * total


def phi(z):
    return (1 + erf(z / SQRT2)) / 2


def density(z):
    return (-(z * z) / 2).exp() / (2 * PI).sqrt()


def quantile(q):
    z = Decimal(0)
    for _ in range(200):
        step = (phi(z) - q) / density(z)
        z -= step
        if abs(step) < Decimal(10) ** -40:
            break
    return z


probabilities = ["5e-7", "1e-6", "0.00005", "0.0005", "0.005", "0.01", "0.02425", "0.025",
                 "0.05", "0.1", "0.15", "0.2", "0.25", "0.3", "0.35", "0.4", "0.45", "0.49",
                 "0.4999", "0.5"]
for p in probabilities:
    exact = Decimal(float(p))  # the binary value the test's literal becomes
    print('      {%s, %s},' % (p, format(quantile(exact), ".17g")))
print()
for i, n in [(1, 1000000), (2, 3), (250, 1000), (499, 1000), (500, 1001), (501, 1000),
             (999999, 1000000)]:
    exact = Decimal(2 * i - 1) / Decimal(2 * n)
    print('      {%d, %d, %s},' % (i, n, format(quantile(exact), ".17g")))
