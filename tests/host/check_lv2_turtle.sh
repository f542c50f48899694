#!/usr/bin/env bash
# Checks the built LV2 bundle's description the way validators and hosts read it: it validates
# against the LV2 vocabularies (sord_validate with the LV2 definition bundles of lv2-dev), every
# number under rdfs:range atom:Float is a decimal, the plug-in is filed as a compressor and carries
# its licence, the switches are booleans (which hosts show as toggles), and Bypass is the host's
# lv2:enabled port rather than a second property.
set -euo pipefail
bundle="$1"
dsp="$bundle/dsp.ttl"

fail () { echo "FAILED: $*"; exit 1; }

command -v sord_validate >/dev/null || fail "sord_validate (Debian package sordi) is missing"
mapfile -t vocabularies < <(dpkg-query -L lv2-dev | grep '\.ttl$')
[ "${#vocabularies[@]}" -gt 20 ] || fail "the LV2 definition bundles (Debian package lv2-dev) are missing"

# sord_validate reads Turtle through file URIs.
uris=()
for file in "${vocabularies[@]}" "$bundle"/*.ttl; do
    uris+=("file://$(realpath "$file")")
done
report=$(sord_validate "${uris[@]}" 2>&1) || { echo "$report"; fail "sord_validate found errors"; }
if grep -q '^error' <<<"$report"; then
    echo "$report"
    fail "sord_validate reported errors"
fi

# Integers under a float range: lv2:minimum 100 instead of 100.0.
if grep -nE '(lv2:(default|minimum|maximum)|rdf:value) -?[0-9]+[[:space:]]*[;.]?$' "$dsp" | grep -v 'lv2:index'; then
    fail "integer values in $dsp"
fi

grep -q 'lv2:CompressorPlugin ;' "$dsp" || fail "the plug-in is not filed as lv2:CompressorPlugin"
grep -q 'doap:license <http://spdx.org/licenses/GPL-3.0-or-later>' "$dsp" || fail "no doap:license"
grep -q '<>' "$dsp" && fail "empty IRIs (<>) in $dsp"

for switch in soloA soloB soloC soloD midon sideon; do
    block=$(awk -v name="plug:$switch" '$0 == name { on = 1 } on { print } on && /\] \.$/ { exit }' "$dsp")
    grep -q 'rdfs:range atom:Bool' <<<"$block" || fail "$switch is not a boolean (hosts show a toggle for those)"
done

grep -q 'plug:bypass' "$dsp" && fail "Bypass is listed as a property as well as the host's enabled port"
grep -q 'lv2:designation lv2:enabled' "$dsp" || fail "no lv2:enabled port for the host's bypass"
count=$(grep -c 'a lv2:Parameter' "$dsp")
[ "$count" -eq 18 ] || fail "dsp.ttl declares $count properties, not 18"

echo "dsp.ttl: valid, decimals, compressor class, licence, boolean toggles, one Bypass"
