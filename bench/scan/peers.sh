#!/usr/bin/env bash
# Compares pelmora-scan with fdupes, jdupes and rdfind on the trees of make_trees.py, warm cache (or cold: COLD=1).
# For each tree: checks that pelmora-scan --include-hidden finds exactly the groups fdupes -r -q finds, then
# times every tool (median wall time of RUNS rounds after a warm-up round) and prints the ratio to the fastest peer
# and the peak memory per file.
#
# Memory per file is given twice: peak RSS / files, and (peak RSS - the tool's RSS on an empty folder) / files,
# which leaves out what the program costs before it meets any file (shared libraries, runtime set-up).
#
# Usage: bench/scan/peers.sh [PELMORA_SCAN] [TREES_DIR] [TREE...]
#   PELMORA_SCAN defaults to build/bench/pelmora-scan, TREES_DIR to /tmp/pelmora-trees; RUNS=7 by default.
#   COLD=1 empties the page cache before every run (sync, then 3 into /proc/sys/vm/drop_caches; needs root), so
#   that each tool reads the tree from the disk.
#   The trees take about 10 GB (the million-file tree and the two of crafted collisions most of it); delete
#   TREES_DIR when done.
# Installs the peers (fdupes, jdupes, rdfind, time) through scripts/install-deps.sh when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scan=${1:-$here/../../build/bench/pelmora-scan}
trees=${2:-/tmp/pelmora-trees}
shift $(( $# > 2 ? 2 : $# )) || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(small large late run quad2k quad10k quadbig flat million collide collidemid)
runs=${RUNS:-7}
cold=${COLD:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/../../scripts/install-deps.sh" fdupes jdupes rdfind time
[ -x "$scan" ] || { echo "no pelmora-scan at $scan (build the project first)"; exit 2; }
python3 "$here/make_trees.py" "$trees" "${names[@]}"

# Groups as sets: paths sorted inside each group, groups sorted; one group a line.
normalise() { python3 "$here/normalise_groups.py"; }

# Times the four tools on one folder: RUNS rounds after a warm-up round, the tools taking turns within each
# round (so a change in the machine's load falls on all of them alike). Prints "tool median-seconds peak-KiB"
# for each; seconds to the millisecond (/usr/bin/time gives hundredths, too coarse for runs of a few tenths).
measure() {
    python3 - "$runs" "$scan" "$1" "$work/rdfind.txt" "$cold" <<'PY'
import os, statistics, subprocess, sys, time
runs, scan, tree, rdout, cold = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == "1"
tools = {
    "pelmora": [scan, "--include-hidden", tree],
    "jdupes": ["jdupes", "-r", "-q", tree],
    "fdupes": ["fdupes", "-r", "-q", tree],
    "rdfind": ["rdfind", "-dryrun", "true", "-outputname", rdout, tree],
}
# The peak memory comes from /usr/bin/time: a child forked by this script would count the script's own pages.
memfile = rdout + ".mem"
def once(cmd):
    if cold:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memfile] + cmd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(memfile) as f:
        kib = int(f.read().split()[-1])
    return seconds, kib
rows = {name: [] for name in tools}
for round in range(runs + 1):
    for name, cmd in tools.items():
        result = once(cmd)
        if round > 0:
            rows[name].append(result)
for name, r in rows.items():
    print(name, "%.3f" % statistics.median(x[0] for x in r), max(x[1] for x in r))
PY
}

mkdir -p "$work/empty"
declare -A base=()
while read -r tool _ kib; do base[$tool]=$kib; done < <(measure "$work/empty")

printf "%-6s %8s  %-8s %8s %7s %9s %8s %8s\n" tree files tool seconds ratio peakKiB B/file B/file-0
status=0
for name in "${names[@]}"; do
    tree=$trees/$name
    files=$(find "$tree" -type f | wc -l)
    "$scan" --include-hidden "$tree" 2>/dev/null | normalise >"$work/ours"
    fdupes -r -q "$tree" | normalise >"$work/theirs"
    if ! cmp -s "$work/ours" "$work/theirs"; then
        echo "$name: GROUPS DIFFER from fdupes ($(wc -l <"$work/ours") vs $(wc -l <"$work/theirs") groups)"
        status=1
    fi
    declare -A secs=() mem=()
    while read -r tool sec kib; do
        secs[$tool]=$sec
        mem[$tool]=$kib
    done < <(measure "$tree")
    best=$(printf "%s\n" "${secs[jdupes]}" "${secs[fdupes]}" "${secs[rdfind]}" | sort -g | head -1)
    for tool in pelmora jdupes fdupes rdfind; do
        printf "%-6s %8d  %-8s %8s %7.2f %9d %8d %8d\n" "$name" "$files" "$tool" "${secs[$tool]}" \
            "$(python3 -c "print(${secs[$tool]} / max(${best}, 0.001))")" "${mem[$tool]}" \
            "$(( mem[$tool] * 1024 / files ))" "$(( (mem[$tool] - base[$tool]) * 1024 / files ))"
    done
done
exit $status
