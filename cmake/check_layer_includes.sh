#!/usr/bin/env bash
# Fails when a layer of the plug-in's code includes something it may not use: a folder of src/ above
# it, or a JUCE module outside its share (the meters and the signal path know nothing of windows,
# editors or plug-in formats). The build runs it before compiling each layer (cmake/VandrelLayers.cmake
# holds the rules); the compiler then sees only the allowed folders and modules, so this check is the
# readable first line and also catches what a restricted include path cannot: a path that climbs out
# of the layer ("../gui/...") and a JUCE module that an allowed one drags in (core sees the GUI
# modules because juce_audio_processors includes them, but may not include them itself).
#
#   check_layer_includes.sh --layer DIR --project NAMES --allow NAMES --juce MODULES [--stamp FILE]
#     --layer    the layer's folder (src/dsp); every .h/.cpp under it is checked
#     --project  the names by which the project's own code is included, comma-separated: the folders
#                of src/ and generated headers (core,dsp,gui,metering,VandrelResources.h)
#     --allow    those of them this layer may include (its own folder among them)
#     --juce     the JUCE modules this layer may include itself
#     --stamp    touched when the layer passes, so the build reruns the check only after a change
set -euo pipefail

layer="" project="" allow="" juce="" stamp=""
while [ "$#" -gt 0 ]; do
    case "$1" in
        --layer) layer="$2" ;;
        --project) project="$2" ;;
        --allow) allow="$2" ;;
        --juce) juce="$2" ;;
        --stamp) stamp="$2" ;;
        *) echo "check_layer_includes.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -d "$layer" ] || { echo "check_layer_includes.sh: no layer folder '$layer'" >&2; exit 2; }

layer=$(realpath "$layer")
root=$(dirname "$layer")
top=$(dirname "$root")
name=$(basename "$layer")
in_list () { [[ ",$2," == *",$1,"* ]]; }

violations=()
while IFS= read -r -d '' file; do
    number=0
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
        quoted="${BASH_REMATCH[1]}" path="${BASH_REMATCH[2]}"
        written="$path"
        where="${file#"$top"/}:$number"

        # A quoted path found beside the including file (or climbing out of it) is judged by where
        # it really lies.
        target=""
        if [ "$quoted" = '"' ] && [ -e "$(dirname "$file")/$path" ]; then
            target=$(realpath -m "$(dirname "$file")/$path")
        elif [[ "$path" == ../* || "$path" == ./* ]]; then
            target=$(realpath -m "$(dirname "$file")/$path")
        fi
        if [ -n "$target" ]; then
            if [[ "$target" != "$root"/* ]]; then
                violations+=("$where: includes \"$written\", which lies outside $(basename "$root")/")
                continue
            fi
            path="${target#"$root"/}"
        fi

        first="${path%%/*}"
        if [ "$path" = "JuceHeader.h" ]; then
            violations+=("$where: includes JuceHeader.h, which brings in every JUCE module")
        elif [[ "$first" == juce_* && "$path" == */* ]]; then
            in_list "$first" "$juce" \
                || violations+=("$where: includes <$written>; the $name layer may use only the JUCE modules ${juce//,/, }")
        elif in_list "$first" "$project"; then
            in_list "$first" "$allow" \
                || violations+=("$where: includes \"$written\"; the $name layer may include only ${allow//,/, }")
        fi
    done <"$file"
done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) -print0 | sort -z)

if [ "${#violations[@]}" -gt 0 ]; then
    echo "Layer check FAILED for ${layer#"$top"/}: ${#violations[@]} forbidden include(s)"
    printf '  %s\n' "${violations[@]}"
    echo "The layers are gui -> core -> dsp -> metering; cmake/VandrelLayers.cmake says what each may use."
    exit 1
fi
[ -z "$stamp" ] || touch "$stamp"
