#!/usr/bin/env bash
# Checks that a plug-in binary exports its format's entry points and nothing else (nm -D): a host
# that links libraries the plug-in also contains (lilv, say) must never bind to the plug-in's copies.
# Arguments: the binary, then the symbols it may export.
set -euo pipefail
binary="$1"
shift
allowed=" $* "

exported=$(nm -D --defined-only "$binary" | awk '$2 ~ /^[TtDdBbRrVvWwiu]$/ { print $3 }')
unexpected=()
for symbol in $exported; do
    [[ "$allowed" == *" $symbol "* ]] || unexpected+=("$symbol")
done

if [ "${#unexpected[@]}" -gt 0 ]; then
    echo "FAILED: $(basename "$binary") exports ${#unexpected[@]} symbols beyond its entry points, e.g.:"
    printf '  %s\n' "${unexpected[@]:0:20}"
    exit 1
fi
for symbol in "$@"; do
    grep -qx "$symbol" <<<"$exported" || { echo "FAILED: $(basename "$binary") does not export $symbol"; exit 1; }
done
echo "$(basename "$binary") exports only: $*"
