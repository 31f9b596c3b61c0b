#!/usr/bin/env bash
# Peak memory and time of one whole repair of a 200 MB PDF made mostly of
# binary stream data. Usage: bench/repair_memory.sh BUILD_DIR
set -euo pipefail
build=${1:-build/release}
program=$build/bin/repair_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" make "$work/big.pdf"
"$program" repair "$work/big.pdf" "$work/out/big.pdf"
