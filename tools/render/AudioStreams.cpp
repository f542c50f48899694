/*
 * Turns input files and memory buffers into SampleSources, and processed blocks into SampleSinks.
 * openInputFile checks a file in turn for kind, existence, readability, format, channel count and
 * rate, measures how much audio it really holds through measureAudioExtent, and returns a
 * ReaderSource capped at that length together with an error or a warning line. BufferSink appends
 * into a buffer that grows as needed. WavFileSink wraps JUCE's WAV writer and turns samples into
 * integer steps through one quantiser per channel below 32 bits; it is made by create, fed by
 * write and closed by finish, after which every write fails.
 */
#include "AudioStreams.h"

#include "AudioExtent.h"
#include "Summary.h"

namespace vandrel::render
{
ReaderSource::ReaderSource (std::unique_ptr<juce::AudioFormatReader> readerToUse, juce::int64 lengthPresent)
    : reader (std::move (readerToUse))
{
    // The reader's own length is what it reads up to (and fills with silence beyond the data).
    reader->lengthInSamples = lengthPresent;
}

int ReaderSource::getNumChannels() const { return (int) reader->numChannels; }

double ReaderSource::getSampleRate() const { return reader->sampleRate; }

juce::int64 ReaderSource::getLengthInSamples() const { return reader->lengthInSamples; }

bool ReaderSource::read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start)
{
    // The block always lands at offset 0 of destination, as SampleSource::read requires; the two
    // flags ask for both of the reader's channels.
    return reader->read (&destination, 0, numSamples, start, true, true);
}

juce::String ReaderSource::getFormatName() const { return reader->getFormatName(); }

BufferSource::BufferSource (const juce::AudioBuffer<float>& samplesToRead, double rate)
    : samples (samplesToRead)
    , sampleRate (rate)
{
}

int BufferSource::getNumChannels() const { return samples.getNumChannels(); }

double BufferSource::getSampleRate() const { return sampleRate; }

juce::int64 BufferSource::getLengthInSamples() const { return samples.getNumSamples(); }

bool BufferSource::read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start)
{
    // Reads past either end fail instead of being padded: a 1000-sample buffer accepts start 900
    // for 100 samples but refuses start 901.
    if (start < 0 || start + numSamples > samples.getNumSamples())
        return false;

    // Only this source's channels are copied; destination needs at least as many channels and
    // numSamples of room.
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        destination.copyFrom (ch, 0, samples, ch, (int) start, numSamples);
    return true;
}

OpenedInput openInputFile (const NamedFile& input)
{
    // Every error begins with the display name, so it reads as one line such as "name does not
    // exist"; the source stays null and the warning empty.
    auto failure = [&] (const juce::String& problem) {
        return OpenedInput { nullptr, input.displayName + problem, {} };
    };

    // The folder test comes first because existsAsFile is also false for a folder, which would
    // otherwise get the vaguer "does not exist".
    if (input.file.isDirectory())
        return failure (" is a folder, not an audio file");
    if (! input.file.existsAsFile())
        return failure (" does not exist");

    auto stream = std::make_unique<juce::FileInputStream> (input.file);
    if (stream->failedToOpen())
        return failure (" cannot be read: " + stream->getStatus().getErrorMessage());

    // WAV is registered as the default, and the manager tries the formats in turn on the stream.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    // The stream is moved in, so the manager owns it whether or not a reader comes back.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return failure (" cannot be decoded: it is not a WAV, AIFF or FLAC file, or it is damaged");

    const auto channels = (int) reader->numChannels;
    if (channels > 2)
        return failure (" has " + juce::String (channels) + " channels; Vandrel processes mono or stereo");
    if (channels < 1)
        return failure (" has no audio channels");

    const auto rate = reader->sampleRate;
    // The test is written as a negated range so that a NaN rate fails as well.
    if (! (rate >= minimumSampleRate && rate <= maximumSampleRate))
        return failure (" has a sample rate of " + juce::String (rate, 0) + " Hz; Vandrel processes "
                        + juce::String (minimumSampleRate / 1000.0, 0) + " to "
                        + juce::String (maximumSampleRate / 1000.0, 0) + " kHz");

    // The matching format object is needed because measureAudioExtent asks it for a memory-mapped
    // reader or checks whether it is FLAC; if none matches, both lengths fall back to the
    // header's.
    juce::AudioFormat* format = nullptr;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == reader->getFormatName())
            format = formats.getKnownFormat (i);
    jassert (format != nullptr);

    const auto extent = format != nullptr ? measureAudioExtent (*format, input.file, *reader)
                                          : AudioExtent { reader->lengthInSamples, reader->lengthInSamples };
    // Computed before the checks because both the "holds none" error and the warning use it.
    const auto declaredText = formatDuration ((double) extent.declaredSamples / rate);

    // A header that declares a length gets the more telling message; a declared length of 0 just
    // reads as empty.
    if (extent.presentSamples <= 0)
        return failure (extent.declaredSamples > 0
                            ? " declares " + declaredText + " of audio but holds none that can be decoded"
                            : juce::String (" contains no audio"));

    // The limit is the largest int, since the buffers and sinks count samples in int.
    if (extent.presentSamples > maximumInputSamples)
        return failure (" is too long: more than " + juce::String (maximumInputSamples) + " samples");

    juce::String warning;
    // A declared length of 0, as in a streamed FLAC, has nothing to compare with and gives no
    // warning.
    if (extent.declaredSamples > 0 && extent.declaredSamples != extent.presentSamples)
    {
        // Lengths that differ by less than the rounding of the time show as samples.
        auto presentText = formatDuration ((double) extent.presentSamples / rate);
        auto claimText = declaredText;
        // When both durations print the same, say 48000 declared against 47990 present, the
        // warning reads "declares 48000 samples of audio but holds 47990".
        if (presentText == claimText)
        {
            claimText = juce::String (extent.declaredSamples) + " samples";
            presentText = juce::String (extent.presentSamples);
        }
        warning = input.displayName + " declares " + claimText + " of audio but holds " + presentText
                  + "; processed what is there";
    }

    // The source is capped at presentSamples, so rendering stops where the decodable audio ends.
    return { std::make_unique<ReaderSource> (std::move (reader), extent.presentSamples), {}, warning };
}

// At least one sample is allocated, so an expected length of 0 still gives a usable buffer.
BufferSink::BufferSink (int numChannels, int expectedLength)
    : buffer (numChannels, std::max (expectedLength, 1))
{
}

bool BufferSink::write (const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    // Growth at least doubles, which keeps repeated appends cheap, and keepExisting preserves
    // earlier samples: capacity 512 with 500 used and 100 more asks for max (600, 1024) = 1024.
    if (length + numSamples > buffer.getNumSamples())
        buffer.setSize (buffer.getNumChannels(), std::max (length + numSamples, buffer.getNumSamples() * 2), true);

    // samples must have at least as many channels as this sink.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, length, samples, ch, start, numSamples);
    length += numSamples;
    return true;
}

juce::AudioBuffer<float> BufferSink::getSamples() const
{
    // Only the written part is copied out, without the spare capacity.
    juce::AudioBuffer<float> result (buffer.getNumChannels(), length);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, buffer, ch, 0, length);
    return result;
}

std::unique_ptr<WavFileSink> WavFileSink::create (
    const juce::File& file, double sampleRate, int numChannels, int bitsPerSample, bool dither, juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
    {
        error = stream->getStatus().getErrorMessage();
        return nullptr;
    }

    // The constructor is private, so a sink exists only through create.
    std::unique_ptr<WavFileSink> sink (new WavFileSink());
    // A raw pointer is kept so the stream's status can still be read once the writer owns it.
    sink->stream = stream.get();

    juce::WavAudioFormat wav;
    // The stream is released only after the writer succeeds, so on failure the unique_ptr still
    // deletes it.
    sink->writer.reset (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    if (sink->writer == nullptr)
    {
        error = "the WAV writer refused " + juce::String (numChannels) + " channels at " + juce::String (bitsPerSample)
                + " bits";
        return nullptr;
    }
    stream.release(); // the writer owns it now

    // At 32 bits no quantiser is made; write takes an empty list to mean floating point.
    if (bitsPerSample != 32)
        for (int ch = 0; ch < numChannels; ++ch)
            sink->quantisers.emplace_back (bitsPerSample, dither, ch);

    // One scratch vector per channel, reused by every write.
    sink->integerSamples.resize ((size_t) numChannels);
    return sink;
}

WavFileSink::~WavFileSink() = default;

bool WavFileSink::write (const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    // After any failure every later write is refused, as it is after finish has reset the writer.
    if (failed || writer == nullptr)
        return false;

    // The writer's channel count sets how many channels of samples are read, so samples needs at
    // least that many.
    const auto numChannels = (int) writer->getNumChannels();

    if (quantisers.empty())
    {
        std::vector<const float*> channels;
        for (int ch = 0; ch < numChannels; ++ch)
            channels.push_back (samples.getReadPointer (ch, start));
        failed = ! writer->writeFromFloatArrays (channels.data(), numChannels, numSamples);
    }
    else
    {
        // The writer takes integers left-justified in 32 bits and keeps the top bits, so the steps
        // the quantiser chose are written exactly.
        const auto shift = 32 - quantisers.front().getBitsPerSample();
        std::vector<const int*> channels;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& destination = integerSamples[(size_t) ch];
            destination.resize ((size_t) numSamples);
            const auto* source = samples.getReadPointer (ch, start);

            for (int i = 0; i < numSamples; ++i)
                destination[(size_t) i] = (int) ((juce::uint32) quantisers[(size_t) ch].quantise (source[i]) << shift);

            channels.push_back (destination.data());
        }
        failed = ! writer->write (channels.data(), numSamples);
    }

    // The stream's status is checked too, since a write error may show only there.
    failed = failed || stream->getStatus().failed();
    return ! failed;
}

juce::Result WavFileSink::finish()
{
    if (writer == nullptr)
        return juce::Result::fail ("the file was already closed");

    // Flushing first lets its errors show in the status read next.
    const auto flushed = writer->flush();
    const auto status = stream->getStatus();
    // Resetting the writer also deletes the stream, so the now dangling pointer is cleared.
    writer.reset();
    stream = nullptr;

    // The stream's own message is preferred when it has one.
    if (failed || ! flushed || status.failed())
        return juce::Result::fail (status.failed() ? status.getErrorMessage()
                                                   : juce::String ("the file could not be written"));
    return juce::Result::ok();
}

// Always 0 at 32 bits, where there are no quantisers.
juce::int64 WavFileSink::getClippedSamples() const
{
    juce::int64 clipped = 0;
    for (const auto& quantiser : quantisers)
        clipped += quantiser.getClippedSamples();
    return clipped;
}
} // namespace vandrel::render
