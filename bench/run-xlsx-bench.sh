#!/usr/bin/env bash
# The .xlsx codec against openpyxl on a 65,536-row, 20-column workbook (see bench/xlsx_bench.cpp).
#   bench/run-xlsx-bench.sh [WORKDIR]    (a WORKDIR keeps the workbook for the next run)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j"$(nproc)" --target xlsx_bench >/dev/null
build-bench/bench/xlsx_bench "$@"
