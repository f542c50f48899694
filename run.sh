#!/usr/bin/env bash
# The main job.
#   ./run.sh                    builds Vandrel in Release, installs the VST3 and LV2 bundles for the
#                               current user, renders the built-in demo into out/ and says where
#                               everything went
#   ./run.sh IN OUT [options]   builds the renderer if needed and runs it on your files
#                               (./run.sh --help lists the options)
set -euo pipefail
caller_dir="$PWD"
cd "$(dirname "$0")"
source scripts/setup.sh

renderer="$VANDREL_ROOT/build/tools/render/vandrel-render"

if [ $# -gt 0 ]; then
    vandrel_install_packages >&2
    # Only the renderer, quietly: stdout carries just the tool's output, and the build log is shown
    # only when the build fails.
    [ -x "$renderer" ] || echo "Building vandrel-render (the first build takes a few minutes)..." >&2
    if ! build_log=$(vandrel_build_targets build Release vandrel-render 2>&1); then
        echo "$build_log" >&2
        echo "run.sh: the build failed" >&2
        exit 1
    fi
    cd "$caller_dir"
    exec "$renderer" "$@"
fi

vandrel_install_packages
vandrel_build build Release

artefacts="build/Vandrel_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Vandrel.vst3" "$HOME/.lv2/Vandrel.lv2"
cp -r "$artefacts/VST3/Vandrel.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Vandrel.lv2" "$HOME/.lv2/"

echo
echo "Rendering the demo (a 12-second clip the renderer synthesises itself):"
"$renderer" --demo out

echo
echo "Vandrel is built and installed:"
echo "  VST3 bundle:    $HOME/.vst3/Vandrel.vst3"
echo "  LV2 bundle:     $HOME/.lv2/Vandrel.lv2"
echo "  Standalone app: $(pwd)/$artefacts/Standalone/Vandrel"
echo "  Renderer:       $renderer"
echo "The demo is in $(pwd)/out:"
echo "  demo-dry.wav      the clip as synthesised"
echo "  demo-vandrel.wav  the clip through Vandrel at its default settings"
echo "  editor.png        the plug-in's window after the render"
echo "  demo-plot.png     what Vandrel did over time: loudness in and out, the loudness match, each band's gain"
echo "Render your own files with: ./run.sh IN OUT [--set compA=60 ...]   (./run.sh --help for more)"
