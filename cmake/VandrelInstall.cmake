# Installing Vandrel system-wide, and the Debian package made from the same rules.
#
#   cmake --install build --prefix /usr                      # or /usr/local, or DESTDIR=stage ...
#   (cd build && cpack -G DEB)                               # vandrel_<version>_<arch>.deb
#
# Everything lands under the prefix, at relative destinations:
#   bin/vandrel-render, bin/vandrel (the Standalone app), lib/vst3/Vandrel.vst3, lib/lv2/Vandrel.lv2,
#   share/man/man1/, share/applications/vandrel.desktop, share/icons/hicolor/<size>/apps/vandrel.png
#   and share/doc/vandrel/ (README, license, copyright, changelog).
# The version everywhere (plug-in, renderer, package, man pages) is the project's, from project().

include(GNUInstallDirs)

# Hosts look for plug-ins in <prefix>/lib/vst3 and <prefix>/lib/lv2, never in a multiarch folder
# such as lib/x86_64-linux-gnu, so these do not follow CMAKE_INSTALL_LIBDIR.
set(VANDREL_INSTALL_VST3DIR "lib/vst3" CACHE STRING "Where the VST3 bundle is installed, relative to the prefix")
set(VANDREL_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Where the LV2 bundle is installed, relative to the prefix")
# GNUInstallDirs would name the documentation folder after the CMake project ("Vandrel"); packages
# and the man pages use the lower-case name.
set(VANDREL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vandrel"
    CACHE STRING "Where the README, license, copyright and changelog are installed, relative to the prefix")
set(VANDREL_PACKAGE_MAINTAINER "Vandrel developers <developers@vandrel.invalid>"
    CACHE STRING "Maintainer named in the Debian package and its changelog: 'Name <address>'")

# --- Generated documents ---------------------------------------------------------------------------

# The date of the commit being built stamps the man pages and the changelog, so two builds of one
# commit make the same files; outside a git checkout it is the configure time (or SOURCE_DATE_EPOCH).
find_package(Git QUIET)
set(vandrel_date_epoch "")
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE vandrel_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(vandrel_date_epoch MATCHES "^[0-9]+$")
    set(vandrel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} "${vandrel_date_epoch}")
endif()
string(TIMESTAMP VANDREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VANDREL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(vandrel_date_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${vandrel_saved_epoch}")
endif()

set(VANDREL_INSTALL_FILES_DIR "${PROJECT_BINARY_DIR}/install-files")
configure_file("${PROJECT_SOURCE_DIR}/docs/man/vandrel-render.1.in" "${VANDREL_INSTALL_FILES_DIR}/vandrel-render.1" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/docs/man/vandrel.1.in" "${VANDREL_INSTALL_FILES_DIR}/vandrel.1" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${VANDREL_INSTALL_FILES_DIR}/changelog" @ONLY)

# Man pages and the changelog are installed compressed with maximum compression and without a
# name or time stamp in the gzip header, as Debian policy asks.
set(vandrel_compressed_files "")
foreach(name vandrel-render.1 vandrel.1 changelog)
    set(file "${VANDREL_INSTALL_FILES_DIR}/${name}")
    add_custom_command(OUTPUT "${file}.gz"
        COMMAND gzip -9nkf "${file}"
        DEPENDS "${file}"
        COMMENT "Compressing ${name}"
        VERBATIM)
    list(APPEND vandrel_compressed_files "${file}.gz")
endforeach()
add_custom_target(vandrel_install_files ALL DEPENDS ${vandrel_compressed_files})

# --- Install rules ---------------------------------------------------------------------------------

install(TARGETS vandrel-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The Standalone app is built as "Vandrel" next to the other formats; commands are lower case.
install(PROGRAMS "$<TARGET_FILE:Vandrel_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME vandrel)

# The bundles are copied whole, as the build made them (binary and, for LV2, its .ttl description).
# The shared objects in them keep the permissions of libraries (0644).
get_target_property(vandrel_vst3_bundle Vandrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(vandrel_lv2_bundle Vandrel_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "$<GENEX_EVAL:${vandrel_vst3_bundle}>" DESTINATION "${VANDREL_INSTALL_VST3DIR}")
install(DIRECTORY "$<GENEX_EVAL:${vandrel_lv2_bundle}>" DESTINATION "${VANDREL_INSTALL_LV2DIR}")

install(FILES "${VANDREL_INSTALL_FILES_DIR}/vandrel-render.1.gz" "${VANDREL_INSTALL_FILES_DIR}/vandrel.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/vandrel.desktop"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
foreach(size 48 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/vandrel-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps"
        RENAME vandrel.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/packaging/copyright" "${VANDREL_INSTALL_FILES_DIR}/changelog.gz"
    DESTINATION "${VANDREL_INSTALL_DOCDIR}")

# `cmake --install --strip` (and the package) strip every binary, not only those installed as
# targets: the Standalone app and the plug-ins' shared objects are copied as files above. Shared
# objects lose only what linking does not need; all lose the compiler's .comment and .note notes.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB_RECURSE plugin_objects
        \"\${root}/${VANDREL_INSTALL_VST3DIR}/Vandrel.vst3/*.so\" \"\${root}/${VANDREL_INSTALL_LV2DIR}/Vandrel.lv2/*.so\")
    foreach(file \${plugin_objects})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${file}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\${root}/${CMAKE_INSTALL_BINDIR}/vandrel\" \"\${root}/${CMAKE_INSTALL_BINDIR}/vandrel-render\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
")

# --- The Debian package ----------------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vandrel")
set(CPACK_PACKAGE_CONTACT "${VANDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "low-end multiband processor (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "Vandrel is an audio plug-in for the low end of a mix: bass, kick or a bass
bus. It splits the mid and side signals into four low bands (below 73 Hz,
73-117 Hz, 117-191 Hz and 191-318 Hz) with phase-linear filters and gives
each band a gentle compressor, a soft gate and tanh saturation, each
automatically level-matched. Everything above 318 Hz passes untouched.

This package contains the VST3 and LV2 plug-ins, the standalone application
vandrel and the command-line renderer vandrel-render.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the binaries themselves (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
