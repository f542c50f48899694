#pragma once

#include "core/VandrelAudioProcessor.h"

#include <memory>

namespace vandrel::test
{
// A processor as a host would set it up: bus layout for the channel count, prepared for a rate and
// block size.
std::unique_ptr<VandrelAudioProcessor> makePreparedProcessor (int channels, double sampleRate, int blockSize);

// Sets a parameter through the host interface, in its plain unit.
void setParameter (VandrelAudioProcessor& processor, const char* id, float plainValue);

// Runs a whole signal through the processor in blocks of blockSize; returns the output.
juce::AudioBuffer<float>
processInBlocks (VandrelAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize);

juce::AudioBuffer<float> makeSine (int channels, int numSamples, double sampleRate, double frequency, float amplitude);
juce::AudioBuffer<float> makeNoise (int channels, int numSamples, float amplitude, unsigned int seed);

// Level in dB of a sine of the given frequency in a stretch of one channel (single-bin DFT).
double sineLevelDb (
    const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double frequency, double sampleRate);

// RMS level in dB of a stretch of one channel.
double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length);

bool allFinite (const juce::AudioBuffer<float>& buffer);

// The same shape and the same bits in every sample.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace vandrel::test
