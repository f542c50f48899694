#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vandrel::render
{
// What a file's header declares and what the file really holds, in samples per channel. They differ
// when the file was damaged on the way (a download cut short, a size field written by a recorder
// that crashed): JUCE's readers then deliver silence for whatever is missing, so a renderer that
// believed the header would process minutes or hours of made-up silence.
struct AudioExtent
{
    juce::int64 declaredSamples = 0; // 0 where the header leaves the length open (a streamed FLAC)
    juce::int64 presentSamples = 0;
};

// WAV and AIFF (uncompressed): the whole frames between the start of the sample data and the end of
// the file, never more than declared; found from the file's size through JUCE's memory-mapped reader,
// without reading the samples. FLAC: every sample the decoder gets out of the stream up to its end,
// counted in one decoding pass with libFLAC (the library JUCE's FLAC reader runs on, so both see the
// same frames). Other formats: the declared length.
AudioExtent
measureAudioExtent (juce::AudioFormat& format, const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace vandrel::render
