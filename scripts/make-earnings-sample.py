#!/usr/bin/env python3
"""us-like-earnings-2022.csv: a synthetic sample of annual earnings in
dollars, shaped like U.S. wage statistics for 2022.

Not survey data. A log-normal body whose median is $40,847 and whose mean,
with the tail, is $61,220 (the published median and mean wage for 2022),
with a Pareto tail of index 1.6 above the 99th percentile, joined to the
log-normal there. 20,000 rows, each with a survey-like weight between 0.5
and 1.5 from a fixed pseudo-random sequence; row j stands at the midpoint of
its cumulative weight, so the weighted sample follows the distribution
exactly up to its discreteness. Reproducible: no randomness beyond the fixed
sequence, no inputs.
"""
import math
import statistics
import sys

MEDIAN = 40847.0
MEAN = 61220.0
TAIL_INDEX = 1.6
TAIL_FROM = 0.99
ROWS = 20000

normal = statistics.NormalDist()


def mean_for(sigma):
    """The mean of the log-normal of median MEDIAN and log spread sigma with
    the Pareto tail above TAIL_FROM: the body's share plus the tail's."""
    mu = math.log(MEDIAN)
    z0 = normal.inv_cdf(TAIL_FROM)
    body = math.exp(mu + sigma * sigma / 2) * normal.cdf(z0 - sigma)
    join = math.exp(mu + sigma * z0)
    tail = (1 - TAIL_FROM) * join * TAIL_INDEX / (TAIL_INDEX - 1)
    return body + tail


def solve_sigma():
    lo, hi = 0.05, 2.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        (lo, hi) = (mid, hi) if mean_for(mid) < MEAN else (lo, mid)
    return 0.5 * (lo + hi)


def quantile(p, sigma):
    mu = math.log(MEDIAN)
    if p <= TAIL_FROM:
        return math.exp(mu + sigma * normal.inv_cdf(p))
    join = math.exp(mu + sigma * normal.inv_cdf(TAIL_FROM))
    return join * ((1 - TAIL_FROM) / (1 - p)) ** (1 / TAIL_INDEX)


def weights():
    state = 20220101
    for _ in range(ROWS):
        state = (1103515245 * state + 12345) % 2**31
        yield 0.5 + state / 2**31


def main(path):
    sigma = solve_sigma()
    w = list(weights())
    total = sum(w)
    with open(path, "w") as out:
        for line in __doc__.strip().splitlines():
            out.write(("# " + line).rstrip() + "\n")
        out.write(f"# The log spread that gives that mean: {sigma:.6f}.\n")
        out.write("# Made by scripts/make-earnings-sample.py.\n")
        out.write("person,income,weight\n")
        before = 0.0
        for j, weight in enumerate(w, start=1):
            p = (before + weight / 2) / total
            before += weight
            out.write(f"{j},{quantile(p, sigma):.2f},{weight:.4f}\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/data/us-like-earnings-2022.csv")
