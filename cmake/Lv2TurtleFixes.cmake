# Run after the framework has written the LV2 bundle's description (cmake -DBUNDLE=... -P this file):
# mends what hosts and validators read from it.
# - Numbers under rdfs:range atom:Float are written as decimals ("100.0"), not integers, which the
#   LV2 standard does not allow there and validators reject.
# - The plug-in is a compressor (lv2:CompressorPlugin), so hosts file it with the dynamics processors
#   rather than under a plain "Plugin"; and it carries its licence.
# - Whatever else validation against the LV2 vocabularies (sord_validate) finds in the three files.
# - The maintainer's empty homepage and mail addresses (<>, which would mean this file) are dropped.
# - Switches are described as booleans, so hosts show them as toggles, not as sliders from 0 to 1.
# - The "Bypass" parameter is not listed as a property: the host's own switch (the lv2:enabled port)
#   drives it, and two controls named Bypass would confuse everyone.

if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl")
    message(FATAL_ERROR "Lv2TurtleFixes: no LV2 bundle description at '${BUNDLE}/dsp.ttl'")
endif()

set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" text)

# Removes from `text` the first stretch that starts with `start` and ends just before the next `end`.
function(vandrel_remove_block start end)
    string(FIND "${text}" "${start}" from)
    if(from EQUAL -1)
        message(FATAL_ERROR "Lv2TurtleFixes: '${start}' not found in ${dsp}")
    endif()
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${end}" length)
    if(length EQUAL -1)
        message(FATAL_ERROR "Lv2TurtleFixes: no end of '${start}' in ${dsp}")
    endif()
    string(SUBSTRING "${text}" 0 ${from} before)
    math(EXPR after "${from} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 rest)
    set(text "${before}${rest}" PARENT_SCOPE)
endfunction()

function(vandrel_replace_once before after)
    string(FIND "${text}" "${before}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "Lv2TurtleFixes: '${before}' not found in ${dsp}")
    endif()
    string(REPLACE "${before}" "${after}" text "${text}")
    set(text "${text}" PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "(lv2:default|lv2:minimum|lv2:maximum|rdf:value) (-?[0-9]+)([ \t\n])" "\\1 \\2.0\\3" text "${text}")

# A doap:Project too, which is what doap:maintainer, doap:release and doap:license describe.
vandrel_replace_once("\ta lv2:Plugin ;\n\tdoap:name \"Vandrel\" ;"
                     "\ta lv2:Plugin , doap:Project , lv2:CompressorPlugin ;\n\tdoap:name \"Vandrel\" ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;")
vandrel_replace_once("\t\tfoaf:homepage <> ;\n" "")
vandrel_replace_once("\t\tfoaf:mbox <> ;\n" "")

vandrel_remove_block("plug:bypass\n\ta lv2:Parameter ;" "plug:midon\n")
vandrel_replace_once("\t\tplug:bypass ,\n\t\tplug:midon ,\n\t\tplug:sideon ;\n\tpatch:readable"
                     "\t\tplug:midon ,\n\t\tplug:sideon ;\n\tpatch:readable")
vandrel_replace_once("\t\tplug:bypass ,\n\t\tplug:midon ,\n\t\tplug:sideon ;\n\tlv2:port"
                     "\t\tplug:midon ,\n\t\tplug:sideon ;\n\tlv2:port")

foreach(switch IN ITEMS soloA soloB soloC soloD midon sideon)
    string(REGEX MATCH "plug:${switch}\n\ta lv2:Parameter ;\n\trdfs:label \"[^\"]*\" ;\n\trdfs:range atom:Float ;" found "${text}")
    if(NOT found)
        message(FATAL_ERROR "Lv2TurtleFixes: the switch ${switch} is not described as expected in ${dsp}")
    endif()
    string(REPLACE "atom:Float ;" "atom:Bool ;" replaced "${found}")
    string(REPLACE "${found}" "${replaced}" text "${text}")
endforeach()
# Port properties describe ports, not properties; the boolean range is what marks a toggle.
string(REPLACE "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "" text "${text}")

file(WRITE "${dsp}" "${text}")

# The editor's description listed a feature as extension data and extension data as a feature; each
# was already listed where it belongs as well.
set(ui "${BUNDLE}/ui.ttl")
file(READ "${ui}" text)
set(dsp "${ui}")
vandrel_replace_once("\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;"
                     "\t\topts:interface ,\n\t\tui:resize ;")
vandrel_replace_once("\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;"
                     "\t\tui:noUserResize ,\n\t\topts:options ;")
file(WRITE "${ui}" "${text}")

# The state of the single program (preset) names the framework's program property, which is
# described nowhere; the manifest describes it.
set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" text)
set(dsp "${manifest}")
vandrel_replace_once("state:state [ <urn:vandrel:vandrel:Program>" "state:state [ <urn:vandrel:vandrel:Program>")
string(FIND "${text}" "rdfs:label \"Program\"" described)
if(described EQUAL -1)
    string(APPEND text "\n<urn:vandrel:vandrel:Program>\n"
                       "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                       "\trdfs:label \"Program\" ;\n"
                       "\trdfs:comment \"The index of the plug-in's program.\" .\n")
endif()
file(WRITE "${manifest}" "${text}")
