"""The Python package against the report it stands beside: the same
economies, messages, summaries and sweep tables, bit for bit; sweeps on any
executor, a dask cluster among them; Ctrl-C that leaves no solver behind."""
import concurrent.futures
import json
import math
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import time

import pandas as pd
import pytest

import optimal_tax as ot

REPORT = os.environ["OPTIMAL_TAX_REPORT"]
EXAMPLES = pathlib.Path(os.environ["OPTIMAL_TAX_EXAMPLES"])

SMALL = {"skills": {"types": 24, "quantiles": "exact"}}


def report(*args, cwd):
    return subprocess.run([REPORT, *args], cwd=cwd, capture_output=True, text=True)


def test_keys_are_the_reports_list():
    listed = report("--keys", cwd=".").stdout.splitlines()
    frame = ot.keys()
    assert list(frame["key"]) == [line.split(" = ")[0] for line in listed]
    assert "preferences.labour_elasticity" in set(frame["key"])


@pytest.mark.parametrize("text", [
    "[skills]\nlog_sdd = 0.3\n",
    "[skills]\ntypes = 100.5\n",
    "[preferences]\nform = \"quadratic\"\n",
    "[welfare]\naversion = 2\n",
])
def test_a_bad_file_raises_the_reports_own_message(tmp_path, text):
    path = tmp_path / "bad.toml"
    path.write_text(text)
    refused = report("--economy", str(path), "--output-dir", str(tmp_path / "out"), cwd=tmp_path)
    assert refused.returncode == 2
    with pytest.raises(ValueError) as raised:
        ot.Economy.from_file(path)
    assert refused.stderr == f"optimal-tax-report: {raised.value}\n"


def test_dicts_and_replace_go_through_the_same_key_list():
    economy = ot.Economy.from_dict({"preferences": {"form": "isoelastic"}, **SMALL})
    assert economy.types == 24
    changed = economy.replace("preferences.labour_elasticity", 0.25)
    assert changed.to_dict()["preferences"]["labour_elasticity"] == 0.25
    assert economy.to_dict()["preferences"]["labour_elasticity"] == 0.5
    with pytest.raises(ValueError, match="applies only with form"):
        ot.Economy.from_dict(SMALL).replace("preferences.labour_elasticity", 0.25)
    with pytest.raises(ValueError, match="must be above 0 and at most 5"):
        economy.replace("skills.log_sd", -1.0)
    with pytest.raises(ValueError, match="unknown key"):
        economy.replace("skills.spread", 1.0)


def test_what_the_report_refuses_the_package_refuses(tmp_path):
    # A file is read as the report reads one: not a device that never ends,
    # not a pipe that never opens, not a directory.
    fifo = tmp_path / "fifo.toml"
    os.mkfifo(fifo)
    for path in ["/dev/zero", fifo, tmp_path]:
        refused = report("--economy", str(path), "--output-dir", str(tmp_path / "out"),
                         cwd=tmp_path)
        assert refused.returncode == 2
        with pytest.raises(ValueError) as raised:
            ot.Economy.from_file(path)
        assert refused.stderr == f"optimal-tax-report: {raised.value}\n"
    # A name is a name: it carries no text of its own into the economy.
    for sections in [{"skills": {"types = 5\n[welfare]\ncriterion": "maximin"}},
                     {"skills]\n[welfare": {"criterion": "maximin"}},
                     {"skills": {"": 5}}, {"skills": {3: 5}}]:
        with pytest.raises(ValueError, match="is not a key"):
            ot.Economy.from_dict(sections)
    # Limits as the report's --solver-time-limit and --jobs take them.
    economy = ot.Economy.from_dict(SMALL)
    for limit in [float("nan"), float("inf"), -1, 0, "soon"]:
        with pytest.raises(ValueError, match="time_limit"):
            ot.solve(economy, time_limit=limit)
        with pytest.raises(ValueError, match="time_limit"):
            ot.sweep(economy, "skills.log_sd", [0.3], time_limit=limit)
    for jobs in [0, -5, 10**9, 2.5, True]:
        with pytest.raises(ValueError, match="jobs"):
            ot.sweep(economy, "skills.log_sd", [0.3], jobs=jobs)


@pytest.mark.parametrize("example", ["built-in.toml", "isoelastic.toml", "maximin.toml",
                                     "participation.toml"])
def test_the_frames_are_the_reports_csv_and_json_digit_for_digit(tmp_path, example):
    path = EXAMPLES / example
    printed = report("--economy", str(path), "--json", "--allocation", str(tmp_path / "a.csv"),
                     "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    result = ot.solve(ot.Economy.from_file(path))
    assert result.summary == json.loads(printed.stdout)
    table = pd.read_csv(tmp_path / "a.csv", keep_default_na=False, na_values=[""],
                        float_precision="round_trip")
    # One table: every column of the frame is the CSV's, under its name, to
    # the last digit; every column the CSV fills is in the frame.
    assert set(result.types.columns) <= set(table.columns)
    assert {name for name in table.columns if table[name].notna().any()} <= \
        set(result.types.columns)
    for name in result.types.columns:
        pd.testing.assert_series_equal(result.types[name], table[name], check_exact=True,
                                       check_dtype=False)


def test_an_interpreter_that_cannot_load_the_package_is_told_which_one_can(tmp_path):
    # Another interpreter, as one with its own packages: pretend the package
    # was built for it and run this one without its site packages (no pandas).
    package = pathlib.Path(ot.__file__).resolve().parent
    copy = tmp_path / "optimal_tax"
    copy.mkdir()
    for part in package.iterdir():
        if part.suffix in (".py", ".so"):
            (copy / part.name).write_bytes(part.read_bytes())
    (copy / "_built_for.py").write_text('INTERPRETER = "/opt/elsewhere/python3"\n'
                                        'VERSION = "3.99"\n')
    ran = subprocess.run([sys.executable, "-S", "-c", "import optimal_tax"], cwd=tmp_path,
                         capture_output=True, text=True, env={"PYTHONPATH": str(tmp_path)})
    assert ran.returncode != 0
    assert ran.stderr.splitlines()[-1] == (
        "ImportError: optimal_tax is built for /opt/elsewhere/python3 (Python 3.99, with its "
        f"pandas), not for {sys.executable} (Python {sys.version_info[0]}."
        f"{sys.version_info[1]}), which cannot load it (No module named 'pandas'); run it with "
        "/opt/elsewhere/python3")


def test_the_example_notebook_runs(tmp_path):
    pytest.importorskip("nbconvert")
    # The kernel runs in the notebook's directory: the package's path whole.
    package = pathlib.Path(ot.__file__).resolve().parent.parent
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=str(package))
    ran = subprocess.run([sys.executable, "-m", "nbconvert", "--to", "notebook", "--execute",
                          "--output-dir", str(tmp_path), str(EXAMPLES / "notebook.ipynb")],
                         capture_output=True, text=True, env=environment, timeout=300)
    assert ran.returncode == 0, ran.stderr[-3000:]


def test_plot_draws_the_chart_across_income_or_percentile():
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    result = ot.solve(ot.Economy.from_dict(SMALL))
    for across in ("income", "percentile"):
        figure = result.plot(x=across)
        rates, taxes = figure.axes
        assert rates.get_ylabel() == "Marginal tax rate (%)"
        assert taxes.get_ylabel() == "Tax T = z - c"
        assert ("percentile" in rates.get_xlabel()) == (across == "percentile")
    with pytest.raises(ValueError):
        result.plot(x="skill")
    # Incomes over more than two decades go on a logarithmic axis, as in the
    # report's chart; over less, on a linear one.
    assert figure.axes[1].get_xscale() == "linear"
    wide = ot.solve(ot.Economy.from_dict({"skills": {"levels": [0.1, 1.0, 10.0, 100.0]},
                                          "preferences": {"form": "no-income-effect"}}),
                    optimum=False)
    rates, taxes = wide.plot(x="income").axes
    assert rates.get_xscale() == "log" and taxes.get_xscale() == "log"
    assert "logarithmic" in taxes.get_xlabel()
    # Across percentiles each type's rate stands at its own percentile,
    # 100 (i - 1/2) / N for N types of equal mass, the top type's on its own.
    rates = result.plot(x="percentile").axes[0]
    optimum = [line for line in rates.lines if line.get_label() == "optimum: each type's wedge"]
    assert len(optimum) == 1
    n = len(result.types)
    expected = [100.0 * (i - 0.5) / n for i in range(1, n)]
    assert list(optimum[0].get_xdata()) == pytest.approx(expected, rel=1e-12)
    assert list(optimum[0].get_ydata()) == pytest.approx(
        list(100 * result.types["optimum_marginal_rate"].iloc[:-1]), rel=1e-12)


def test_solve_gives_the_reports_summary_and_every_types_bundle(tmp_path):
    path = tmp_path / "small.toml"
    path.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n")
    printed = report("--economy", str(path), "--json", "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    result = ot.solve(ot.Economy.from_file(path))
    assert result.summary == json.loads(printed.stdout)
    types = result.types
    assert len(types) == 24
    assert list(types.columns[:4]) == ["type", "skill", "weight", "percentile"]
    for schedule in ("flat_tax", "refined", "optimum", "first_best"):
        for column in ("consumption", "income", "hours", "utility", "tax", "marginal_rate",
                       "average_rate"):
            assert f"{schedule}_{column}" in types.columns
    # The top type of the optimum works undistorted.
    assert abs(types["optimum_marginal_rate"].iloc[-1]) < 1e-6
    assert list(result.percentiles.index) == ["p10", "p25", "p50", "p75", "p90", "p99", "top"]
    without = ot.solve(ot.Economy.from_file(path), optimum=False)
    assert "optimum_income" not in without.types.columns
    assert without.summary.get("optimum") is None


def test_an_economy_in_dollars_gives_its_frames_in_dollars():
    # The earnings example is solved in units of its median skill; its
    # frames are in the dollars it was given in: the flat tax's median
    # income lies near the sample's (tens of thousands), and income is
    # skill times hours in the same units.
    calibrated = ot.Economy.from_file(EXAMPLES / "us-earnings.toml").replace("skills.types", 40)
    types = ot.solve(calibrated, optimum=False).types
    sample = pd.read_csv(EXAMPLES / "data" / "us-like-earnings-2022.csv", comment="#")
    working = sample[sample["income"] > 0]
    ratio = types["flat_tax_income"].median() / working["income"].median()
    assert 0.3 < ratio < 3.0, ratio
    assert list(types["flat_tax_income"]) == pytest.approx(
        list(types["skill"] * types["flat_tax_hours"]), rel=1e-9)


def test_a_schedule_in_force_is_evaluated_as_the_report_evaluates_it(tmp_path):
    # From a file's [schedule], a dict's "schedule" section or a schedule
    # file given beside: the summary the report prints, and the schedule's
    # columns of its allocation table.
    schedule = {"form": "brackets", "name": "two", "thresholds": [0.0, 0.4],
                "rates": [0.15, 0.3], "balance": "grant"}
    sections = {"skills": {"types": 24, "quantiles": "exact"}, "schedule": schedule}
    path = tmp_path / "with-schedule.toml"
    path.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n[schedule]\n"
                    "form = \"brackets\"\nname = \"two\"\nthresholds = [0.0, 0.4]\n"
                    "rates = [0.15, 0.3]\nbalance = \"grant\"\n")
    printed = report("--economy", str(path), "--json", "--allocation", str(tmp_path / "a.csv"),
                     "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    expected = json.loads(printed.stdout)
    assert expected["schedules"][0]["name"] == "two"
    table = pd.read_csv(tmp_path / "a.csv", keep_default_na=False, na_values=[""],
                        float_precision="round_trip")
    for economy in [ot.Economy.from_file(path), ot.Economy.from_dict(sections)]:
        result = ot.solve(economy)
        assert result.summary["schedules"] == expected["schedules"]
        for column in ["two_income", "two_consumption", "two_tax", "two_marginal_rate",
                       "two_implied_utility_weight", "two_implied_marginal_weight",
                       "two_signed_utility_weight", "two_signed_marginal_weight"]:
            pd.testing.assert_series_equal(result.types[column], table[column],
                                           check_exact=True, check_dtype=False)
    # A schedule file, as --schedule gives it.
    schedule_file = EXAMPLES / "schedules" / "three-brackets.toml"
    small = tmp_path / "small.toml"
    small.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n")
    printed = report("--economy", str(small), "--schedule", str(schedule_file), "--json",
                     "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    result = ot.solve(ot.Economy.from_file(small), schedules=[schedule_file])
    assert result.summary == json.loads(printed.stdout)
    # A schedule's form can be changed key by key, as a file would give it.
    changed = ot.Economy.from_dict(sections).replace("schedule.form", "power")
    assert changed.to_dict()["schedule"]["form"] == "power"
    # On an economy without one, the schedule made key by key gets a name.
    made = ot.Economy.from_file(EXAMPLES / "exact-skills.toml").replace("schedule.form", "power")
    assert made.to_dict()["schedule"]["name"] == "schedule"
    with pytest.raises(ValueError):
        ot.solve(ot.Economy.from_dict(SMALL), schedules=[tmp_path / "missing.toml"])


def test_best_schedules_are_the_reports_and_their_files_load_back(tmp_path):
    # The summary's best schedules and their columns as the report prints
    # and writes them; each form's schedule file, kept by name, loads back
    # as a schedule in force worth what the search found.
    small = tmp_path / "small.toml"
    small.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n")
    printed = report("--economy", str(small), "--best", "flat", "--best", "brackets:2",
                     "--no-optimum", "--json", "--allocation", str(tmp_path / "a.csv"),
                     "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    result = ot.solve(ot.Economy.from_file(small), optimum=False, best=["flat", "brackets:2"])
    assert result.summary == json.loads(printed.stdout)
    table = pd.read_csv(tmp_path / "a.csv", keep_default_na=False, na_values=[""],
                        float_precision="round_trip")
    pd.testing.assert_series_equal(result.types["best-brackets-2_marginal_rate"],
                                   table["best-brackets-2_marginal_rate"], check_exact=True,
                                   check_dtype=False)
    assert list(result.best["form"]) == ["flat", "brackets:2"]
    assert result.best["welfare"][1] >= result.best["welfare"][0] - 1e-9
    assert result.best_files["best-brackets-2"] == (tmp_path / "best-brackets-2.toml").read_text()
    written = tmp_path / "found.toml"
    written.write_text(result.best_files["best-brackets-2"])
    loaded = ot.solve(ot.Economy.from_file(small), optimum=False, schedules=[written])
    assert loaded.summary["schedules"][0]["welfare"] == pytest.approx(result.best["welfare"][1],
                                                                     abs=1e-12)
    with pytest.raises(ValueError, match="brackets:K"):
        ot.solve(ot.Economy.from_file(small), optimum=False, best=["brackets:0"])
    # A sweep searches each form at every value, as the report's does.
    printed = report("--economy", str(small), "--best", "brackets:2", "--no-optimum", "--sweep",
                     "skills.log_sd=0.3,0.4", "--output-dir", str(tmp_path / "sweep"),
                     cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    table = ot.sweep(ot.Economy.from_file(small), "skills.log_sd", [0.3, 0.4], optimum=False,
                     best=["brackets:2"])
    expected = pd.read_csv(tmp_path / "sweep" / "sweep.csv", keep_default_na=False,
                           na_values=[""], float_precision="round_trip")
    pd.testing.assert_series_equal(table["best-brackets-2_welfare"],
                                   expected["best-brackets-2_welfare"], check_exact=True)


def test_limits_are_the_reports(tmp_path):
    small = tmp_path / "small.toml"
    small.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n")
    printed = report("--economy", str(small), "--limit", "--no-refinement", "--json",
                     "--output-dir", str(tmp_path), cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    result = ot.solve(ot.Economy.from_file(small), refinement=False, limit=True)
    assert result.summary["limit"] == json.loads(printed.stdout)["limit"]
    assert result.summary["limit"]["types"] == [24, 48, 96]
    with pytest.raises(ValueError, match="optimum=False"):
        ot.solve(ot.Economy.from_file(small), optimum=False, limit=True)


def test_types_held_at_the_hours_cap_are_warned_of():
    # The README's example: with room to choose, the top type works
    # undistorted; at the default cap of 0.99 the top types sit at it, and
    # the warnings say which.
    economy = ot.Economy.from_dict({"skills": {"types": 200, "quantiles": "exact"},
                                    "preferences": {"form": "isoelastic", "max_hours": 2.0}})
    economy = economy.replace("preferences.labour_elasticity", 0.25)
    free = ot.solve(economy)
    assert abs(free.percentiles.loc["top", "marginal_rate"]) < 1e-9
    assert not any("most hours allowed" in w for w in free.summary["warnings"])
    capped = ot.solve(economy.replace("preferences.max_hours", 0.99))
    assert capped.percentiles.loc["top", "marginal_rate"] > 0.1
    assert any(w.startswith("2 of 200 types (199-200) work the most hours allowed")
               for w in capped.summary["warnings"])


def sweep_of(**options):
    return ot.sweep(ot.Economy.from_dict(SMALL), "skills.log_sd",
                    [0.3 + 0.01 * k for k in range(24)], refinement=False, **options)


def test_a_local_sweep_is_the_reports_table(tmp_path):
    table = sweep_of(jobs=2)
    path = tmp_path / "small.toml"
    path.write_text("[skills]\ntypes = 24\nquantiles = \"exact\"\n")
    values = ",".join(repr(0.3 + 0.01 * k) for k in range(24))
    ran = report("--economy", str(path), "--no-refinement", "--sweep", f"skills.log_sd={values}",
                 "--output-dir", str(tmp_path), cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr
    csv = pd.read_csv(tmp_path / "sweep.csv", keep_default_na=False, na_values=[""],
                       float_precision="round_trip")
    pd.testing.assert_frame_equal(table, csv, check_exact=True)


def test_any_executor_gives_the_local_table_bit_for_bit():
    local, frames = sweep_of(jobs=2, allocations=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        threaded, threaded_frames = sweep_of(executor=pool, allocations=True)
    pd.testing.assert_frame_equal(local, threaded, check_exact=True)
    assert len(frames) == 24
    for ours, theirs in zip(frames, threaded_frames):
        pd.testing.assert_frame_equal(ours, theirs, check_exact=True)


def test_a_pickled_economy_is_the_same_economy_however_it_was_made(tmp_path):
    # Every task of a process pool or a dask cluster carries its economy
    # pickled: the copy must equal it, data read from files and a
    # calibration from incomes included, and solve as it does.
    import pickle
    made = [ot.Economy.built_in(), ot.Economy.from_dict(SMALL),
            ot.Economy.from_dict(SMALL).replace("preferences.form", "isoelastic")]
    made += [ot.Economy.from_file(EXAMPLES / name) for name in
             ["skill-levels.toml", "data-file.toml", "participation.toml", "pareto-tail.toml"]]
    calibrated = ot.Economy.from_file(EXAMPLES / "us-earnings.toml").replace("skills.types", 40)
    made.append(calibrated)
    # Incomes inside a bracket taxed at 150 %, one left out and one moved.
    (tmp_path / "cliff.toml").write_text(
        'form = "brackets"\nthresholds = [0, 0.5, 0.6]\nrates = [0.2, 1.5, 0.3]\ngrant = 0.3\n')
    (tmp_path / "incomes.csv").write_text("income\n0.4\n0.52\n0.3\n1.2\n")
    for rule in ["drop", "nearest"]:
        (tmp_path / f"{rule}.toml").write_text(
            f'[skills]\nincome_file = "incomes.csv"\ncalibrate_under = "cliff.toml"\n'
            f'unchosen = "{rule}"\n')
        made.append(ot.Economy.from_file(tmp_path / f"{rule}.toml"))
    for economy in made:
        copy = pickle.loads(pickle.dumps(economy))
        assert copy == economy, economy
        assert copy.to_dict() == economy.to_dict()
    moved = pickle.loads(pickle.dumps(made[-1]))
    unchosen = ot.solve(moved, optimum=False).summary["skills_source"]["unchosen"]
    assert (unchosen["rule"], unchosen["moved"], unchosen["left_out"]) == ("nearest", 1, 0)
    copy = pickle.loads(pickle.dumps(calibrated))
    ours = ot.solve(calibrated, optimum=False)
    theirs = ot.solve(copy, optimum=False)
    assert ours.summary == theirs.summary
    pd.testing.assert_frame_equal(ours.types, theirs.types, check_exact=True)
    # A preferences key of a calibrated economy calibrates it again: in a
    # process of its own, from the pickled copy, to the local table.
    local = ot.sweep(calibrated, "preferences.leisure_weight", [0.8, 1.2], optimum=False, jobs=1)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        remote = ot.sweep(calibrated, "preferences.leisure_weight", [0.8, 1.2], optimum=False,
                          executor=pool)
    pd.testing.assert_frame_equal(local, remote, check_exact=True)


def test_a_dask_cluster_of_separate_processes_gives_the_local_table():
    distributed = pytest.importorskip("distributed")
    local = sweep_of(jobs=2)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        remote = sweep_of(executor=client)
    pd.testing.assert_frame_equal(local, remote, check_exact=True)


def solver_programs_of(pid):
    """The solver programs the process started (no other child: importing
    a library may start a short-lived one of its own)."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            command = (entry / "cmdline").read_bytes()
        except OSError:
            continue
        if int(fields[1]) == pid and b"optimal-tax-optimum" in command:
            found.append(int(entry.name))
    return found


def test_ctrl_c_stops_a_solve_and_leaves_no_solver_program():
    # A solve long enough to be interrupted; the interrupt is sent once the
    # solver program has started (the interpreter's child), not after a time.
    script = ("import optimal_tax as ot\n"
              "e = ot.Economy.from_dict({'skills': {'types': 200000, 'quantiles': 'exact'}})\n"
              "try:\n"
              "    ot.solve(e, refinement=False)\n"
              "except KeyboardInterrupt:\n"
              "    print('interrupted', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             env=os.environ)
    solver = []
    while not solver and child.poll() is None:
        solver = solver_programs_of(child.pid)
        time.sleep(0.01)
    assert solver, "the solve ended before its solver program started"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=60)
    assert out.strip() == "interrupted"
    for pid in solver:
        assert not pathlib.Path(f"/proc/{pid}").exists() or \
            "Z" in (pathlib.Path(f"/proc/{pid}") / "stat").read_text().split()[2]


def sample_economy(tmp_path):
    """An economy of 16 types summarising 200 skills, unevenly weighted."""
    rows = ["skill,weight"] + [f"{math.exp(0.5 * statistics.NormalDist().inv_cdf((k - 0.5) / 200))!r},"
                               f"{1 + k % 3}" for k in range(1, 201)]
    (tmp_path / "skills.csv").write_text("\n".join(rows) + "\n")
    path = tmp_path / "sample.toml"
    path.write_text('[skills]\nfile = "skills.csv"\ntypes = 16\nsmoothing = "kernel"\n')
    return path


def test_bootstrap_bands_are_the_same_bits_on_every_executor(tmp_path):
    path = sample_economy(tmp_path)
    economy = ot.Economy.from_file(path)
    printed = report("--economy", str(path), "--bootstrap", "6", "--seed", "5", "--jobs", "8",
                     "--json", "--no-refinement", "--output-dir", str(tmp_path / "out"),
                     cwd=tmp_path)
    assert printed.returncode == 0, printed.stderr
    table = pd.read_csv(tmp_path / "out" / "bootstrap.csv", keep_default_na=False,
                        na_values=[""], float_precision="round_trip")
    bands = json.loads(printed.stdout)["bootstrap"]
    results = [ot.solve(economy, refinement=False, bootstrap=6, seed=5, jobs=1)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results.append(ot.solve(economy, refinement=False, bootstrap=6, seed=5, executor=pool))
    distributed = None
    try:
        import distributed
    except ImportError:
        pass
    if distributed is not None:
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            results.append(ot.solve(economy, refinement=False, bootstrap=6, seed=5,
                                    executor=client))
    for result in results:
        pd.testing.assert_frame_equal(result.bootstrap, table, check_exact=True)
        assert result.summary["bootstrap"] == bands
    assert list(table["status"]) == ["ok"] * 6
    assert bands["seed"] == 5 and bands["replicates"] == 6
    median = bands["figures"]["optimum.marginal_rate.p50"]
    assert median["p5"] <= median["p50"] <= median["p95"]


def test_bootstrap_refusals_say_why(tmp_path):
    economy = ot.Economy.from_file(sample_economy(tmp_path))
    for options, words in [({"bootstrap": 1}, "bootstrap must be"),
                           ({"bootstrap": 100001}, "bootstrap must be"),
                           ({"bootstrap": 4, "optimum": False}, "optimum is left out"),
                           ({"bootstrap": 4, "limit": True}, "one at a time"),
                           ({"bootstrap": 4, "seed": -1}, "seed is")]:
        with pytest.raises(ValueError, match=words):
            ot.solve(economy, refinement=False, **options)
    with pytest.raises(ValueError, match="a distribution"):
        ot.solve(ot.Economy.from_dict(SMALL), bootstrap=4,
                 executor=concurrent.futures.ThreadPoolExecutor(max_workers=1))
