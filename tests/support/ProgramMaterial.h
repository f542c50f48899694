#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vandrel::test
{
// Low-heavy stereo program material: a kick every half second, a moving sub line, a low-mid stab
// switched on and off, and some uncorrelated noise, so every band and the side channel have work, the
// compressors and gates open and close and the loudness changes. A quiet stretch every eight seconds
// lets the levels fall and the gates close. The same rate, length and seed give the same samples.
juce::AudioBuffer<float> programMaterial (double sampleRate, int numSamples, unsigned int seed = 7);
} // namespace vandrel::test
