# The plug-in's code is built in layers, one library per folder of src/:
#
#   gui -> core -> dsp -> metering
#
# A layer may include its own folder and those below it, and only the JUCE modules it needs: the
# meters and the signal path know nothing of windows, editors or plug-in formats. Two things hold
# each layer to that, both part of building it:
#   - the compiler sees only what the layer may use: instead of src/ and JUCE's one folder of all
#     modules, the layer's include path is a folder of links (build/layer-includes/<layer>) to the
#     allowed folders of src/ and the allowed JUCE modules with the modules those need, so a
#     forbidden #include is "file not found";
#   - cmake/check_layer_includes.sh reads the layer's sources before they compile and names every
#     forbidden include with file and line. It also catches what the include path cannot: a path
#     climbing out of the layer ("../gui/..."), and a module that an allowed one drags in (core sees
#     the GUI modules because juce_audio_processors includes them, but may not include them itself).
#
# The layers are OBJECT libraries, not archives of their own: the JUCE module sources they call
# compile into the final library (Vandrel for the plug-in, VandrelLib for tests and tools), and the
# processor's createEditor, declared in core, is defined in gui. With one archive per binary the
# linker finds every symbol whatever the order; separate archives would need the framework's archive
# after every layer and gui after core.

set(VANDREL_LAYER_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/layer-includes")
# The names by which the project's own code is included: the folders of src/ and the generated
# header of the embedded pictures and fonts.
set(VANDREL_PROJECT_INCLUDE_NAMES core dsp gui metering VandrelResources.h)

# The JUCE modules `modules` need, themselves included (module dependencies are declared in each
# module's header and become its CMake target's INTERFACE_LINK_LIBRARIES).
function(vandrel_juce_module_closure out_var)
    set(result "")
    set(pending ${ARGN})
    while(pending)
        list(POP_FRONT pending module)
        string(REGEX REPLACE "^juce::" "" module "${module}")
        if(module IN_LIST result OR NOT EXISTS "${JUCE_MODULES_DIR}/${module}/${module}.h")
            continue()
        endif()
        list(APPEND result "${module}")
        get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
        if(dependencies)
            list(APPEND pending ${dependencies})
        endif()
    endwhile()
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# Declares the rules of one layer (a folder of src/): the folders it may include (USES, besides its
# own) and the JUCE modules it may include itself (JUCE). Makes its include folder of links and the
# target vandrel_<layer>_layer_check that runs the check; vandrel_add_layer_library builds on both.
function(vandrel_layer layer)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES;JUCE")
    set(source_dir "${CMAKE_SOURCE_DIR}/src/${layer}")
    set(include_dir "${VANDREL_LAYER_INCLUDE_ROOT}/${layer}")
    set(allowed ${layer} ${ARG_USES})
    vandrel_juce_module_closure(visible_modules ${ARG_JUCE})

    # Links are replaced one by one (never a recursive removal, which could follow them).
    file(MAKE_DIRECTORY "${include_dir}")
    file(GLOB existing_links LIST_DIRECTORIES true "${include_dir}/*")
    foreach(link IN LISTS existing_links)
        if(IS_SYMLINK "${link}")
            file(REMOVE "${link}")
        endif()
    endforeach()
    foreach(folder IN LISTS allowed)
        if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/src/${folder}")
            file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${folder}" "${include_dir}/${folder}" SYMBOLIC)
        endif()
    endforeach()
    foreach(module IN LISTS visible_modules)
        file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${include_dir}/${module}" SYMBOLIC)
    endforeach()

    list(JOIN VANDREL_PROJECT_INCLUDE_NAMES "," project_names)
    list(JOIN allowed "," allowed_names)
    list(JOIN ARG_JUCE "," allowed_modules)
    set(rules --project "${project_names}" --allow "${allowed_names}" --juce "${allowed_modules}")
    # For the tests of the check (tests/CMakeLists.txt), which run it with a layer's real rules.
    set_property(GLOBAL PROPERTY VANDREL_LAYER_RULES_${layer} "${rules}")

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${source_dir}/*.cpp" "${source_dir}/*.h")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/layer-checks/${layer}.passed")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/layer-checks"
        COMMAND "${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.sh" --layer "${source_dir}" ${rules} --stamp "${stamp}"
        DEPENDS ${sources} "${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.sh"
        COMMENT "Checking the includes of the ${layer} layer"
        VERBATIM)
    add_custom_target(vandrel_${layer}_layer_check DEPENDS "${stamp}")
endfunction()

# One library of a layer declared with vandrel_layer. DEFINITIONS are the framework's settings the
# sources compile with; they must be those of the JUCE build the objects end up in wherever the
# module headers the layer includes depend on them. LINK: the lower layers' libraries and others.
function(vandrel_add_layer_library target layer)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "DEFINITIONS;LINK")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${layer}/*.h")
    add_library(${target} OBJECT ${sources})
    add_dependencies(${target} vandrel_${layer}_layer_check)
    target_include_directories(${target} PRIVATE "${VANDREL_LAYER_INCLUDE_ROOT}/${layer}")
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    # Warning-free with -Wall -Wextra; multiply-adds may fuse (src/dsp/SimdPolicy.h; the exceptions
    # are listed in the root CMakeLists.txt).
    target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=fast)
    target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE juce::juce_recommended_config_flags)
    # As the plug-in's shared code: the objects go into the plug-in's shared objects too.
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
