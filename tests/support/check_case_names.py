#!/usr/bin/env python3
"""Every test program lists its cases with names a reader can use: a parameterised case whose
parameter has no printer shows up in `ctest -N` and `--gtest_list_tests` as "N-byte object <...>",
the parameter's raw memory, which changes from build to build and says nothing of the case.

Usage: check_case_names.py PROGRAM...
"""
import concurrent.futures
import os
import re
import subprocess
import sys

RAW_BYTES = re.compile(r"\d+-byte object <")


def listing(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        out = subprocess.run([program, "--gtest_list_tests"], env=env, capture_output=True, text=True,
                             errors="replace", timeout=120)
    except subprocess.TimeoutExpired:
        return program, None, "did not list its cases within 120 s"
    if out.returncode != 0:
        return program, None, "could not list its cases (status %d): %s" % (out.returncode, out.stderr[-500:])
    return program, out.stdout, None


def main(programs):
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for program, text, error in pool.map(listing, programs):
            name = os.path.basename(program)
            if error:
                faults.append("%s %s" % (name, error))
                continue
            for line in text.splitlines():
                if RAW_BYTES.search(line):
                    faults.append("%s: %s" % (name, line.strip()))
    for f in faults:
        print(f)
    print("%d programs listed, %d unreadable case names or listing failures" % (len(programs), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
