#!/usr/bin/env bash
# The layer check on a layer folder with a file of forbidden includes (ForbiddenIncludes.cpp): it must
# fail and name every one of them with its line, and say nothing of the other files there, whose
# includes are all allowed.
#   check_layer_rules.sh CHECKER LAYER_FOLDER RULES...   (RULES: the layer's --project/--allow/--juce)
set -euo pipefail
checker="$1" layer="$2"
shift 2

status=0
output=$("$checker" --layer "$layer" "$@") || status=$?
echo "$output"
if [ "$status" -ne 1 ]; then
    echo "FAILED: the check exited with $status, not 1"
    exit 1
fi

failed=0
forbidden="$layer/ForbiddenIncludes.cpp"
while IFS=: read -r number text; do
    if ! grep -q "ForbiddenIncludes.cpp:$number: " <<<"$output"; then
        echo "FAILED: line $number not reported: $text"
        failed=1
    fi
done < <(grep -n '^#include' "$forbidden")
if [ "$(grep -c 'ForbiddenIncludes.cpp:' <<<"$output")" -ne "$(grep -c '^#include' "$forbidden")" ]; then
    echo "FAILED: a line of ForbiddenIncludes.cpp reported twice or one that is no include"
    failed=1
fi
if grep -v 'ForbiddenIncludes.cpp' <<<"$output" | grep -q '\.\(h\|cpp\):[0-9]*:'; then
    echo "FAILED: an allowed include was reported"
    failed=1
fi
exit "$failed"
