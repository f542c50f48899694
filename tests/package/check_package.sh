#!/usr/bin/env bash
# Does with the built tree what a user or a distribution does with it, in a throw-away folder:
#   1. makes the Debian package with cpack and checks its name, fields and computed dependencies;
#   2. unpacks it into a staging root and checks the file list; installs once more with
#      `cmake --install` into another prefix under DESTDIR and checks the same list there;
#   3. validates the desktop entry and its icons, and the man pages against the installed renderer;
#   4. finds the installed LV2 plug-in with lv2info through LV2_PATH, runs the installed renderer,
#      and loads the installed VST3 plug-in through JUCE's hosting code;
#   5. runs lintian on the package: no errors and no warnings.
# Arguments: build folder, project version, cmake, cpack, lv2info, the installed-plug-in test
# program, tests/package (for the file list and the man page check).
# Exit status 77 (skipped) when lintian or desktop-file-validate is missing, after every other check.
set -euo pipefail
build="$1"
version="$2"
cmake="$3"
cpack="$4"
lv2info="$5"
installed_plugin_test="$6"
here="$7"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail () { echo "FAILED: $*"; exit 1; }
missing_tools=()

# --- 1. The package ------------------------------------------------------------------------------
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack could not make the package (is everything built?)"; }
deb="$work/package/vandrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "expected $(basename "$deb"), cpack made: $(cd "$work/package" && ls ./*.deb)"

field () { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vandrel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"

dpkg-deb -x "$deb" "$work/root"

# Every library the packaged binaries link must come from a package named in Depends, with the
# minimum version dpkg-shlibdeps found: that is what lets apt install it on a fresh system.
depends=$(field Depends)
elf_files=$(cd "$work/root" && find . -type f \( -path './usr/bin/*' -o -name '*.so' \) | sort)
sonames=$(cd "$work/root" && for file in $elf_files; do
    readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
done | sort -u)
known_libraries=$(ldconfig -p)
for soname in $sonames; do
    path=$(awk -v name="$soname" '$1 == name && /x86-64/ && !found { print $NF; found = 1 }' <<<"$known_libraries")
    [ -n "$path" ] || fail "$soname (linked by the packaged binaries) is not installed here"
    owner=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$owner" ] || owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$owner" ] || fail "no package owns $path ($soname)"
    sed 's/, */\n/g' <<<"$depends" | awk -v start="$owner (>= " 'index($0, start) == 1 { found = 1 } END { exit !found }' \
        || fail "$soname comes from $owner, which Depends does not name with a version: $depends"
done
echo "package: $(basename "$deb"), Depends covers the $(wc -w <<<"$sonames") libraries its binaries link"

# --- 2. The file list, in the package and from cmake --install elsewhere ------------------------
expected_relative=$(sed -e '/^#/d' -e '/^$/d' "$here/expected-files.txt" | sort)

check_tree () {
    local root="$1" prefix="$2" what="$3" actual expected
    actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
    expected=$(sed "s|^|$prefix/|" <<<"$expected_relative")
    if [ "$actual" != "$expected" ]; then
        echo "FAILED: $what installs other files than tests/package/expected-files.txt lists"
        echo "  (- listed but not installed, + installed but not listed)"
        diff <(echo "$expected") <(echo "$actual") | sed -n 's/^< /  - /p; s/^> /  + /p'
        exit 1
    fi
}
check_tree "$work/root" usr "the Debian package"

DESTDIR="$work/destdir" "$cmake" --install "$build" --prefix /opt/vandrel >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "cmake --install failed"; }
check_tree "$work/destdir" opt/vandrel "cmake --install --prefix /opt/vandrel with DESTDIR"
echo "files: the package and cmake --install with DESTDIR and another prefix install the $(wc -l <<<"$expected_relative") listed files"

prefix="$work/root/usr"
for program in bin/vandrel bin/vandrel-render; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done

# --- 3. Desktop entry, icons, man pages ----------------------------------------------------------
entry="$prefix/share/applications/vandrel.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects vandrel.desktop"
else
    missing_tools+=(desktop-file-validate)
fi
grep -qx 'Categories=AudioVideo;Audio;' "$entry" || fail "vandrel.desktop: Categories is not AudioVideo;Audio;"
exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_command" ] || fail "vandrel.desktop runs '$exec_command', which is not installed in bin/"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 48 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon named $icon"
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG (its IHDR chunk).
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] \
        || fail "the icon in ${size}x${size}/ is ${width}x${height} pixels"
done
echo "desktop: vandrel.desktop runs bin/$exec_command, icon '$icon' in 48, 128 and 256 px"

"$here/check_man_page.sh" "$prefix/bin/vandrel-render" "$prefix/share/man/man1/vandrel-render.1.gz"
gzip -dc "$prefix/share/man/man1/vandrel.1.gz" | grep -q "^\.TH VANDREL 1 .*\"Vandrel $version\"" \
    || fail "vandrel(1) does not carry the version $version"

# --- 4. The plug-ins and the renderer, as installed ----------------------------------------------
info=$(LV2_PATH="$prefix/lib/lv2" "$lv2info" urn:vandrel:vandrel 2>&1) || { echo "$info"; fail "lv2info does not find the installed LV2 plug-in"; }
grep -q 'Name: *Vandrel$' <<<"$info" || { echo "$info"; fail "lv2info: the plug-in's name is not Vandrel"; }
binary=$(sed -n 's|^[[:space:]]*Binary: *file://||p' <<<"$info" | head -n 1)
[[ "$binary" == "$prefix/lib/lv2/Vandrel.lv2/"* && -f "$binary" ]] \
    || { echo "$info"; fail "lv2info's binary is not the installed one: $binary"; }
echo "lv2info: finds Vandrel in $prefix/lib/lv2 through LV2_PATH"

reported=$("$prefix/bin/vandrel-render" --version)
[ "$reported" = "vandrel-render $version" ] || fail "the installed vandrel-render --version says '$reported', not '$version'"
"$prefix/bin/vandrel-render" --demo "$work/demo" --quiet || fail "the installed vandrel-render could not render the demo"
for file in demo-dry.wav demo-vandrel.wav editor.png; do
    [ -s "$work/demo/$file" ] || fail "the installed vandrel-render --demo did not write $file"
done
echo "renderer: the installed vandrel-render reports $version and renders the demo"

VANDREL_INSTALLED_PREFIX="$prefix" "$installed_plugin_test" || fail "the installed VST3 plug-in did not load or process"

# --- 5. lintian -------------------------------------------------------------------------------------
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on the package"
    echo "lintian: no errors, no warnings"
else
    missing_tools+=(lintian)
fi

if [ "${#missing_tools[@]}" -gt 0 ]; then
    echo "SKIPPED: every other check passed, but ${missing_tools[*]} is not installed (scripts/setup.sh installs it)"
    exit 77
fi
echo "package: all checks passed"
