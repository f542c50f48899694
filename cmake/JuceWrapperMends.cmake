# Mends of faults in the framework's plug-in format wrappers (JUCE 7.0.5, as Debian ships it), each a
# few lines of our own. The wrapper sources are copied into the build tree, the lines below replace the
# faulty ones in the copies, and the plug-in formats compile the copies. Every replacement must find
# the exact text it replaces: a framework that changed (or fixed) one of these places stops the
# configure step with a message instead of building something unmended.

set(VANDREL_MENDED_CLIENT_DIR "${CMAKE_BINARY_DIR}/juce-mended/juce_audio_plugin_client")
set(VANDREL_ORIGINAL_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")

# Unchanged files are copied as they are (keeping their times, so a new configure rebuilds nothing);
# the mended ones are written by vandrel_mend below.
file(COPY "${VANDREL_ORIGINAL_CLIENT_DIR}" DESTINATION "${CMAKE_BINARY_DIR}/juce-mended"
    PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE
    PATTERN "juce_LV2_Client.cpp" EXCLUDE)

# Writes `destination` from `source` with each (before, after) pair of the arguments replaced once;
# the file is touched only when its contents change, so a new configure rebuilds nothing.
function(vandrel_mend source destination)
    file(READ "${source}" text)
    # The texts hold semicolons, so they are taken argument by argument, never as a CMake list.
    math(EXPR last "${ARGC} - 1")
    foreach(index RANGE 2 ${last} 2)
        math(EXPR next "${index} + 1")
        set(before "${ARGV${index}}")
        set(after "${ARGV${next}}")
        string(FIND "${text}" "${before}" position)
        if(position EQUAL -1)
            message(FATAL_ERROR "The framework file ${source} no longer holds the text this build mends:\n${before}")
        endif()
        string(REPLACE "${before}" "${after}" text "${text}")
    endforeach()
    file(WRITE "${destination}.new" "${text}")
    file(COPY_FILE "${destination}.new" "${destination}" ONLY_IF_DIFFERENT)
    file(REMOVE "${destination}.new")
endfunction()

# VST3 state: the size of the framework's private trailer is read from the data and was subtracted
# unchecked, so a damaged project or preset made the wrapper read far outside the data (a crash of
# the host on load). A trailer that claims more than the data holds now leaves the state unapplied.
# The wrapper also includes the mended copy of the shared VST3 helpers below.
vandrel_mend("${VANDREL_ORIGINAL_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp"
             "${VANDREL_MENDED_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp"
    [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=]
    [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Vandrel: a damaged state may claim more private data than it holds; apply none of it.
                if (privateDataSize > size - jucePrivDataIdentifierSize - sizeof (uint64))
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=]
    [=[#include <juce_audio_processors/format_types/juce_VST3Common.h>]=]
    [=[#include "juce_VST3Common_mended.h" // Vandrel: the shared VST3 helpers with two mends]=])

# The VST3 helpers the wrapper shares with the framework's VST3 host (only the wrapper's copy is
# mended; the plug-in contains no host). Two faults:
# - every process call copied a channel mapping (a heap allocation and a free on the audio thread);
# - a host sending more samples than the block size it announced made the wrapper write past the
#   end of its scratch buffer. The buffer now grows for such a block (the plug-in itself handles
#   blocks of any length); hosts that keep their word never reach that allocation.
vandrel_mend("${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
             "${VANDREL_MENDED_CLIENT_DIR}/VST3/juce_VST3Common_mended.h"
    [=[            const auto mapping = map[busIndex];]=]
    [=[            const auto& mapping = map[busIndex]; // Vandrel: no copy (and no allocation) per block]=]
    [=[    void clear() { channelCounter = 0; }]=]
    [=[    void clear() { channelCounter = 0; }

    // Vandrel: room for a block longer than the one announced, instead of writing past the end.
    void ensureLength (int numSamples)
    {
        if (numSamples > buffer.getNumSamples())
            buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    }]=]
    [=[        scratchBuffer.clear();
        channels.clear();]=]
    [=[        scratchBuffer.clear();
        scratchBuffer.ensureLength ((int) data.numSamples); // Vandrel
        channels.clear();]=])

# LV2, three mends:
# - With a bypass parameter, the wrapper wrote the host's "enabled" port into it on every block, so
#   the plug-in's own bypass control (the editor's meter click) and a bypass restored with a saved
#   state were undone at once. The port now takes effect when the host moves its switch.
# - A host learns the values of the properties only from the plug-in's patch:Set messages, which the
#   wrapper sent for changes alone, so right after inserting the plug-in or reopening a session a host
#   showed every control at 0 (Ardour does). The wrapper now sends every value when it is activated
#   and whenever a host asks with patch:Get.
# - Switches are described as booleans (so hosts show toggles); their values are sent as booleans.
# - A saved state arrives as text with the byte count in front; the decoder allocated and wrote as
#   many bytes as a damaged count said (a negative one made it write through a null pointer). A count
#   the text cannot hold now leaves the state unapplied.
vandrel_mend("${VANDREL_ORIGINAL_CLIENT_DIR}/LV2/juce_LV2_Client.cpp"
             "${VANDREL_MENDED_CLIENT_DIR}/LV2/juce_LV2_Client.cpp"
    [=[        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;]=]
    [=[        String text (static_cast<const char*> (data), (size_t) size);

        // Vandrel: believe the byte count in front of the text only when the text can hold it.
        const auto dot = text.indexOfChar ('.');
        const auto count = text.substring (0, jmax (0, dot));
        if (dot <= 0 || dot > 12 || ! count.containsOnly ("0123456789")
            || count.getLargeIntValue() > ((int64) text.length() - dot) * 6 / 8 + 1)
            return LV2_STATE_ERR_UNKNOWN;

        MemoryBlock block;]=]
    [=[    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };]=]
    [=[    // Vandrel: queues every parameter's current value for the host, as after a change.
    void announceAll()
    {
        for (auto* param : legacyParameters)
            stateCache.setValueAndBits ((size_t) param->getParameterIndex(), param->getValue(), newClientValue);
    }

    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };]=]
    [=[    void activate() {}]=]
    [=[    void activate() { parameters.announceAll(); } // Vandrel: the host hears every value]=]
    [=[            patchSetHelper.processPatchSet (event, Callback { *this });
]=]
    [=[            patchSetHelper.processPatchSet (event, Callback { *this });

            // Vandrel: answer a host's patch:Get with the values of all parameters.
            if (event->body.type == patchSetHelper.mLV2_ATOM__Object
                && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchGetUrid)
                parameters.announceAll();
]=]
    [=[                lv2_atom_forge_key (forge, patchSetHelper.mLV2_PATCH__value);
                lv2_atom_forge_float (forge, [&]]=]
    [=[                lv2_atom_forge_key (forge, patchSetHelper.mLV2_PATCH__value);

                // Vandrel: switches are described as booleans, so their values travel as booleans.
                if (param.isBoolean())
                    lv2_atom_forge_bool (forge, param.getValue() >= 0.5f);
                else
                lv2_atom_forge_float (forge, [&]]=]
    [=[                if (auto* param = processor->getBypassParameter())
                {
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);]=]
    [=[                if (auto* param = processor->getBypassParameter())
                {
                    // Vandrel: follow the host's switch when it moves, not on every block.
                    if (isEnabled != hostEnabled)
                    {
                        hostEnabled = isEnabled;
                        param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    }]=]
    [=[    lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=]
    [=[    lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };
    bool hostEnabled = true; // Vandrel: the "enabled" port's last value (its default is on)
    const LV2_URID patchGetUrid = mapFeature.map (mapFeature.handle, LV2_PATCH__Get); // Vandrel]=])

# The plug-in formats compile the copies instead of the installed wrapper sources.
foreach(kind IN ITEMS VST3 LV2 Standalone)
    if(TARGET juce_audio_plugin_client_${kind})
        get_target_property(sources juce_audio_plugin_client_${kind} INTERFACE_SOURCES)
        string(REPLACE "${VANDREL_ORIGINAL_CLIENT_DIR}/" "${VANDREL_MENDED_CLIENT_DIR}/" sources "${sources}")
        set_property(TARGET juce_audio_plugin_client_${kind} PROPERTY INTERFACE_SOURCES "${sources}")
    endif()
endforeach()
