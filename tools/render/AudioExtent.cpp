#include "AudioExtent.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace vandrel::render
{
namespace
{
AudioExtent uncompressedExtent (juce::MemoryMappedAudioFormatReader& mapped, const juce::File& file)
{
    AudioExtent extent;
    extent.declaredSamples = mapped.lengthInSamples;

    // Every frame takes at least one byte, so asking for no more frames than the file has bytes keeps
    // the byte positions the reader computes far from overflowing, whatever the header says.
    const auto framesAsked = std::min (mapped.lengthInSamples, file.getSize());

    // The map is cut to the file, and the mapped section to the whole frames inside the map. Nothing
    // is read; the pages would only be loaded if touched. A map that cannot be made at all means the
    // sample data starts at or beyond the end of the file: nothing is there.
    if (framesAsked > 0 && mapped.mapSectionOfFile ({ 0, framesAsked }))
        extent.presentSamples = mapped.getMappedSection().getEnd();

    return extent;
}

struct FlacCount
{
    juce::int64 declared = 0;
    juce::int64 decoded = 0;
};

FLAC__StreamDecoderWriteStatus
countFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* count)
{
    static_cast<FlacCount*> (count)->decoded += (juce::int64) frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* count)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<FlacCount*> (count)->declared = (juce::int64) metadata->data.stream_info.total_samples;
}

// A damaged frame is skipped, as JUCE's reader (which ignores these reports too) skips it.
void ignoreDecodingError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

AudioExtent flacExtent (const juce::File& file)
{
    FlacCount count;
    const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                         FLAC__stream_decoder_delete);

    if (decoder != nullptr
        && FLAC__stream_decoder_init_file (decoder.get(),
                                           file.getFullPathName().toRawUTF8(),
                                           countFrame,
                                           readStreamInfo,
                                           ignoreDecodingError,
                                           &count)
               == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        FLAC__stream_decoder_finish (decoder.get());
    }

    return { count.declared, count.decoded };
}
} // namespace

AudioExtent
measureAudioExtent (juce::AudioFormat& format, const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format.createMemoryMappedReader (file) })
        return uncompressedExtent (*mapped, file);

    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        return flacExtent (file);

    return { reader.lengthInSamples, reader.lengthInSamples };
}
} // namespace vandrel::render
