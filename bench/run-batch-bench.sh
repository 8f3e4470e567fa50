#!/usr/bin/env bash
# Batched submission against one call per round trip, on loopback and through a 1 ms proxy.
#   bench/run-batch-bench.sh [ROWS]     (default: 20000)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
rows=${1:-20000}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j"$(nproc)" --target KTX_Import batch_bench >/dev/null
cluster=$(mktemp -d /tmp/ktx-bench-db.XXXXXX)
trap './scripts/pg-cluster.sh stop "$cluster" >/dev/null; rm -f "$cluster.xls"' EXIT
./scripts/pg-cluster.sh start "$cluster" db/test-fixtures.sql >/dev/null
# shellcheck source=/dev/null
source "$cluster/env"
# The workbook: the CSV's rows, written by xlwt.
/usr/bin/python3 - "$cluster.xls" "$rows" <<'PY'
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("DATA")
for c, heading in enumerate(["CODE", "NAME", "QTY", "KI_SQLSTATUS"]):
    sheet.write(0, c, heading)
for i in range(int(sys.argv[2])):
    sheet.write(i + 1, 0, "C%d" % i)
    sheet.write(i + 1, 1, "Name of row %d" % i)
    sheet.write(i + 1, 2, i % 1000)
book.save(sys.argv[1])
PY
build-bench/bench/batch_bench build-bench/app/KTX_Import "$cluster.xls" "$rows"
