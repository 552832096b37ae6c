#!/usr/bin/env python3
"""The runner's --junit report against what the JUnit (Ant) schema requires: a testsuites
root of testsuite elements, each with name, package, id, hostname, timestamp, tests, failures,
errors and time, then properties, the testcases, system-out and system-err in that order;
each testcase with name, classname and time, a failure or error with its type.

usage: junit_check.py FRONT FIXTURES_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SUITE_ATTRIBUTES = ("name", "package", "id", "hostname", "timestamp", "tests", "failures",
                    "errors", "time")


def fail(message, text=""):
    sys.exit(f"{message}\n{text}")


def report(front, args, path):
    run = subprocess.run([front, "--junit", path, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        fail(f"no well-formed report from {args}: {e}", run.stdout)
    return run.returncode, root, open(path).read()


def check_schema(root, text):
    if root.tag != "testsuites" or root.attrib:
        fail("the root is a testsuites element without attributes", text)
    suites = list(root)
    if not suites or any(s.tag != "testsuite" for s in suites):
        fail("testsuites holds testsuite elements", text)
    for suite in suites:
        missing = [a for a in SUITE_ATTRIBUTES if a not in suite.attrib]
        if missing:
            fail(f"testsuite lacks {missing}", text)
        if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", suite.get("timestamp")):
            fail("timestamp is an ISO 8601 date and time without a zone", text)
        for number in ("tests", "failures", "errors", "id"):
            int(suite.get(number))
        float(suite.get("time"))
        order = [child.tag for child in suite]
        if (order[:1] != ["properties"] or order[-2:] != ["system-out", "system-err"]
                or any(t != "testcase" for t in order[1:-2])):
            fail(f"testsuite children out of the schema's order: {order}", text)
        for case in suite.iter("testcase"):
            for a in ("name", "classname", "time"):
                if a not in case.attrib:
                    fail(f"testcase lacks {a}", text)
            float(case.get("time"))
            for outcome in case:
                if outcome.tag not in ("failure", "error") or "type" not in outcome.attrib:
                    fail("a testcase holds at most a failure or an error, with a type", text)
    return suites[0]


def cases(suite):
    return {c.get("name"): c for c in suite.iter("testcase")}


def main():
    front, fixtures = sys.argv[1], sys.argv[2]
    scn = lambda name: os.path.join(fixtures, name)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "report.xml")

        code, root, text = report(front, ["--engine", "host", scn("pass.scn"), scn("fail.scn")],
                                  path)
        suite = check_schema(root, text)
        if code != 1 or suite.get("tests") != "2" or suite.get("failures") != "1":
            fail("two cases, one failed", text)
        if suite.get("name") != "scenario.host.epson":
            fail("the suite names the engine and the display", text)
        by_name = cases(suite)
        if list(by_name["pass"]) != []:
            fail("a passing case holds nothing", text)
        failure = by_name["fail"].find("failure")
        if failure is None or "1 of 3 expectations failed" not in failure.get("message"):
            fail("the failure tells how many failed", text)
        if "found multiplier = 234562 (0x39442)" not in failure.text:
            fail("the failure holds the runner's message", text)

        code, root, text = report(front, [scn("pass.scn"), scn("malformed.scn")], path)
        suite = check_schema(root, text)
        if code != 2 or suite.get("errors") != "1" or suite.get("tests") != "1":
            fail("a malformed file is an error, and nothing runs", text)
        error = cases(suite)["malformed"].find("error")
        if error is None or "malformed.scn:2: 'ten' is not a duration" not in error.text:
            fail("the error holds the parser's reasons", text)
        if suite.get("name") != "scenario.emu.epson":
            fail("the default engine is the emulated image", text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
