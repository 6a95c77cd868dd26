#!/usr/bin/env bash
# Runs every test program whole, each as one process with no case filter, as a person would run
# the binary (CTest runs each case in a process of its own, which hides state that one case leaves
# behind for the next). The programs that CTest also runs under an Xvfb of their own are run once
# more that way, with the command CTest uses. The tree must be built already.
# Usage: scripts/run-whole.sh [preset] [parallel runs] [timeout in s] [name regex]
#   (defaults: "default", 3, 1500, every run). The log of each run is kept in
#   build/<preset>/whole-runs/<name>.log, the outcome of each in build/<preset>/whole-runs/summary.
set -uo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
jobs="${2:-3}"
limit="${3:-1500}"
only="${4:-.}"
build="build/$preset"
logs="$build/whole-runs"
rm -rf "$logs"
mkdir -p "$logs"

# The test programs are the ones the case-name check gets; the X server runs are CTest's own
# commands of the tests named *_under_xvfb. Both are read from the CTest files of the build, which
# (unlike "ctest --show-only") needs no program to have been run for its cases.
python3 - "$build" "$logs" "$only" <<'PY'
import glob, re, shlex, sys
build, logs, only = sys.argv[1:4]
with open(f"{logs}/commands", "w") as out:
    for f in sorted(glob.glob(f"{build}/tests/**/CTestTestfile.cmake", recursive=True)):
        for m in re.finditer(r'^add_test\(\[=\[(\w+)\]=\] (.*)\)$', open(f).read(), re.M):
            name, words = m.group(1), re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))
            runs = []
            if name == "testnames_CasesHaveReadableNames":
                runs = [(p.rsplit("/", 1)[-1], shlex.quote(p)) for p in words[2:]]
            elif name.endswith("_under_xvfb"):
                runs = [(name, shlex.join(words))]
            for n, command in runs:
                if re.search(only, n):
                    out.write(f"{n}\t{command}\n")
PY

run_one() {
    local name="$1" command="$2" start rc
    start=$(date +%s)
    timeout -k 30 "$limit" bash -c "$command" > "$logs/$name.log" 2>&1
    rc=$?
    printf '%s\t%s\t%ss\n' "$([ $rc -eq 0 ] && echo passed || echo "FAILED($rc)")" "$name" \
        "$(($(date +%s) - start))" | tee -a "$logs/summary"
}
export -f run_one
export logs limit
while IFS=$'\t' read -r name command; do
    printf '%s\0%s\0' "$name" "$command"
done < "$logs/commands" | xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$1" "$2"' _

failed=$(grep -c '^FAILED' "$logs/summary")
echo "$(wc -l < "$logs/summary") runs, $failed failed (logs in $logs)"
[ "$failed" -eq 0 ]
