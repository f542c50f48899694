#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vandrel::render
{
inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 12.0;

// A short stereo groove at 120 BPM that gives every part of the plug-in work: a kick (band A, its
// pitch sweep through band B), a gliding sub-bass line with harmonics (bands A to C), low-mid chord
// stabs detuned between left and right (bands C and D, in mid and side), a quiet drone whose left and
// right are out of phase (side content in bands A and B), and wide hats and a pad above 318 Hz.
// Always the same samples for the same arguments; peaks at −3 dBFS.
juce::AudioBuffer<float> synthesiseDemo (double sampleRate = demoSampleRate, double seconds = demoSeconds);
} // namespace vandrel::render
