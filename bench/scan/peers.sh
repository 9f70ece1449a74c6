#!/usr/bin/env bash
# Compares pelmora-scan with fdupes, jdupes and rdfind on the trees of make_trees.py, warm cache.
# For each tree: checks that pelmora-scan --include-hidden finds exactly the groups fdupes -r -q finds, then
# times every tool (median wall time of RUNS runs after one warm-up) and prints the ratio to the fastest peer
# and the peak memory per file.
#
# Memory per file is given twice: peak RSS / files, and (peak RSS - the tool's RSS on an empty folder) / files,
# which leaves out what the program costs before it meets any file (shared libraries, runtime set-up).
#
# Usage: bench/scan/peers.sh [PELMORA_SCAN] [TREES_DIR] [TREE...]
#   PELMORA_SCAN defaults to build/bench/pelmora-scan, TREES_DIR to /tmp/pelmora-trees; RUNS=5 by default.
# Needs: fdupes jdupes rdfind time (Debian packages of the same names), python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scan=${1:-$here/../../build/bench/pelmora-scan}
trees=${2:-/tmp/pelmora-trees}
shift $(( $# > 2 ? 2 : $# )) || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(small large late run)
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in fdupes jdupes rdfind /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install fdupes jdupes rdfind time)"; exit 2; }
done
[ -x "$scan" ] || { echo "no pelmora-scan at $scan (build the project first)"; exit 2; }
python3 "$here/make_trees.py" "$trees" "${names[@]}"

# Groups as sets: paths sorted inside each group, groups sorted; one group a line.
normalise() {
    python3 -c '
import sys
data = sys.stdin.buffer.read().split(b"\n")
groups, cur = [], []
for line in data:
    if line:
        cur.append(line)
    elif cur:
        groups.append(b"\0".join(sorted(cur))); cur = []
if cur:
    groups.append(b"\0".join(sorted(cur)))
sys.stdout.buffer.write(b"\n".join(sorted(groups)) + b"\n")'
}

# Median wall seconds and the largest peak RSS (KiB) of RUNS runs after a warm-up.
measure() {
    local out=$work/time.txt
    "$@" >/dev/null 2>&1 || true
    : >"$out"
    for _ in $(seq "$runs"); do
        /usr/bin/time -a -o "$out" -f "%e %M" "$@" >/dev/null 2>/dev/null || true
    done
    python3 -c '
import sys, statistics
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and l[0].isdigit()]
print("%.3f %d" % (statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)))' "$out"
}

mkdir -p "$work/empty"
declare -A base=()
read -r _ base[pelmora] < <(measure "$scan" --include-hidden "$work/empty")
read -r _ base[jdupes] < <(measure jdupes -r -q "$work/empty")
read -r _ base[fdupes] < <(measure fdupes -r -q "$work/empty")
read -r _ base[rdfind] < <(measure rdfind -dryrun true -outputname "$work/rdfind.txt" "$work/empty")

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
    read -r secs[pelmora] mem[pelmora] < <(measure "$scan" --include-hidden "$tree")
    read -r secs[jdupes] mem[jdupes] < <(measure jdupes -r -q "$tree")
    read -r secs[fdupes] mem[fdupes] < <(measure fdupes -r -q "$tree")
    read -r secs[rdfind] mem[rdfind] < <(measure rdfind -dryrun true -outputname "$work/rdfind.txt" "$tree")
    best=$(printf "%s\n" "${secs[jdupes]}" "${secs[fdupes]}" "${secs[rdfind]}" | sort -g | head -1)
    for tool in pelmora jdupes fdupes rdfind; do
        printf "%-6s %8d  %-8s %8s %7.2f %9d %8d %8d\n" "$name" "$files" "$tool" "${secs[$tool]}" \
            "$(python3 -c "print(${secs[$tool]} / max(${best}, 0.001))")" "${mem[$tool]}" \
            "$(( mem[$tool] * 1024 / files ))" "$(( (mem[$tool] - base[$tool]) * 1024 / files ))"
    done
done
exit $status
