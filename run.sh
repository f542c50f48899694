#!/usr/bin/env bash
# Builds Vandrel in Release, installs the VST3 and LV2 bundles for the current user and says where
# everything went.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

vandrel_install_packages
vandrel_build build Release

artefacts="build/Vandrel_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Vandrel.vst3" "$HOME/.lv2/Vandrel.lv2"
cp -r "$artefacts/VST3/Vandrel.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Vandrel.lv2" "$HOME/.lv2/"

echo
echo "Vandrel is built and installed:"
echo "  VST3 bundle:    $HOME/.vst3/Vandrel.vst3"
echo "  LV2 bundle:     $HOME/.lv2/Vandrel.lv2"
echo "  Standalone app: $(pwd)/$artefacts/Standalone/Vandrel"
