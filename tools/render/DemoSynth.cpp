/*
 * Builds the demo clip by adding six synthesised parts, one after another, into one cleared stereo
 * buffer, then fading both ends and scaling to a −3 dBFS peak. Every part times itself from the
 * same beat length, so the kick hits, bass notes, stabs and hats fall on one grid. The only noise
 * comes from generators seeded with per-channel constants, so the same sample rate and length
 * always give the same samples.
 */
#include "DemoSynth.h"

#include <array>
#include <cmath>

namespace vandrel::render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatSeconds = 0.5; // 120 BPM

double semitonesToRatio (double semitones) { return std::pow (2.0, semitones / 12.0); }

void addKick (juce::AudioBuffer<float>& out, double sampleRate)
{
    const auto length = out.getNumSamples();
    const auto hitLength = (int) (0.45 * sampleRate);

    // A hit starts every 24000 samples at 48 kHz. Each lasts 0.45 s, so it ends before the next
    // hit at 0.5 s. Phase restarts at zero, so every kick is identical.
    for (int hitStart = 0; hitStart < length; hitStart += (int) (beatSeconds * sampleRate))
    {
        double phase = 0.0;
        for (int i = 0; i < hitLength && hitStart + i < length; ++i)
        {
            const auto t = i / sampleRate;
            // The pitch falls from 143 Hz at the hit toward 48 Hz with a 35 ms time constant.
            // Accumulating the phase, rather than computing it from t, keeps the changing
            // frequency free of jumps.
            const auto frequency = 48.0 + 95.0 * std::exp (-t / 0.035);
            phase += twoPi * frequency / sampleRate;
            const auto envelope = std::exp (-t / 0.28) * std::min (1.0, t / 0.002);
            const auto value = (float) (0.75 * envelope * (std::sin (phase) + 0.1 * std::sin (2.0 * phase)));
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.addSample (ch, hitStart + i, value);
        }
    }
}

// Gain that dips under each kick, as a bass line sidechained to it would.
double kickDuck (double t)
{
    const auto sinceKick = std::fmod (t, beatSeconds);
    // Right at a kick the gain is 0.5, and it recovers with a 120 ms time constant: 120 ms later
    // it is 1 − 0.5·e^−1 ≈ 0.82.
    return 1.0 - 0.5 * std::exp (-sinceKick / 0.12);
}

void addSubBass (juce::AudioBuffer<float>& out, double sampleRate)
{
    // Two bars of notes, one per beat, as semitones from E1 (41.2 Hz).
    const std::array<int, 16> notes { 0, 0, 3, 5, 8, 7, 5, 3, 0, 0, 3, 5, 10, 8, 7, 5 };
    // A one-pole glide with a 40 ms time constant: each sample moves the frequency this fraction
    // of the way to the note's target.
    const auto glideCoefficient = 1.0 - std::exp (-1.0 / (0.04 * sampleRate));

    double phase = 0.0, frequency = 41.2;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = (int) (t / beatSeconds);
        // The beat index wraps at 16, so the two-bar line repeats. Beat 4 (t = 2.0 s) is 8
        // semitones up: 41.2·2^(8/12) ≈ 65.4 Hz.
        const auto target = 41.2 * semitonesToRatio (notes[(size_t) beat % notes.size()]);
        frequency += (target - frequency) * glideCoefficient;
        phase += twoPi * frequency / sampleRate;

        const auto inBeat = std::fmod (t, beatSeconds);
        // A 5 ms attack, then a 12 ms release from 0.45 s into the beat, so each note has nearly
        // died before the next beat.
        const auto envelope =
            std::min (1.0, inBeat / 0.005) * (inBeat > 0.45 ? std::exp (-(inBeat - 0.45) / 0.012) : 1.0);
        const auto value = 0.34 * envelope * kickDuck (t)
                           * (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.12 * std::sin (3.0 * phase));

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, i, (float) value);
    }
}

void addStabs (juce::AudioBuffer<float>& out, double sampleRate)
{
    // D minor 7 and B-flat major, on the off-beat after beats 2 and 4 of each bar.
    const std::array<std::array<double, 4>, 2> chords { { { 146.83, 174.61, 220.0, 261.63 },
                                                          { 116.54, 146.83, 174.61, 233.08 } } };
    const auto stabLength = (int) (0.3 * sampleRate);
    // A bar is four beats, 2 s, which is 96000 samples at 48 kHz.
    const auto barSamples = (int) (4 * beatSeconds * sampleRate);
    // The coefficient of a one-pole low-pass near 1200 Hz. It softens the eight-harmonic sum
    // below.
    const auto smoothing = 1.0 - std::exp (-twoPi * 1200.0 / sampleRate);

    for (int bar = 0; bar * barSamples < out.getNumSamples(); ++bar)
    {
        for (const auto offBeat : { 1.5, 3.5 })
        {
            // The off-beats at 1.5 and 3.5 beats fall 0.75 s and 1.75 s into the bar.
            const auto start = bar * barSamples + (int) (offBeat * beatSeconds * sampleRate);
            const auto& chord = chords[(size_t) bar % chords.size()];

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
            {
                // The voices alternate between left and right, a little detuned against each other:
                // the chord spreads wide, into the side signal.
                const auto detune = semitonesToRatio (ch == 0 ? -0.08 : 0.08);
                std::array<double, 4> voiceGains {};
                for (size_t voice = 0; voice < chord.size(); ++voice)
                    voiceGains[voice] = (voice % 2 == (size_t) ch) ? 1.0 : 0.25;

                // The filter state restarts for every stab on every channel.
                double smoothed = 0.0;

                for (int i = 0; i < stabLength && start + i < out.getNumSamples(); ++i)
                {
                    const auto t = i / sampleRate;
                    double value = 0.0;
                    for (size_t voice = 0; voice < chord.size(); ++voice)
                        for (int harmonic = 1; harmonic <= 8; ++harmonic)
                            value +=
                                voiceGains[voice] * std::sin (twoPi * chord[voice] * detune * harmonic * t) / harmonic;

                    smoothed += (value - smoothed) * smoothing;
                    const auto envelope = std::min (1.0, t / 0.003) * std::exp (-t / 0.14);
                    out.addSample (ch, start + i, (float) (0.12 * envelope * smoothed));
                }
            }
        }
    }
}

void addDrone (juce::AudioBuffer<float>& out, double sampleRate)
{
    if (out.getNumChannels() < 2)
        return;

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        // The swell runs from 0 to 1 and back over 6 s: silent at 0, 6 and 12 s, loudest at 3 and
        // 9 s.
        const auto swell = 0.5 - 0.5 * std::cos (twoPi * t / 6.0);
        out.addSample (0, i, (float) (0.07 * swell * (std::sin (twoPi * 55.0 * t) + std::sin (twoPi * 98.0 * t))));
        // Phase offsets of 2.6 and 2.9 rad put the right channel nearly opposite the left (cosines
        // ≈ −0.86 and −0.97), so most of the drone lands in the side signal.
        out.addSample (
            1,
            i,
            (float) (0.07 * swell * (std::sin (twoPi * 55.0 * t + 2.6) + std::sin (twoPi * 98.0 * t + 2.9))));
    }
}

void addHats (juce::AudioBuffer<float>& out, double sampleRate)
{
    // A sixteenth is 6000 samples at 48 kHz. Each hat lasts 60 ms.
    const auto sixteenth = (int) (beatSeconds / 4.0 * sampleRate);
    const auto hatLength = (int) (0.06 * sampleRate);

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        juce::Random random (0x4a75 + ch); // different noise left and right: fully wide
        juce::IIRFilter highPass;
        highPass.setCoefficients (
            juce::IIRCoefficients::makeHighPass (sampleRate, std::min (7000.0, 0.4 * sampleRate)));

        // The buffer starts zeroed, so the gaps between hats are silence. The whole channel is
        // filtered in one pass, so the filter state carries across hits.
        juce::HeapBlock<float> noise ((size_t) out.getNumSamples(), true);
        for (int step = 0; step * sixteenth < out.getNumSamples(); ++step)
        {
            // Step 2 of every four, the off-beat eighth, is accented.
            const auto accent = step % 4 == 2 ? 1.0f : 0.45f;
            for (int i = 0; i < hatLength && step * sixteenth + i < out.getNumSamples(); ++i)
                noise[step * sixteenth + i] =
                    accent * (float) std::exp (-i / (0.018 * sampleRate)) * (random.nextFloat() * 2.0f - 1.0f);
        }

        highPass.processSamples (noise, out.getNumSamples());
        out.addFrom (ch, 0, noise, out.getNumSamples(), 0.22f);
    }
}

void addPad (juce::AudioBuffer<float>& out, double sampleRate)
{
    const std::array<double, 3> chord { 440.0, 523.25, 659.25 };

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const auto detune = semitonesToRatio (ch == 0 ? -0.09 : 0.09);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            // The pan sweeps over a 4 s period, in opposite phase on the two channels, so the pad
            // moves from side to side.
            const auto pan =
                0.5 + 0.5 * std::sin (twoPi * 0.25 * t + (ch == 0 ? 0.0 : juce::MathConstants<double>::pi));
            double value = 0.0;
            for (const auto note : chord)
                value += std::sin (twoPi * note * detune * t) + std::sin (3.0 * twoPi * note * detune * t) / 9.0;
            out.addSample (ch, i, (float) (0.03 * (0.4 + 0.6 * pan) * value));
        }
    }
}
} // namespace

juce::AudioBuffer<float> synthesiseDemo (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> out (2, (int) std::lround (seconds * sampleRate));
    out.clear();

    addKick (out, sampleRate);
    addSubBass (out, sampleRate);
    addStabs (out, sampleRate);
    addDrone (out, sampleRate);
    addHats (out, sampleRate);
    addPad (out, sampleRate);

    // Short fades so the clip starts and ends without a click, then a fixed peak of −3 dBFS.
    const auto fade = std::min (out.getNumSamples() / 2, (int) (0.01 * sampleRate));
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        out.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
        out.applyGainRamp (ch, out.getNumSamples() - fade, fade, 1.0f, 0.0f);
    }

    // A silent buffer is left unscaled, since dividing by a zero peak would fail. Otherwise the
    // gain maps the peak to 10^(−3/20) ≈ 0.708.
    const auto peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);

    return out;
}
} // namespace vandrel::render
