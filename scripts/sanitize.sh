#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/, warnings
# as errors, and runs every test under them (arguments go to ctest). Leaks are reported except those listed
# in tests/lsan.supp. JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
# llvm gives llvm-symbolizer, which puts function names and lines into the sanitizers' reports.
./scripts/install-deps.sh clang libclang-rt-14-dev llvm
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELMORA_SANITIZE=ON -DPELMORA_WERROR=ON
cmake --build build-sanitize -j"${JOBS:-$(nproc)}"
ctest --test-dir build-sanitize --output-on-failure -j"${JOBS:-$(nproc)}" "$@"
