#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's lv2info: the plug-in's name and its latency port, and that
# the bundle's description declares the 19 parameters (JUCE exposes them as patch properties, which
# this lv2info does not list).
set -euo pipefail
lv2info="$1"
bundle="$2"

export LV2_PATH="$(cd "$bundle/.." && pwd)"
info=$("$lv2info" urn:vandrel:vandrel 2>&1) || { echo "$info"; exit 1; }

fail () { echo "FAILED: $*"; echo "$info"; exit 1; }

grep -q 'Name: *Vandrel$' <<<"$info" || fail "name is not Vandrel"
grep -q 'Has latency: *yes' <<<"$info" || fail "no latency port"
count=$(grep -c 'a lv2:Parameter' "$bundle/dsp.ttl")
[ "$count" -eq 19 ] || fail "dsp.ttl declares $count parameters, not 19"

for name in "Compression A" "Compression B" "Compression C" "Compression D" \
            "Saturation A" "Saturation B" "Saturation C" "Saturation D" \
            "Release" "Gating" "Compression Mix" "Saturation Mix" \
            "Solo A" "Solo B" "Solo C" "Solo D" "Bypass" "Mid" "Side"; do
    grep -q "rdfs:label \"$name\"" "$bundle/dsp.ttl" || fail "parameter '$name' missing from dsp.ttl"
done

echo "lv2info: Vandrel with latency port and 19 parameters"
