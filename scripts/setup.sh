#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and only those that are missing.
# Sourced by run.sh and test.sh so a fresh Debian 12 machine needs nothing but these two scripts.
set -euo pipefail

VANDREL_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache clang-format
    juce-modules-source
    libflac-dev libvorbis-dev libebur128-dev libfftw3-dev libhwy-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-inter fonts-noto-mono
    lilv-utils sordi lv2-dev xvfb xauth x11-utils imagemagick
    dpkg-dev lintian desktop-file-utils
)

vandrel_missing_packages ()
{
    local missing=()
    for pkg in "${VANDREL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]:-}"
}

vandrel_install_packages ()
{
    local missing
    missing=$(vandrel_missing_packages)
    [ -z "$missing" ] && return 0

    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing missing packages: $missing"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# Configures and builds one build folder. Arguments: folder, build type, extra CMake arguments...,
# and optionally "--" followed by the targets to build (everything when there are none).
vandrel_build ()
{
    local dir="$1" type="$2"
    shift 2
    local configure=() targets=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
        configure+=("$1")
        shift
    done
    [ "$#" -gt 0 ] && shift
    for target in "$@"; do
        targets+=(--target "$target")
    done
    cmake -S "$VANDREL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${configure[@]}" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

# Configures a build folder and builds only the named targets. Arguments: folder, build type, targets...
vandrel_build_targets ()
{
    local dir="$1" type="$2"
    shift 2
    cmake -S "$VANDREL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)" --target "$@"
}

VANDREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$VANDREL_ROOT}"
