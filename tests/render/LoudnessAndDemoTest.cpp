/*
 * Checks four parts of the render tool's reporting and test material: loudness figures for known
 * reference signals, the built-in demo signal, the run summary text and the progress bar. The
 * measure helper feeds the loudness analyser in fixed chunks. The bandLevelDb helper measures one
 * band of a signal through cascaded filters, which shows that the demo reaches every band in both
 * mid and side. The summary and progress bar tests compare formatted strings, so any change to
 * wording, rounding or padding has to be matched here.
 */
#include "DemoSynth.h"
#include "LoudnessAnalyser.h"
#include "ProgressDisplay.h"
#include "Summary.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace vandrel::render;

// Reads the figures once, after all samples are in. For example, 480000 samples arrive as 159
// chunks of 3001 and a last one of 2841, so the figures must not depend on where the chunks break.
LoudnessFigures measure (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    LoudnessAnalyser analyser (samples.getNumChannels(), sampleRate);
    // In uneven pieces, as the processing loop hands them over.
    for (int start = 0; start < samples.getNumSamples(); start += 3001)
        analyser.addSamples (samples, start, std::min (3001, samples.getNumSamples() - start));
    return analyser.getFigures();
}

// The reference signals of EBU Tech 3341 and 3342.
TEST (LoudnessAnalyser, MeasuresTheEbuReferenceSignals)
{
    // Ten seconds of stereo 1 kHz sine at -23 dBFS, which must read back as -23 LUFS integrated, a
    // true peak of -23 dB and no loudness range.
    const auto sine = vandrel::test::makeSine (2, 48000 * 10, 48000.0, 1000.0, juce::Decibels::decibelsToGain (-23.0f));
    const auto figures = measure (sine, 48000.0);
    EXPECT_NEAR (figures.integratedLufs, -23.0, 0.1);
    EXPECT_NEAR (figures.truePeakDb, -23.0, 0.1);
    EXPECT_NEAR (figures.rangeLu, 0.0, 0.1);

    // 20 s at −20 dBFS, then 20 s at −30 dBFS: a loudness range of 10 LU.
    auto steps = vandrel::test::makeSine (2, 44100 * 40, 44100.0, 1000.0, juce::Decibels::decibelsToGain (-20.0f));
    // From sample 882000 (20 s at 44.1 kHz) the level drops a further 10 dB, to -30 dBFS. The
    // range check allows 1 LU of slack around 10.
    steps.applyGain (44100 * 20, 44100 * 20, juce::Decibels::decibelsToGain (-10.0f));
    EXPECT_NEAR (measure (steps, 44100.0).rangeLu, 10.0, 1.0);

    // A cleared mono buffer has no energy at all, so integrated loudness and true peak must come
    // out non-finite, and formatLevel must print that as "-inf".
    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();
    const auto silent = measure (silence, 44100.0);
    EXPECT_FALSE (std::isfinite (silent.integratedLufs));
    EXPECT_FALSE (std::isfinite (silent.truePeakDb));
    EXPECT_EQ (formatLevel (silent.integratedLufs, "LUFS"), "-inf LUFS");
}

// RMS in dB of a band of one signal, through a steep band-pass (two biquads in a row).
double bandLevelDb (const float* signal, int numSamples, double sampleRate, double lowHz, double highHz)
{
    // Filters a copy, so the caller's signal is left as it is.
    std::vector<float> filtered (signal, signal + numSamples);
    // Each pass builds new filters, so both stages start from zero state. Running the high-pass
    // and low-pass pair twice steepens the cut outside lowHz to highHz.
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::IIRFilter highPass, lowPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, lowHz));
        lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, highHz));
        highPass.processSamples (filtered.data(), numSamples);
        lowPass.processSamples (filtered.data(), numSamples);
    }

    double sum = 0.0;
    for (const auto sample : filtered)
        sum += (double) sample * sample;
    // The mean square is floored at 1e-30, so a silent band reads -300 dB instead of taking the
    // log of zero.
    return 10.0 * std::log10 (std::max (sum / numSamples, 1e-30));
}

TEST (DemoSynth, IsTwelveReproducibleStereoSecondsWithWorkForEveryBandInMidAndSide)
{
    const auto demo = synthesiseDemo();
    ASSERT_EQ (demo.getNumChannels(), 2);
    // Twelve seconds at 48 kHz is 576000 samples per channel.
    EXPECT_EQ (demo.getNumSamples(), 12 * 48000);
    // The peak across both channels must be exactly -3 dBFS, a gain of about 0.708.
    EXPECT_FLOAT_EQ (demo.getMagnitude (0, demo.getNumSamples()), juce::Decibels::decibelsToGain (-3.0f));
    EXPECT_TRUE (vandrel::test::allFinite (demo));
    EXPECT_EQ (demo.getSample (0, 0), 0.0f);

    // A second synthesis is compared byte for byte with memcmp: the demo must come out identical
    // every time, not just close.
    const auto again = synthesiseDemo();
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (demo.getReadPointer (ch),
                                again.getReadPointer (ch),
                                sizeof (float) * (size_t) demo.getNumSamples()),
                   0);

    const auto n = demo.getNumSamples();
    std::vector<float> mid ((size_t) n), side ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Mid and side are half the sum and half the difference of left and right, so content that
        // is equal on both channels shows up only in mid.
        mid[(size_t) i] = 0.5f * (demo.getSample (0, i) + demo.getSample (1, i));
        side[(size_t) i] = 0.5f * (demo.getSample (0, i) - demo.getSample (1, i));
    }

    struct Band
    {
        const char* name;
        double lowHz, highHz, smallestMidDb, smallestSideDb;
    };
    // Band edges a little inside the plug-in's (73, 117, 191, 318 Hz), so each reading is that band's.
    for (const auto& band : { Band { "A", 30.0, 65.0, -24.0, -44.0 },
                              Band { "B", 80.0, 110.0, -31.0, -46.0 },
                              Band { "C", 125.0, 180.0, -35.0, -49.0 },
                              Band { "D", 200.0, 300.0, -43.0, -51.0 },
                              Band { "high rest", 400.0, 16000.0, -43.0, -43.0 } })
    {
        SCOPED_TRACE (band.name);
        const auto midDb = bandLevelDb (mid.data(), n, 48000.0, band.lowHz, band.highHz);
        const auto sideDb = bandLevelDb (side.data(), n, 48000.0, band.lowHz, band.highHz);
        // Each threshold is a lower bound in dB, so a band passes only if its mid and side levels
        // both exceed their bounds.
        EXPECT_GT (midDb, band.smallestMidDb);
        EXPECT_GT (sideDb, band.smallestSideDb);
    }
}

TEST (Summary, ShowsEveryFigureOfTheRun)
{
    FileReport report;
    report.inputName = "in.wav";
    report.outputName = "out.wav";
    report.numChannels = 2;
    report.sampleRate = 48000.0;
    report.lengthInSamples = 480000;
    report.blockSize = 512;
    report.bitsPerSample = 24;
    report.latencySamples = 1285;
    report.input = { -14.04, 5.26, -1.02, { -1.02, -1.5 } };
    report.output = { -14.46, 4.0, -0.5, { -0.5, -0.7 } };
    report.renderSeconds = 0.5;
    report.clippedSamples = 3;

    // 480000 samples at 48 kHz make 10.00 s. 1285 samples is 26.8 ms, and 10 s rendered in 0.5 s
    // is 20.0x realtime.
    const auto text = formatSummary ({ report }, "compA 60%", 0.6, 1);
    for (const auto* part : { "in.wav -> out.wav",
                              "10.00 s, stereo, 48000 Hz -> 24-bit WAV, block 512",
                              "latency 1285 samples (26.8 ms), compensated",
                              "-14.0 LUFS",
                              "5.3 LU",
                              "-1.0 dBTP",
                              "-14.5 LUFS",
                              "3 samples clipped",
                              "rendered in 0.50 s: 20.0x realtime",
                              "settings: compA 60%" })
        EXPECT_TRUE (text.contains (part)) << part << "\n" << text;
    // A single file gets no batch line.
    EXPECT_FALSE (text.contains ("files,"));

    // An empty settings text is shown as "defaults". Two 10 s files in 0.8 s give the 25.0x in the
    // batch line.
    const auto batch = formatSummary ({ report, report }, "", 0.8, 2);
    EXPECT_TRUE (batch.contains ("settings: defaults"));
    EXPECT_TRUE (batch.contains ("2 files, 20.0 s of audio in 0.80 s with 2 jobs: 25.0x realtime")) << batch;
}

TEST (ProgressDisplay, BarShowsTheFractionDone)
{
    EXPECT_EQ (ProgressDisplay::barText (0.0, 4), "[----]   0%");
    EXPECT_EQ (ProgressDisplay::barText (0.5, 4), "[##--]  50%");
    // Fractions above 1 are clamped to a full bar and 100%.
    EXPECT_EQ (ProgressDisplay::barText (1.2, 4), "[####] 100%");
}
} // namespace
