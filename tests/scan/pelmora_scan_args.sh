#!/bin/sh
# pelmora-scan refuses, with status 2 and a message on standard error before it scans anything, every argument
# that names no folder; "--" ends the options, so a folder may begin with a dash.
# Usage: pelmora_scan_args.sh PELMORA_SCAN
set -u
scan=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
cd "$work" || exit 1
mkdir -- -d
printf x >-d/a
printf x >-d/b
printf x >file
status=0

refused() {
    "$scan" "$@" >out 2>err
    rc=$?
    if [ "$rc" -ne 2 ] || [ -s out ] || [ ! -s err ]; then
        echo "not refused (status $rc): pelmora-scan $*"
        status=1
    fi
}
refused ""
refused missing
refused file
refused file/
refused -d
refused -- -d ""
refused -- -d missing

if ! "$scan" -- -d >out 2>err || [ "$(grep -cx -- '-d/[ab]' out)" -ne 2 ]; then
    echo "pelmora-scan -- -d did not list the pair in -d"
    status=1
fi
exit $status
