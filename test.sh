#!/usr/bin/env bash
# Builds Vandrel and runs every test through ctest. The exit status is the tests'.
#   ./test.sh           everything CI runs
#   ./test.sh --quick   skips the slow extra builds, for local iteration
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

quick=0
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
    esac
done

vandrel_install_packages

vandrel_build build Release
(cd build && ctest --output-on-failure --timeout 900)
