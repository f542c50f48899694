#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's lv2info: the plug-in's name, its class, its latency port and
# the host's bypass port, and that the bundle's description declares the 18 other parameters (JUCE
# exposes them as patch properties, which this lv2info does not list).
set -euo pipefail
lv2info="$1"
bundle="$2"

# The system's LV2 folder holds the LV2 definition bundles, which say what the classes are.
export LV2_PATH="$(cd "$bundle/.." && pwd):/usr/lib/lv2"
info=$("$lv2info" urn:vandrel:vandrel 2>&1) || { echo "$info"; exit 1; }

fail () { echo "FAILED: $*"; echo "$info"; exit 1; }

grep -q 'Name: *Vandrel$' <<<"$info" || fail "name is not Vandrel"
grep -q 'Class: *Compressor' <<<"$info" || fail "the class is not Compressor"
grep -q 'Has latency: *yes' <<<"$info" || fail "no latency port"
grep -q 'Designation: *http://lv2plug.in/ns/lv2core#enabled' <<<"$info" || fail "no lv2:enabled port"
count=$(grep -c 'a lv2:Parameter' "$bundle/dsp.ttl")
[ "$count" -eq 18 ] || fail "dsp.ttl declares $count parameters, not 18"

for name in "Compression A" "Compression B" "Compression C" "Compression D" \
            "Saturation A" "Saturation B" "Saturation C" "Saturation D" \
            "Release" "Gating" "Compression Mix" "Saturation Mix" \
            "Solo A" "Solo B" "Solo C" "Solo D" "Mid" "Side"; do
    grep -q "rdfs:label \"$name\"" "$bundle/dsp.ttl" || fail "parameter '$name' missing from dsp.ttl"
done

echo "lv2info: Vandrel, a compressor, with latency and enabled ports and 18 parameters"
