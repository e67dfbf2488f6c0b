#!/usr/bin/env python3
"""The capability figures and control-chart limits of `mx-zelph-cli stats`,
checked against an independent computation with Python's standard library
(statistics.mean, statistics.stdev, statistics.NormalDist) from the same
record file, to the last printed digit.

usage: stats_reference.py MX_ZELPH_CLI RECORD_FILE

Figures are printed with 6 significant digits: each must lie within half a
unit of its 6th significant digit of the value computed here. Counts, readings
and the band must be equal. The text output must carry the same figures as
the JSON one. Exit status 0 when every figure agrees, 1 otherwise (each
differing figure is named), 2 when the program could not be run.
"""
import decimal
import json
import math
import statistics
import subprocess
import sys

# Control-chart constants for subgroups of n readings (Montgomery, Introduction
# to Statistical Quality Control, Appendix VI): d2, A2, D3, D4.
CONSTANTS = {
    2: (1.128, 1.880, 0.0, 3.267),
    3: (1.693, 1.023, 0.0, 2.574),
    4: (2.059, 0.729, 0.0, 2.282),
    5: (2.326, 0.577, 0.0, 2.114),
    6: (2.534, 0.483, 0.0, 2.004),
    7: (2.704, 0.419, 0.076, 1.924),
    8: (2.847, 0.373, 0.136, 1.864),
    9: (2.970, 0.337, 0.184, 1.816),
    10: (3.078, 0.308, 0.223, 1.777),
}
COLUMNS = ["M-VALUE", "E-LEFT", "E-RIGHT", "EDGES", "M-VAL[um]"]

# The runs: column, band (set-point, upper and lower tolerance, or None), subgroup.
RUNS = [
    ("M-VALUE", (720, 10, 10), 1),
    ("M-VALUE", (722, 6, 14), 4),
    ("M-VAL[um]", (10050, 140, 120), 5),
    ("E-RIGHT", None, 1),
]


def read_record(path):
    """The data lines of a record file: a list of five integers each."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    if not lines[6].startswith(b"TIME\t\tM-VALUE"):
        raise SystemExit("%s: line 7 is not the column header" % path)
    rows = []
    for line in lines[7:]:
        fields = line.decode("ascii").split("\t")
        rows.append([int(v) for v in fields[1:]])
    return rows


def run_rules(points, ranges, centre, lower, upper, range_lower, range_upper):
    """How many points break each rule: beyond a limit (value or range), the
    8th or later in a row on one side of the centre, the 6th or later in a row
    steadily rising or falling."""
    beyond = eight = six = 0
    for i, x in enumerate(points):
        r = ranges[i]
        if x > upper or x < lower or (r is not None and (r > range_upper or r < range_lower)):
            beyond += 1
        side = (x > centre) - (x < centre)
        run = 0
        j = i
        while j >= 0 and side != 0 and ((points[j] > centre) - (points[j] < centre)) == side:
            run += 1
            j -= 1
        if run >= 8:
            eight += 1
        for direction in (1, -1):
            run = 1
            j = i
            while j > 0 and (points[j] - points[j - 1]) * direction > 0:
                run += 1
                j -= 1
            if run >= 6:
                six += 1
    return beyond, eight, six


def reference(rows, column, band, subgroup):
    """The figures, computed here from the readings."""
    c = COLUMNS.index(column)
    values = [r[c] for r in rows if r[3] != 0]   # a row with EDGES 0 has no value
    ref = {"column": column, "count": len(values), "no_value": sum(1 for r in rows if r[3] == 0)}
    mean = statistics.mean(values)
    sd = statistics.stdev(values)
    moving = [abs(b - a) for a, b in zip(values, values[1:])]
    short = statistics.mean(moving) / CONSTANTS[2][0]
    ref.update(mean=mean, sd=sd, sd_short_term=short, min=min(values), max=max(values))
    if band:
        setpoint, up, low = band
        lsl, usl = setpoint - low, setpoint + up
        fit = statistics.NormalDist(mean, sd)
        ref.update(setpoint=setpoint, tol_up=up, tol_low=low, lower=lsl, upper=usl,
                   cp=(usl - lsl) / (6 * short), cpk=min(usl - mean, mean - lsl) / (3 * short),
                   pp=(usl - lsl) / (6 * sd), ppk=min(usl - mean, mean - lsl) / (3 * sd),
                   above_observed=sum(1 for v in values if v > usl) / len(values),
                   below_observed=sum(1 for v in values if v < lsl) / len(values),
                   above_expected=1 - fit.cdf(usl), below_expected=fit.cdf(lsl))
    else:
        for key in ("setpoint", "tol_up", "tol_low", "lower", "upper", "cp", "cpk", "pp", "ppk",
                    "above_observed", "below_observed", "above_expected", "below_expected"):
            ref[key] = None

    if subgroup == 1:
        points = values
        ranges = [None] + moving
        range_bar = statistics.mean(moving)
        half = 3 * range_bar / CONSTANTS[2][0]
        d3, d4 = CONSTANTS[2][2], CONSTANTS[2][3]
    else:
        groups = [values[i:i + subgroup] for i in range(0, len(values) - subgroup + 1, subgroup)]
        points = [statistics.mean(g) for g in groups]
        ranges = [max(g) - min(g) for g in groups]
        range_bar = statistics.mean(ranges)
        _, a2, d3, d4 = CONSTANTS[subgroup]
        half = a2 * range_bar
    centre = statistics.mean(points)
    chart = {"subgroup": subgroup, "points": len(points), "centre": centre, "lower": centre - half,
             "upper": centre + half, "range_centre": range_bar, "range_lower": d3 * range_bar,
             "range_upper": d4 * range_bar}
    chart["beyond_limits"], chart["eight_on_one_side"], chart["six_trending"] = run_rules(
        points, ranges, centre, chart["lower"], chart["upper"], chart["range_lower"], chart["range_upper"])
    ref["chart"] = chart
    return ref


# The figures printed as they are (counts, readings, the band); the others have 6 significant digits.
EXACT = {"column", "count", "no_value", "min", "max", "setpoint", "tol_up", "tol_low", "lower", "upper"}
EXACT_CHART = {"subgroup", "points", "beyond_limits", "eight_on_one_side", "six_trending"}


def agrees(key, printed, expected, exact):
    """Whether a printed figure (its text) is the expected value to its last printed digit."""
    if expected is None or printed is None:
        return printed is None and expected is None
    if key == "column":
        return printed == expected
    value = decimal.Decimal(printed)
    if key in exact:
        return value == decimal.Decimal(expected)
    if expected == 0:
        return value == 0
    # 6 significant digits: half a unit of the 6th, and a hair for the last bits of a double.
    unit = 10.0 ** (math.floor(math.log10(abs(float(value)))) - 5)
    return abs(float(value) - expected) <= 0.5 * unit * (1 + 1e-9)


def compare(name, printed, expected, failures, exact=EXACT):
    for key, want in expected.items():
        if key == "chart":
            compare(name + " chart", printed.get("chart", {}), want, failures, EXACT_CHART)
            continue
        if key not in printed:
            failures.append("%s: %s is missing" % (name, key))
        elif not agrees(key, printed[key], want, exact):
            failures.append("%s: %s printed %s, computed here %r" % (name, key, printed[key], want))


def run(cli, args):
    done = subprocess.run([cli] + args, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        print("%s %s: exit status %d: %s" % (cli, " ".join(args), done.returncode, done.stderr), file=sys.stderr)
        sys.exit(2)
    return done.stdout


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, path = sys.argv[1], sys.argv[2]
    rows = read_record(path)
    failures = []
    for column, band, subgroup in RUNS:
        args = ["stats", path, "--column", column, "--subgroup", str(subgroup)]
        if band:
            args += ["--setpoint", str(band[0]), "--tol-up", str(band[1]), "--tol-low", str(band[2])]
        name = "%s band %s subgroup %d" % (column, band, subgroup)
        # The numbers as printed: texts, not doubles.
        printed = json.loads(run(cli, args + ["--format", "json"]), parse_float=str, parse_int=str)
        capability = printed["capability"]
        compare(name, capability, reference(rows, column, band, subgroup), failures)
        # The text lines carry the same figures.
        text = {}
        for line in run(cli, args).splitlines():
            if line.startswith("capability: ") or line.startswith("chart: "):
                kind = line.split(":", 1)[0]
                for pair in line.split(" ")[1:]:
                    key, value = pair.split("=", 1)
                    text[(kind, key)] = None if value == "none" else value
        for key, value in capability.items():
            if key == "chart":
                for k, v in value.items():
                    if text.get(("chart", k), "missing") != v:
                        failures.append("%s: text chart %s=%s, json %s" % (name, k, text.get(("chart", k)), v))
            elif text.get(("capability", key), "missing") != value:
                failures.append("%s: text %s=%s, json %s" % (name, key, text.get(("capability", key)), value))
    for f in failures:
        print(f)
    print("%d runs, %s" % (len(RUNS), "%d figures differ" % len(failures) if failures else "every figure agrees"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
