"""optimal_tax: the optimal income tax of a model economy, from Python.

The same libraries as optimal-tax-report, with every result as a pandas
frame:

    import optimal_tax as ot
    economy = ot.Economy.from_file("examples/isoelastic.toml")
    economy = economy.replace("preferences.labour_elasticity", 0.25)
    result = ot.solve(economy)
    result.types          # one row per type: the columns of the report's allocation table
    result.summary        # the report's JSON summary, as a dict
    result.percentiles    # the optimum's rates at the quoted percentiles
    table = ot.sweep(economy, "skills.log_sd", [0.3, 0.4, 0.5])

Economies go through the report's one list of keys: a bad key or value
raises ValueError with the report's own message. The optimum is solved in
the report's solver program, so that a failure there cannot take the
interpreter down; Ctrl-C ends it and raises KeyboardInterrupt.
"""
import io
import json
import os
import pathlib
import sys

try:
    import pandas as pd

    from . import _optimal_tax as _ot
except ImportError as _missing:
    # The extension is built for one interpreter, whose packages (pandas,
    # numpy) it uses: say which, rather than what this one lacks.
    from ._built_for import INTERPRETER as _BUILT_FOR
    from ._built_for import VERSION as _BUILT_VERSION
    if os.path.realpath(sys.executable) != os.path.realpath(_BUILT_FOR):
        raise ImportError(
            f"optimal_tax is built for {_BUILT_FOR} (Python {_BUILT_VERSION}, with its pandas), "
            f"not for {sys.executable} (Python {sys.version_info[0]}.{sys.version_info[1]}), "
            f"which cannot load it ({_missing}); run it with {_BUILT_FOR}") from None
    raise ImportError(f"optimal_tax cannot be loaded by {sys.executable}, the interpreter it is "
                      f"built for: {_missing}") from None

__all__ = ["Economy", "Result", "keys", "solve", "sweep"]

# Seconds one optimum may take, as the report's --solver-time-limit.
DEFAULT_TIME_LIMIT = 600.0


def _solver_program():
    """The solver program: beside this package (where the build and the
    install put it), or where OPTIMAL_TAX_SOLVER says."""
    given = os.environ.get("OPTIMAL_TAX_SOLVER")
    if given:
        return given
    return str(pathlib.Path(__file__).resolve().parent / "optimal-tax-optimum")


def _toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value) if isinstance(value, int) else repr(float(value))
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    raise ValueError(f"{value!r} is no value an economy file can hold")


def _key_name(name):
    """A section's or key's name as it stands in the text the economy is
    parsed from: letters, digits and underscores only, so that no name can
    carry text of its own into the file (a newline and a section of its
    choosing)."""
    if not isinstance(name, str) or not name or not all(
            c.isascii() and (c.isalnum() or c == "_") for c in name):
        raise ValueError(f"{name!r} is not a key: keys are letters, digits and underscores; "
                         "optimal_tax.keys() lists them")
    return name


# What the report accepts for --solver-time-limit and --jobs.
_MAX_TIME_LIMIT = 7 * 24 * 3600.0
_MAX_JOBS = 1024


def _time_limit(seconds):
    try:
        value = float(seconds)
    except (TypeError, ValueError):
        raise ValueError(f"time_limit is a number of seconds, not {seconds!r}") from None
    if not 0.001 <= value <= _MAX_TIME_LIMIT:  # NaN fails this too
        raise ValueError(f"time_limit must be in [0.001, {_MAX_TIME_LIMIT:g}] seconds, "
                         f"not {seconds!r}")
    return value


def _jobs(jobs):
    if jobs is None:
        return min(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
                   else (os.cpu_count() or 1), _MAX_JOBS)
    if isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= _MAX_JOBS:
        raise ValueError(f"jobs must be a whole number in [1, {_MAX_JOBS}], not {jobs!r}")
    return jobs


class Economy:
    """An economy: every key of the report's list, validated as a file is."""

    def __init__(self, record=None):
        self._record = record if record is not None else _ot.built_in()

    @classmethod
    def built_in(cls):
        return cls(_ot.built_in())

    @classmethod
    def from_file(cls, path):
        """As the report reads --economy: a regular file of at most its size
        cap (a device, a directory or a pipe is refused, not read)."""
        return cls(_ot.read_economy_file(os.fspath(path)))

    @classmethod
    def from_dict(cls, sections, directory="."):
        """From {"skills": {"types": 200, ...}, "preferences": {...}}."""
        if not isinstance(sections, dict):
            raise ValueError(f"an economy is a dict of sections, not {sections!r}")
        lines = []
        for section, keys in sections.items():
            if not isinstance(keys, dict):
                raise ValueError(f"{section}: must be a section of keys, not {keys!r}")
            lines.append(f"[{_key_name(section)}]")
            lines += [f"{_key_name(name)} = {_toml_value(value)}" for name, value in keys.items()]
        return cls(_ot.parse_economy("\n".join(lines) + "\n", "<dict>", str(directory)))

    def replace(self, key, value):
        """A copy with one key (section.key) set to value."""
        return Economy(_ot.replace(self._record, key, value))

    def to_dict(self):
        return json.loads(_ot.economy_json(self._record))

    @property
    def types(self):
        return _ot.type_count(self._record)

    def __eq__(self, other):
        return isinstance(other, Economy) and self._record == other._record

    def __repr__(self):
        return f"<optimal_tax.Economy of {self.types} types>"

    def __getstate__(self):
        return self._record

    def __setstate__(self, record):
        self._record = record


def keys():
    """Every key an economy holds: its path, default, range and meaning."""
    return pd.DataFrame(_ot.keys(), columns=["key", "default", "range", "meaning"])


class Result:
    """What solve() found: .types, .summary and .percentiles; with best=[...]
    also .best, a frame of each form's best schedule (its parameters, welfare,
    gain and share of the optimum's gain), and .best_files, each form's
    schedule file (its text, loadable as a schedule in force) by name; with
    bootstrap=B also .bootstrap, a row per replicate (its status and every
    headline figure), the bands themselves in .summary["bootstrap"]."""

    def __init__(self, summary, types, best_files=None, bootstrap=None):
        self.summary = summary
        self.types = types
        self.bootstrap = bootstrap
        self.best_files = dict(best_files or {})
        self.best = pd.DataFrame(
            [{"form": b["form"], "status": b["status"], "welfare": b["welfare"],
              "gain": b["gain"], "share_of_optimum_gain": b["share_of_optimum_gain"],
              "starts": b["starts"], "starts_at_best": b["starts_at_best"],
              **{k: v for k, v in (b["parameters"] or {}).items()}}
             for b in summary.get("best", [])])
        optimum = summary.get("optimum") or {}
        marginal = optimum.get("marginal_rate") or {}
        average = optimum.get("average_rate") or {}
        self.percentiles = pd.DataFrame(
            {"marginal_rate": pd.Series(marginal, dtype=float),
             "average_rate": pd.Series(average, dtype=float)})

    def __repr__(self):
        return f"<optimal_tax.Result of {len(self.types)} types>"


def _refinement(refinement):
    if refinement not in (None, True, False):
        raise ValueError("refinement is None (where it finishes), True or False")
    return refinement


def solve(economy, refinement=None, optimum=True, first_best=True,
          time_limit=DEFAULT_TIME_LIMIT, schedules=(), best=(), limit=False, bootstrap=0,
          seed=1, jobs=None, executor=None):
    """The economy's flat tax, refinement, optimum and first-best bound, and
    every schedule in force evaluated against them: the economy's own
    [schedule] and each schedule file in schedules, as the report's
    --schedule reads them (the summary's "schedules", the types' NAME_*
    columns). best names simple forms whose best schedule to search, as
    the report's --best: "flat", "brackets:K", "power", "schedule:NAME".
    limit=True solves the economy again at twice and four times its types
    and gives each headline figure's limit as the types grow, as the
    report's --limit (the summary's "limit").

    bootstrap=B draws the economy's sample again B times (from seed), solves
    each replicate as the sample and gives each headline figure's 5th, 50th
    and 95th percentiles across them, as the report's --bootstrap (the
    summary's "bootstrap"; .bootstrap, a row per replicate as bootstrap.csv
    holds). The replicates run on jobs solver programs, or as tasks of
    executor (any concurrent.futures.Executor-like object, a
    dask.distributed.Client among them); the bands are the same bits
    either way."""
    if isinstance(schedules, (str, os.PathLike)):
        schedules = [schedules]
    schedules = [os.fspath(path) for path in schedules]
    if isinstance(best, str):
        best = [best]
    if isinstance(bootstrap, bool) or not isinstance(bootstrap, int):
        raise ValueError(f"bootstrap is a whole number of replicates, not {bootstrap!r}")
    if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < 2 ** 64:
        raise ValueError(f"seed is a whole number in [0, 2^64), not {seed!r}")
    time_limit = _time_limit(time_limit)
    answers = None
    if bootstrap and executor is not None:
        _ot.bootstrap_check(economy._record, schedules, bootstrap, bool(optimum), bool(limit))
        # Each task carries the economy with its schedule in force, whole.
        sampled = Economy(_ot.bootstrapped(economy._record, schedules))
        futures = [executor.submit(_bootstrap_replicate, sampled, seed, r, time_limit)
                   for r in range(1, bootstrap + 1)]
        answers = [future.result() for future in futures]
    raw = _ot.solve(economy._record, _refinement(refinement), bool(optimum), bool(first_best),
                    time_limit, _solver_program(), schedules, [str(form) for form in best],
                    bool(limit), bootstrap, seed, _jobs(jobs), answers)
    bands = None
    if raw["bootstrap_csv"] is not None:
        bands = pd.read_csv(io.StringIO(raw["bootstrap_csv"]), keep_default_na=False,
                            na_values=[""], float_precision="round_trip")
    return Result(json.loads(raw["summary"]), pd.DataFrame(raw["types"]), raw["best_files"],
                  bands)


def _bootstrap_replicate(sampled, seed, replicate, time_limit):
    """One replicate of a bootstrap, on whatever worker runs it: its answer."""
    return _ot.bootstrap_replicate(sampled._record, seed, replicate, time_limit,
                                   _solver_program())


def _sweep_argument(key, values):
    values = list(values)
    if not values:
        raise ValueError("a sweep needs at least one value")
    return f"{key}=" + ",".join(repr(float(v)) for v in values)


def _frames(table, allocations):
    csv, _ = table
    frame = pd.read_csv(io.StringIO(csv), keep_default_na=False, na_values=[""],
                        float_precision="round_trip")
    if allocations is None:
        return frame
    return frame, [None if a is None else pd.DataFrame(a) for a in allocations]


def sweep(economy, key, values, jobs=None, executor=None, allocations=False, optimum=True,
          refinement=None, time_limit=DEFAULT_TIME_LIMIT, best=()):
    """The economy once for every value of one numeric key: the sweep's table
    (the columns of sweep.csv), and with allocations=True every value's
    types' frame too (None for a value that failed).

    executor takes any concurrent.futures.Executor-like object (one with
    submit()), a dask.distributed.Client among them: each value is one task,
    run in a solver program of the worker's, and the table is the one a
    local sweep gives, bit for bit. best names simple forms whose best
    schedule each value searches (the columns NAME_welfare,
    NAME_consumption_equivalent and NAME_share_of_optimum_gain)."""
    if isinstance(best, str):
        best = [best]
    best = [str(form) for form in best]
    argument = _sweep_argument(key, values)
    refinement = _refinement(refinement)
    time_limit = _time_limit(time_limit)
    record = economy._record
    if executor is None:
        table, frames = _ot.sweep(record, argument, _jobs(jobs), bool(optimum), refinement,
                                  time_limit, _solver_program(), bool(allocations), best)
        return _frames(table, frames if allocations else None)
    count = len(_ot.sweep_values(record, argument))
    futures = [executor.submit(_sweep_value, economy, argument, k, bool(optimum), refinement,
                               time_limit) for k in range(count)]
    answers = [future.result() for future in futures]
    table, frames = _ot.sweep_from_answers(record, argument, answers, refinement,
                                           bool(allocations), best)
    return _frames(table, frames if allocations else None)


def _sweep_value(economy, argument, index, optimum, refinement, time_limit):
    """One value of a sweep, on whatever worker runs it: its answer."""
    return _ot.sweep_value(economy._record, argument, index, optimum, refinement, time_limit,
                           _solver_program())


def _spans_decades(incomes, decades=2.0):
    """Whether the positive incomes span more than this many decades."""
    positive = pd.concat(incomes)
    positive = positive[positive > 0]
    return len(positive) > 0 and positive.max() > 10.0 ** decades * positive.min()


def _plot(result, x="income"):
    """The report's schedule chart in matplotlib: marginal rates (against
    income or skill percentile) above the tax each type pays; the figure."""
    import matplotlib.pyplot as plt

    if x not in ("income", "percentile"):
        raise ValueError('x is "income" or "percentile"')
    types = result.types
    percentile = types["percentile"]
    figure, (rates, taxes) = plt.subplots(2, 1, figsize=(9, 9))
    flat_rate = result.summary["flat_tax"]["rate"]
    schedules = [("refined", "#1f5fa8", "refined, between neighbours"),
                 ("optimum", "#2a9d4b", "optimum: each type's wedge")]
    for name, colour, label in schedules:
        if f"{name}_marginal_rate" not in types:
            continue
        across = types[f"{name}_income"] if x == "income" else percentile
        rate = types[f"{name}_marginal_rate"]
        drawn = rate.notna()
        rates.plot(across[drawn].iloc[:-1], 100 * rate[drawn].iloc[:-1], "-o", markersize=3,
                   color=colour, label=label)
        rates.plot(across[drawn].iloc[-1:], 100 * rate[drawn].iloc[-1:], "o", markersize=3,
                   color=colour)
    rates.axhline(100 * flat_rate, color="#c0392b", linestyle="--",
                  label=f"best flat rate ({100 * flat_rate:.0f} %)")
    rates.set_xlabel("Pre-tax income z" if x == "income" else "Skill percentile of the type")
    rates.set_ylabel("Marginal tax rate (%)")
    rates.legend(loc="best")
    for name, colour, style, label in [("flat_tax", "#c0392b", "--", "best flat tax"),
                                       ("refined", "#1f5fa8", "-", "refined schedule"),
                                       ("optimum", "#2a9d4b", "-", "optimum, solved directly")]:
        if f"{name}_income" in types:
            income = types[f"{name}_income"]
            taxes.plot(income, income - types[f"{name}_consumption"], style, color=colour,
                       label=label)
    taxes.axhline(0.0, color="#999", linestyle=":", label="T = 0 (no tax, no transfer)")
    # As the report's chart: incomes that span more than two decades on a
    # logarithmic axis (types that do not work, at zero, are then left out).
    if _spans_decades([types[f"{name}_income"] for name in
                       ("flat_tax", "refined", "optimum") if f"{name}_income" in types]):
        if x == "income":
            rates.set_xscale("log")
        taxes.set_xscale("log")
        taxes.set_xlabel("Pre-tax income z (logarithmic; types that do not work left out)")
    else:
        taxes.set_xlabel("Pre-tax income z")
    taxes.set_ylabel("Tax T = z - c")
    taxes.legend(loc="best")
    figure.tight_layout()
    return figure


Result.plot = _plot
