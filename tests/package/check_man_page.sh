#!/usr/bin/env bash
# Keeps the man page vandrel-render(1) and `vandrel-render --help` in step: every option that
# either of them names must appear in the other, both must list the same exit statuses, and the
# page must carry the renderer's version. Arguments: the renderer, the page (roff, plain or .gz).
# Fix a failure by editing docs/man/vandrel-render.1.in or the usage text in tools/render.
set -euo pipefail
renderer="$1"
page="$2"
source_page="docs/man/vandrel-render.1.in"

help=$("$renderer" --help)
version=$("$renderer" --version)
if [[ "$page" == *.gz ]]; then
    roff=$(gzip -dc "$page")
else
    roff=$(cat "$page")
fi
# The page's text without its comment lines, with roff's escaped hyphens (\-) as plain ones.
text=$(sed -e '/^\.\\"/d' -e 's/\\-/-/g' <<<"$roff")

options () { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
help_options=$(options <<<"$help")
page_options=$(options <<<"$text")

failures=0
while read -r option; do
    [ -n "$option" ] || continue
    echo "FAILED: vandrel-render --help lists $option, but the man page ($source_page) does not describe it"
    failures=$((failures + 1))
done < <(comm -23 <(echo "$help_options") <(echo "$page_options"))
while read -r option; do
    [ -n "$option" ] || continue
    echo "FAILED: the man page ($source_page) describes $option, but vandrel-render --help does not list it"
    failures=$((failures + 1))
done < <(comm -13 <(echo "$help_options") <(echo "$page_options"))

# Exit statuses: "Exit status: 0 done; 1 ...; 2 ..." in --help, ".B <n>" items under EXIT STATUS.
help_codes=$(sed -n 's/^Exit status: *//p' <<<"$help" | grep -oE '(^|; *)[0-9]+' | grep -oE '[0-9]+' | sort -u || true)
page_codes=$(awk '/^\.SH/ { in_section = ($0 ~ /EXIT STATUS/); next } in_section && /^\.B [0-9]+ *$/ { print $2 }' \
    <<<"$text" | sort -u)
if [ -z "$help_codes" ]; then
    echo "FAILED: vandrel-render --help has no line 'Exit status: 0 ...; 1 ...'"
    failures=$((failures + 1))
elif [ "$help_codes" != "$page_codes" ]; then
    echo "FAILED: exit statuses differ: --help names $(echo $help_codes), the man page ($source_page) $(echo $page_codes)"
    failures=$((failures + 1))
fi

# "vandrel-render 1.2.3" and '.TH VANDREL-RENDER 1 "<date>" "Vandrel 1.2.3" ...'.
number=${version#vandrel-render }
if ! grep -qE "^\.TH VANDREL-RENDER 1 \"[^\"]*\" \"Vandrel ${number//./\\.}\"" <<<"$text"; then
    echo "FAILED: the man page's title line does not carry the version '$number' (--version says '$version'):"
    grep '^\.TH' <<<"$text" || echo "  (no .TH line)"
    failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "man page and --help agree on $(echo "$help_options" | wc -l) options and exit statuses $(echo $help_codes); version $number"
