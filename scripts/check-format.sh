#!/usr/bin/env bash
# Checks that every .cpp and .h under src, tests, tools and benchmarks is formatted as the root
# .clang-format says (clang-format --dry-run --Werror) and lists the files that are not. Exits 1 when
# any differs, 2 when clang-format is missing; test.sh runs it as a stage of its own.
#   scripts/check-format.sh            every file
#   scripts/check-format.sh FILE...    only these
# To format a file: clang-format -i FILE (the version Debian 12 ships, as scripts/setup.sh installs
# it; another version may format a few constructs differently).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format.sh: $clang_format not found (Debian package clang-format; scripts/setup.sh installs it)" >&2
    exit 2
fi

if [ "$#" -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(find src tests tools benchmarks -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

# One clang-format for all files (quick): it names each file it would change in its warnings.
status=0
report=$("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t differing < <(grep -oE '^.+:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted' <<<"$report" \
    | sed -E 's/:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted$//' | sort -u)
if [ "$status" -ne 0 ] && [ "${#differing[@]}" -eq 0 ]; then
    echo "$report" >&2
    echo "check-format.sh: clang-format failed" >&2
    exit 2
fi

version=$("$clang_format" --version | grep -o 'version [0-9.]*' || true)
if [ "${#differing[@]}" -gt 0 ]; then
    echo "${#differing[@]} of ${#files[@]} files differ from .clang-format (clang-format ${version#version }):"
    printf '  %s\n' "${differing[@]}"
    echo "See the changes with: clang-format FILE | diff FILE -; apply them with: clang-format -i FILE"
    exit 1
fi
echo "All ${#files[@]} files match .clang-format (clang-format ${version#version })."
