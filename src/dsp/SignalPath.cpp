#include "dsp/SignalPath.h"

#include "dsp/MeterHistoryKernels.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
// The band meter's history: one column per 1/9000 s (six samples at 48 kHz).
constexpr float scopeSecondsPerColumn = 0.000111111112f;

// The path-wide loudness match: time constant, gain range and slew of its gain.
constexpr float loudnessMatchTimeConstantSeconds = 6.0f;
constexpr float loudnessMatchMaxGainDb = 5.0f;
constexpr float loudnessMatchMinGainDb = -5.0f;
constexpr float loudnessMatchSlewDbPerSecond = 0.1f;
} // namespace

SignalPath::SignalPath()
{
    for (size_t lane = 0; lane < bandViews.size(); ++lane)
        bandViews[lane] = std::make_unique<BandProcessor> (bandLanes, (int) lane);
}

int SignalPath::pieceSizeFor (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return basePieceSize;

    const auto octaves = std::round (std::log2 (sampleRate / basePieceRate));
    return std::max (1, (int) std::ldexp ((double) basePieceSize, (int) juce::jlimit (-9.0, 4.0, octaves)));
}

bool SignalPath::prepare (double sampleRate,
                          int hostBlockSize,
                          int channels,
                          const std::function<void()>& refreshParameters)
{
    hostBlockSize = std::max (hostBlockSize, 1);
    channels = juce::jlimit (0, maxChannels, channels);

    if (sampleRate != preparedSampleRate || channels != numChannels.load (std::memory_order_relaxed)
        || hostBlockSize != announcedBlockSize)
        needsPrepare = true;

    preparedSampleRate = sampleRate;
    announcedBlockSize = hostBlockSize;
    // Everything runs in pieces of at most this many samples, so the result does not depend on how
    // long the host's blocks are, as long as they are at least one piece long.
    preparedBlockSize = std::min (hostBlockSize, pieceSizeFor (sampleRate));
    const auto blockSize = preparedBlockSize;
    numChannels.store (channels, std::memory_order_relaxed);

    if (channels <= 1)
        channelEnabled[1].store (0, std::memory_order_relaxed);

    if (prepared && ! needsPrepare)
        return false;

    // Everything that depends on the channel count is sized for two channels first, so that a host
    // switching between mono and stereo without preparing again never makes the audio thread allocate.
    dryBuffer.setSize (maxChannels, blockSize, false, false, true);
    dryBuffer.setSize (std::max (channels, 1), blockSize, false, false, true);

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto& buffers : bandBuffers)
            buffers[(size_t) ch].setSize (1, blockSize, false, false, true);
    }

    bandLanes.prepare (blockSize, sampleRate);

    if (refreshParameters != nullptr)
        refreshParameters();

    designFilters();

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto& filter : harmonicLowPasses[(size_t) ch])
            filter.reset();

        prepareDelay (unprocessedDelays[(size_t) ch], 1);
        prepareDelay (restDelays[(size_t) ch], 1);
    }

    prepareDelay (bypassDelay, channels);

    scopeSamplesPerColumn = (int) std::ceil ((float) sampleRate * scopeSecondsPerColumn);
    scopeSamplesPerColumn = std::max (scopeSamplesPerColumn, 1);

    // Prepared for two channels first, as the delays are.
    prepareLoudnessMatch (maxChannels, blockSize);
    prepareLoudnessMatch (std::max (channels, 1), blockSize);

    prepared = true;
    updateLatency();
    needsPrepare = false;
    return true;
}

void SignalPath::prepareLoudnessMatch (int channels, int blockSize)
{
    autoGain.prepare (channels,
                      blockSize,
                      preparedSampleRate,
                      loudnessMatchTimeConstantSeconds,
                      loudnessMatchMaxGainDb,
                      loudnessMatchMinGainDb,
                      loudnessMatchSlewDbPerSecond);
}

void SignalPath::prepareDelay (SampleDelay& delay, int channels)
{
    // Prepared for two channels first so a later switch to stereo finds its memory in place.
    delay.prepare (maxChannels, maximumDelaySamples, preparedBlockSize);
    delay.prepare (std::max (channels, 1), maximumDelaySamples, preparedBlockSize);
}

void SignalPath::designFilters()
{
    splitLayout = BandSplitLayout::forSampleRate (preparedSampleRate);
    constexpr auto c73 = BandSplitLayout::crossover73;
    constexpr auto c117 = BandSplitLayout::crossover117;
    constexpr auto c191 = BandSplitLayout::crossover191;
    constexpr auto c318 = BandSplitLayout::crossover318;

    // Both channels get the same designs; each convolver keeps its own spectra of the responses.
    for (size_t ch = 0; ch < (size_t) maxChannels; ++ch)
    {
        auto& lowPass = crossoverLowPass[ch];
        auto& highPass = crossoverHighPass[ch];

        for (size_t f = 0; f < (size_t) numBands; ++f)
            designCrossoverPair (lowPass[f], highPass[f], splitLayout.crossoverFrequencies[f]);

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            auto& kernel = harmonicKernels[ch][b];
            designLowPass (kernel, splitLayout.harmonicFrequencies[b]);
            harmonicLowPasses[ch][b].prepare (kernel.getReadPointer (0), kernel.getNumSamples(), preparedBlockSize);
        }

        // Band A below 73 Hz, B 73..117, C 117..191, D 191..318: the 318 Hz low-pass, then the 117 Hz
        // split, then the 73 or 191 Hz split.
        const juce::AudioBuffer<float>* kernels[numBands][3] = {
            { &lowPass[c318], &lowPass[c117], &lowPass[c73] },
            { &lowPass[c318], &lowPass[c117], &highPass[c73] },
            { &lowPass[c318], &highPass[c117], &lowPass[c191] },
            { &lowPass[c318], &highPass[c117], &highPass[c191] },
        };

        for (size_t b = 0; b < (size_t) numBands; ++b)
            convolveBandKernels (bandKernels[ch][b],
                                 *kernels[b][0],
                                 *kernels[b][1],
                                 *kernels[b][2],
                                 splitLayout.extraDelays[b]);

        // Ordered like bandBuffers: the bands, then the high rest.
        std::array<const float*, numSplitSignals> responses {};
        std::array<int, numSplitSignals> lengths {};
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            responses[b] = bandKernels[ch][b].getReadPointer (0);
            lengths[b] = bandKernels[ch][b].getNumSamples();
        }
        responses[highRestIndex] = highPass[c318].getReadPointer (0);
        lengths[highRestIndex] = highPass[c318].getNumSamples();

        splitConvolvers[ch].prepare (responses.data(), lengths.data(), numSplitSignals, preparedBlockSize);
    }
}

void SignalPath::resizeDelayLinesFor (float latencySamples)
{
    // At very high rates the latency outgrows the standard delay memory; give the lines room so the
    // high rest, a disabled channel and the bypass stay aligned with the bands.
    const auto needed = std::max (defaultMaximumDelaySamples, (int) std::ceil (latencySamples) + 1);
    if (needed == maximumDelaySamples)
        return;

    maximumDelaySamples = needed;
}

void SignalPath::updateLatency()
{
    if (! prepared)
        return;

    totalLatency = splitLayout.totalLatency;
    totalLatencyWhole = std::trunc (totalLatency);

    if (totalLatency > (float) maximumDelaySamples)
    {
        resizeDelayLinesFor (totalLatency);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            prepareDelay (unprocessedDelays[(size_t) ch], 1);
            prepareDelay (restDelays[(size_t) ch], 1);
        }
        prepareDelay (bypassDelay, numChannels.load (std::memory_order_relaxed));
    }

    const auto whole = (int) totalLatency >= 0 ? totalLatencyWhole : 0.0f;
    const auto delay = (int) std::min (whole, (float) maximumDelaySamples);
    unprocessedDelays[0].setDelay (delay);
    unprocessedDelays[1].setDelay (delay);
    bypassDelay.setDelay (delay);

    // The centres of all the designs are whole numbers, so this difference of them is one too.
    const auto rest = juce::roundToInt (std::min (std::max (0.0f, splitLayout.restDelay), (float) maximumDelaySamples));
    restDelays[0].setDelay (rest);
    restDelays[1].setDelay (rest);
}

void SignalPath::followChannelCount (int channels)
{
    channels = juce::jlimit (0, maxChannels, channels);
    if (channels == numChannels.load (std::memory_order_relaxed))
        return;

    numChannels.store (channels, std::memory_order_relaxed);
    dryBuffer.setSize (std::max (channels, 1), preparedBlockSize, false, false, true);

    // Within the memory the preparation sized for two channels, so nothing is allocated here.
    for (auto& delay : unprocessedDelays)
        delay.prepare (1, maximumDelaySamples, preparedBlockSize);
    bypassDelay.prepare (std::max (channels, 1), maximumDelaySamples, preparedBlockSize);

    prepareLoudnessMatch (std::max (channels, 1), preparedBlockSize);
}

void SignalPath::replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    // A NaN or infinity would poison every filter and envelope downstream for good; treat it as the
    // silence it most likely stands for.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
    }
}

void SignalPath::process (juce::AudioBuffer<float>& buffer)
{
    if (! prepared)
    {
        // A host that processes before it prepares gets silence: no delay line or filter is sized yet.
        buffer.clear();
        return;
    }

    const auto channels =
        std::min ({ numChannels.load (std::memory_order_relaxed), buffer.getNumChannels(), maxChannels });
    const auto totalSamples = buffer.getNumSamples();

    if (totalSamples <= 0 || channels <= 0)
    {
        // No time passes: only the solo snapshot is refreshed.
        int solo = 0;
        for (auto& flag : soloFlags)
            solo |= flag.load (std::memory_order_relaxed) != 0 ? 1 : 0;
        anySolo.store (solo, std::memory_order_relaxed);
        return;
    }

    if (! buffer.hasBeenCleared())
        replaceNonFiniteSamples (buffer, channels, totalSamples);

    for (int start = 0; start < totalSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, totalSamples - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, length);
        processChunk (chunk, channels);
    }
}

void SignalPath::processChunk (juce::AudioBuffer<float>& buffer, int channels)
{
    const auto n = buffer.getNumSamples();
    const auto switches = readSwitches (channels);

    keepDrySignal (buffer, channels);
    measureInputLoudness (buffer);
    convertToMidSide (buffer, channels);
    splitAndProcessBands (buffer, channels, switches);
    finishSplitSignals (n, channels, switches);
    recordHistory (n, channels, switches.enabled);
    sumSplitSignals (buffer, channels, switches);
    convertFromMidSide (buffer, channels);
    matchLoudness (buffer, switches);
    bypassIfSwitchedOff (buffer, channels, switches);
}

SignalPath::Switches SignalPath::readSwitches (int channels) noexcept
{
    // Bypass, solo and the channel switches are read once, so a change arriving in the middle of the
    // block does not split its effect.
    Switches switches;
    switches.bypassed = forceBypass || processingEnabled.load (std::memory_order_relaxed) == 0;

    for (int b = 0; b < numBands; ++b)
    {
        switches.solo[(size_t) b] = soloFlags[(size_t) b].load (std::memory_order_relaxed);
        switches.soloing |= switches.solo[(size_t) b] != 0 ? 1 : 0;
    }
    anySolo.store (switches.soloing, std::memory_order_relaxed);

    for (int ch = 0; ch < channels; ++ch)
        switches.enabled[(size_t) ch] = channelEnabled[(size_t) ch].load (std::memory_order_relaxed);

    return switches;
}

void SignalPath::keepDrySignal (const juce::AudioBuffer<float>& buffer, int channels)
{
    dryBuffer.setSize (channels, buffer.getNumSamples(), false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, buffer.getNumSamples());
}

void SignalPath::measureInputLoudness (const juce::AudioBuffer<float>& buffer)
{
    // The input loudness is read as long ago as the output lags behind the input, counted in
    // pieces of this length.
    autoGain.setLoudnessDelayBlocks (totalLatency / (float) buffer.getNumSamples());
    autoGain.measureInputLoudness (buffer);
}

void SignalPath::convertToMidSide (juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    if (channels < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f;
        left[i] = mid;
        right[i] = side;
    }
}

void SignalPath::convertFromMidSide (juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    if (channels < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto mid = left[i];
        const auto side = right[i];
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void SignalPath::splitAndProcessBands (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches)
{
    const auto n = buffer.getNumSamples();

    // The bands of all enabled channels run together, side by side; the enabled channels' lanes are
    // one run of lanes (mid 0..3, side 4..7).
    std::array<float*, BandLanes::maxBands> lanesSamples {};
    int firstLane = -1, numLanes = 0;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;

        if (switches.enabled[c] == 0)
        {
            // A channel switched off passes unprocessed, in time with the others (or not at all
            // while a band is soloed).
            auto* samples = buffer.getWritePointer (ch);
            unprocessedDelays[c].process (&samples, 1, n);
            if (switches.soloing != 0 && ! buffer.hasBeenCleared())
                buffer.clear (ch, 0, n);
            continue;
        }

        std::array<float*, numSplitSignals> splitOutputs {};
        for (size_t s = 0; s < (size_t) numSplitSignals; ++s)
        {
            bandBuffers[s][c].setSize (1, n, false, false, true);
            splitOutputs[s] = bandBuffers[s][c].getWritePointer (0);
        }

        splitConvolvers[c].process (buffer.getReadPointer (ch), splitOutputs.data(), n);

        if (firstLane < 0)
            firstLane = ch * numBands;

        for (int b = 0; b < numBands; ++b)
            lanesSamples[(size_t) numLanes++] = bandBuffers[(size_t) b][c].getWritePointer (0);
    }

    if (numLanes > 0)
        bandLanes.process (lanesSamples.data(), firstLane, numLanes, n);
}

void SignalPath::finishSplitSignals (int numSamples, int channels, const Switches& switches)
{
    // The bands lose the harmonics the saturation put above them; the high rest waits for the bands.
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;

        if (switches.enabled[c] == 0)
            continue;

        for (int b = 0; b < numBands; ++b)
            harmonicLowPasses[c][(size_t) b].process (bandBuffers[(size_t) b][c].getWritePointer (0), numSamples);

        auto* rest = bandBuffers[highRestIndex][c].getWritePointer (0);
        restDelays[c].process (&rest, 1, numSamples);
    }
}

void SignalPath::sumSplitSignals (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches)
{
    const auto n = buffer.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;
        if (switches.enabled[c] == 0)
            continue;

        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, n);

        // While any band is soloed only the soloed bands sound, without the high rest.
        for (int b = 0; b < numSplitSignals; ++b)
        {
            const auto isBand = b < numBands;
            if (switches.soloing != 0 && (! isBand || switches.solo[(size_t) b] == 0))
                continue;
            buffer.addFrom (ch, 0, bandBuffers[(size_t) b][c], 0, 0, n);
        }
    }
}

void SignalPath::matchLoudness (juce::AudioBuffer<float>& buffer, const Switches& switches)
{
    autoGain.applyGain (buffer);
    autoGain.measureOutputLoudness (buffer);

    // A soloed band is meant to sound as loud as it is in the mix, so the gain holds still.
    if (loudnessMatchAtRest)
        autoGain.resetGain();
    else if (switches.soloing == 0 && autoGain.isPrepared())
        autoGain.updateGainFromLoudness (buffer.getNumSamples());
}

void SignalPath::bypassIfSwitchedOff (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches)
{
    // The dry signal runs through the latency whether bypassed or not, so switching is seamless.
    const auto n = buffer.getNumSamples();
    bypassDelay.setDelay ((int) juce::jlimit (0.0f, (float) maximumDelaySamples, totalLatencyWhole));
    bypassDelay.process (dryBuffer.getArrayOfWritePointers(), channels, n);

    if (switches.bypassed)
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
}

void SignalPath::recordHistory (int numSamples, int channels, const std::array<int, maxChannels>& enabled)
{
    // Columns are only a handful of samples (six at 48 kHz). The block is first cut into column
    // pieces, opening (clearing) each new column; then every band signal is searched piece by
    // piece, its running extremes in registers. A round never reaches a column twice, so clearing
    // first and filling afterwards leaves what filling column by column would.
    constexpr int maxPiecesPerRound = numScopeColumns / 2;
    std::array<int, maxPiecesPerRound + 1> pieceStarts {};
    std::array<int, maxPiecesPerRound> pieceColumns {};
    std::array<float, maxPiecesPerRound> pieceLowest, pieceHighest; // filled before every use

    int writeIndex = scopeWriteIndex.load (std::memory_order_relaxed);
    int start = 0;

    while (start < numSamples)
    {
        int numPieces = 0;
        int position = start;

        while (position < numSamples && numPieces < maxPiecesPerRound)
        {
            // The samples that still belong to the current column.
            const auto inColumn =
                std::min (numSamples - position, std::max (scopeSamplesPerColumn - scopeSampleCount, 1));
            pieceStarts[(size_t) numPieces] = position;
            pieceColumns[(size_t) numPieces] = writeIndex;
            ++numPieces;
            position += inColumn;
            scopeSampleCount += inColumn;

            if (scopeSampleCount >= scopeSamplesPerColumn)
            {
                scopeSampleCount = std::max (0, scopeSampleCount - scopeSamplesPerColumn);
                writeIndex = (writeIndex + 1) % numScopeColumns;

                for (int ch = 0; ch < channels; ++ch)
                {
                    for (int b = 0; b < numBands; ++b)
                    {
                        scopeMax[(size_t) ch][(size_t) b][(size_t) writeIndex].store (-0.5f, std::memory_order_relaxed);
                        scopeMin[(size_t) ch][(size_t) b][(size_t) writeIndex].store (0.5f, std::memory_order_relaxed);
                    }
                }
            }
        }

        pieceStarts[(size_t) numPieces] = position;

        for (int ch = 0; ch < channels; ++ch)
        {
            if (enabled[(size_t) ch] == 0)
                continue;

            for (int b = 0; b < numBands; ++b)
            {
                const auto* samples = bandBuffers[(size_t) b][(size_t) ch].getReadPointer (0);
                auto& maxima = scopeMax[(size_t) ch][(size_t) b];
                auto& minima = scopeMin[(size_t) ch][(size_t) b];

                history::extremesOfPieces (samples,
                                           pieceStarts.data(),
                                           numPieces,
                                           pieceLowest.data(),
                                           pieceHighest.data());

                for (int p = 0; p < numPieces; ++p)
                {
                    const auto lowest = pieceLowest[(size_t) p];
                    const auto highest = pieceHighest[(size_t) p];

                    auto& maxSlot = maxima[(size_t) pieceColumns[(size_t) p]];
                    auto& minSlot = minima[(size_t) pieceColumns[(size_t) p]];
                    if (highest > maxSlot.load (std::memory_order_relaxed))
                        maxSlot.store (highest, std::memory_order_relaxed);
                    if (lowest < minSlot.load (std::memory_order_relaxed))
                        minSlot.store (lowest, std::memory_order_relaxed);
                }
            }
        }

        scopeWriteIndex.store (writeIndex, std::memory_order_relaxed);
        start = position;
    }
}
} // namespace vandrel
