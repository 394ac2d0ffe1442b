#!/usr/bin/env bash
# The model check's cost in every form this machine runs: CPU and CACHE
# beside the whole start-up (the design allows 5 %), RAM per buffer size.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/tests/model_cost ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 --target model_cost >/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tests/model_cost "$work/report.txt"
