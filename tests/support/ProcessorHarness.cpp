/*
 * Helpers for driving VandrelAudioProcessor as a host would and for measuring what comes out. A
 * processor is built with a matching input and output layout and prepared. Parameters are set
 * through their normalized host range, and signals are pushed through in fixed-size blocks. The
 * generators and measures (single-bin sine level, RMS, bit equality, finiteness) then judge the
 * result.
 */
#include "support/ProcessorHarness.h"

#include <cmath>
#include <cstring>
#include <random>

namespace vandrel::test
{
std::unique_ptr<VandrelAudioProcessor> makePreparedProcessor (int channels, double sampleRate, int blockSize)
{
    auto processor = std::make_unique<VandrelAudioProcessor>();
    // Any channel count other than 1 gets a stereo layout.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void setParameter (VandrelAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
    jassert (parameter != nullptr);
    // convertTo0to1 maps the plain value into the parameter's normalized range, and
    // setValueNotifyingHost takes the same route as host automation. An unknown id gives null and
    // trips the assertion in debug builds.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float>
processInBlocks (VandrelAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    // The output starts as a copy of the input and is processed in place, so the input stays
    // unchanged.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, output.getNumSamples() - start);
        // The block wraps the output's own memory at offset start, so processing writes straight
        // into output. The last block is shorter when the length is not a multiple of blockSize:
        // 1000 samples in blocks of 256 end with 232.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }

    return output;
}

juce::AudioBuffer<float> makeSine (int channels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the absolute sample index in double, so no error builds up over
        // long signals. Every channel gets identical samples.
        const auto value =
            amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, value);
    }
    return buffer;
}

juce::AudioBuffer<float> makeNoise (int channels, int numSamples, float amplitude, unsigned int seed)
{
    // A fixed seed repeats the same noise on every run. Channels are filled one after another from
    // one generator, so they differ from each other.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, distribution (random));
    return buffer;
}

double sineLevelDb (
    const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const auto* samples = buffer.getReadPointer (channel);
    for (int i = 0; i < length; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / sampleRate;
        re += samples[start + i] * std::cos (phase);
        im += samples[start + i] * std::sin (phase);
    }
    // Correlating with cosine and sine gives the bin's real and imaginary parts, and
    // 2·|sum|/length is the sine's amplitude. A unit sine over whole periods gives 1, which is 0
    // dB. The 1e-30 floor turns silence into -600 dB instead of minus infinity.
    const auto amplitude = 2.0 * std::sqrt (re * re + im * im) / length;
    return 20.0 * std::log10 (std::max (amplitude, 1e-30));
}

double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;
    const auto* samples = buffer.getReadPointer (channel);
    for (int i = 0; i < length; ++i)
        sum += (double) samples[start + i] * samples[start + i];
    // The mean square goes to dB with 10·log10, so a unit sine reads about -3 dB and silence
    // floors at -300 dB.
    return 10.0 * std::log10 (std::max (sum / length, 1e-30));
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A different shape is never identical, and this check also keeps memcmp within both buffers.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;

    return true;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace vandrel::test
