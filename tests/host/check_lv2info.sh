#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's lv2info: the plug-in's name, its latency port and its 19
# parameters (JUCE exposes them as patch properties).
set -euo pipefail
lv2info="$1"
bundle="$2"

export LV2_PATH="$(cd "$bundle" && pwd)"
info=$("$lv2info" urn:vandrel:vandrel 2>&1) || { echo "$info"; exit 1; }

fail () { echo "FAILED: $*"; echo "$info"; exit 1; }

grep -q 'Name: *Vandrel' <<<"$info" || fail "name is not Vandrel"
grep -qi 'latency' <<<"$info" || fail "no latency port"

for name in "Compression A" "Compression B" "Compression C" "Compression D" \
            "Saturation A" "Saturation B" "Saturation C" "Saturation D" \
            "Release" "Gating" "Compression Mix" "Saturation Mix" \
            "Solo A" "Solo B" "Solo C" "Solo D" "Bypass" "Mid" "Side"; do
    grep -q "$name" <<<"$info" || fail "parameter '$name' missing"
done

echo "lv2info: Vandrel with latency port and 19 parameters"
