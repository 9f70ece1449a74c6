#!/usr/bin/env bash
# Checks that pelmora-scan --include-hidden finds exactly the groups of identical files that fdupes -r -q finds
# in the given folders (groups compared as sets of paths, whatever bytes the names hold). Prints the group counts;
# exit status 1 on a difference, with the first differing lines.
# Usage: bench/scan/same_groups.sh [-s PELMORA_SCAN] FOLDER...   (PELMORA_SCAN defaults to build/bench/pelmora-scan)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scan=$here/../../build/bench/pelmora-scan
if [ "${1:-}" = -s ]; then scan=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [-s PELMORA_SCAN] FOLDER..."; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

normalise() { python3 "$here/normalise_groups.py"; }

"$scan" --include-hidden "$@" 2>/dev/null | normalise >"$work/ours"
fdupes -r -q "$@" 2>/dev/null | normalise >"$work/theirs"
echo "pelmora-scan: $(wc -l <"$work/ours") groups, fdupes: $(wc -l <"$work/theirs") groups"
if cmp -s "$work/ours" "$work/theirs"; then
    echo "same groups"
else
    echo "GROUPS DIFFER"
    diff "$work/ours" "$work/theirs" | head -20
    exit 1
fi
