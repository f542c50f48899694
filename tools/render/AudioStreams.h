#pragma once

#include "OutputFiles.h"
#include "SampleQuantiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <vector>

namespace vandrel::render
{
inline constexpr double minimumSampleRate = 8000.0;
inline constexpr double maximumSampleRate = 192000.0;
inline constexpr juce::int64 maximumInputSamples = std::numeric_limits<int>::max();

// Where the samples to process come from: a decoded file or a buffer in memory.
class SampleSource
{
public:
    virtual ~SampleSource() = default;
    virtual int getNumChannels() const = 0;
    virtual double getSampleRate() const = 0;
    // The samples there are to read.
    virtual juce::int64 getLengthInSamples() const = 0;

    // Reads numSamples from position `start` into the first numSamples of every channel of
    // `destination`. Returns false when the samples cannot be read.
    virtual bool read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start) = 0;
};

// A decoded file, read only as far as it holds audio (`lengthPresent`), whatever its header declares.
class ReaderSource : public SampleSource
{
public:
    ReaderSource (std::unique_ptr<juce::AudioFormatReader> readerToUse, juce::int64 lengthPresent);

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::int64 getLengthInSamples() const override;
    bool read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start) override;

    juce::String getFormatName() const;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

class BufferSource : public SampleSource
{
public:
    BufferSource (const juce::AudioBuffer<float>& samples, double sampleRate);

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::int64 getLengthInSamples() const override;
    bool read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start) override;

private:
    const juce::AudioBuffer<float>& samples;
    double sampleRate;
};

// Opens a WAV, AIFF or FLAC file Vandrel can process (mono or stereo, 8 to 192 kHz, not empty).
// On failure the error is one line naming the file and the problem. A damaged file that holds less
// audio than its header declares (or a FLAC stream that holds more) opens for what it holds, with a
// one-line warning that names the file and both lengths; one that holds nothing decodable is refused.
struct OpenedInput
{
    std::unique_ptr<ReaderSource> source;
    juce::String error;
    juce::String warning;
};

OpenedInput openInputFile (const NamedFile& input);

// Where processed samples go.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    // Appends numSamples of every channel of `samples`, starting at `start`. False on failure.
    virtual bool write (const juce::AudioBuffer<float>& samples, int start, int numSamples) = 0;
};

class BufferSink : public SampleSink
{
public:
    BufferSink (int numChannels, int expectedLength);
    bool write (const juce::AudioBuffer<float>& samples, int start, int numSamples) override;

    // The samples written so far.
    juce::AudioBuffer<float> getSamples() const;

private:
    juce::AudioBuffer<float> buffer;
    int length = 0;
};

// Writes a WAV file: 32-bit floating point as it is, 16 or 24 bit through a SampleQuantiser per channel.
class WavFileSink : public SampleSink
{
public:
    // Null (with the reason in `error`) when the file cannot be created.
    static std::unique_ptr<WavFileSink> create (const juce::File& file,
                                                double sampleRate,
                                                int numChannels,
                                                int bitsPerSample,
                                                bool dither,
                                                juce::String& error);
    ~WavFileSink() override;

    bool write (const juce::AudioBuffer<float>& samples, int start, int numSamples) override;

    // Completes the header and closes the file; fails when anything could not be written.
    juce::Result finish();

    juce::int64 getClippedSamples() const;

private:
    WavFileSink() = default;

    juce::FileOutputStream* stream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<SampleQuantiser> quantisers;
    std::vector<std::vector<int>> integerSamples;
    bool failed = false;
};
} // namespace vandrel::render
