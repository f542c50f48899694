/*
 * Runs a reference signal path over stereo or mono audio. Parameter values are kept by id.
 * setParameter() pushes a changed value to the band processors, and refreshParameters() pushes
 * every stored value; each value must have been set before prepare() or processing reads it,
 * otherwise parameter() throws. prepare() sizes the buffers, designs the crossover and low-pass
 * convolutions and aligns the delay lines to the layout's latency. process() cuts the host block
 * into prepared-size chunks. Each chunk is encoded to mid/side, split into four bands plus a high
 * rest, and each band is processed and low-passed. The scope history is recorded, the chosen
 * signals are summed, the result is decoded back to left/right, the loudness is matched, and the
 * delayed dry copy can replace the output.
 */
#include "speed/reference/SignalPath.h"

#include "core/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vandrel::reference
{
namespace
{
// Returns a view onto the first numSamples samples of one channel; processing the view writes
// straight into the buffer's memory.
juce::dsp::AudioBlock<float> channelBlock (juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    return juce::dsp::AudioBlock<float> (buffer)
        .getSingleChannelBlock ((size_t) channel)
        .getSubBlock (0, (size_t) numSamples);
}

// The replacing context makes a convolution, delay line or filter write its output over its input.
template <typename Processor>
void processInPlace (Processor& processor, juce::dsp::AudioBlock<float> block)
{
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

namespace Id = ParameterIds;

// The fixed settings of the four bands that no parameter reaches.
constexpr std::array<float, SignalPath::numBands> bandRatios { 4.2f, 4.4f, 4.5f, 4.5f };
constexpr std::array<float, SignalPath::numBands> bandAttackMs { 65.0f, 55.0f, 45.0f, 40.0f };
// The gate threshold of each band with no floor; a floor lowers all of them.
constexpr std::array<float, SignalPath::numBands> bandGateThresholdDb { 65.0f, 67.5f, 70.0f, 72.5f };

// A switch is on for any value from 1 up (the value is truncated); not a number is off.
bool switchOn (float plainValue) { return std::isfinite (plainValue) && (int) plainValue != 0; }

// Turns a plain percent value into the 0..1 range the band setters take, e.g. 50 → 0.5.
float fraction (float percent) { return percent * 0.01f; }

// Every convolution is created with zero latency, and all of them share one message queue for
// loading their responses.
SignalPath::SignalPath()
{
    for (auto& perChannel : splitConvolutions)
        for (auto& convolution : perChannel)
            convolution =
                std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }, convolutionQueue);

    for (auto& perChannel : harmonicLowPasses)
        for (auto& convolution : perChannel)
            convolution =
                std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }, convolutionQueue);

    for (auto* delay : { &unprocessedDelays[0], &unprocessedDelays[1], &restDelays[0], &restDelays[1], &bypassDelay })
        delay->setMaximumDelayInSamples (defaultMaximumDelaySamples);
}

// Throws instead of falling back to a default, so a parameter that was never set shows up at its
// first read.
float SignalPath::parameter (const char* id) const
{
    const auto value = parameters.find (id);
    if (value == parameters.end())
        throw std::invalid_argument (std::string ("no value set for the parameter ") + id);
    return value->second;
}

// Unknown ids are rejected before anything is stored. A known value is stored first, so
// refreshParameters() and processChunk() read the newest value, and is then pushed only to the
// settings that this id affects.
void SignalPath::setParameter (const std::string& id, float plainValue)
{
    if (std::find (Id::all.begin(), Id::all.end(), id) == Id::all.end())
        throw std::invalid_argument ("no parameter " + id);

    parameters[id] = plainValue;

    // Runs over maxChannels rather than numChannels, so a channel that is not in use is already up
    // to date once it takes part.
    auto forEveryBand = [this] (auto&& apply)
    {
        for (int ch = 0; ch < maxChannels; ++ch)
            for (int b = 0; b < numBands; ++b)
                apply (band (ch, b), b);
    };

    // Each band has its own compression, saturation and solo ids, so every band's ids are checked
    // against the incoming id.
    for (int b = 0; b < numBands; ++b)
    {
        // A moved compression control reaches the bands at the start of their next block.
        if (id == Id::comp[(size_t) b])
            for (int ch = 0; ch < maxChannels; ++ch)
                band (ch, b).requestCompressionAmount (fraction (plainValue));
        // Saturation takes effect at once; compression, by contrast, waits for the next block.
        if (id == Id::sat[(size_t) b])
            for (int ch = 0; ch < maxChannels; ++ch)
                band (ch, b).setSaturationPercent (plainValue);
        if (id == Id::solo[(size_t) b])
            soloed[(size_t) b] = switchOn (plainValue);
    }

    // For a mono path, turning sideon on is ignored while turning it off is still stored; e.g.
    // with numChannels 1 and value 1 the condition is false, so channel 1 stays off.
    if (id == Id::release)
        forEveryBand ([plainValue] (BandProcessor& p, int) { p.setReleaseMs (plainValue); });
    else if (id == Id::compmix)
        forEveryBand ([plainValue] (BandProcessor& p, int) { p.setCompressionMix (fraction (plainValue)); });
    else if (id == Id::satmix)
        forEveryBand ([plainValue] (BandProcessor& p, int) { p.setSaturationMix (fraction (plainValue)); });
    else if (id == Id::floor)
        forEveryBand ([plainValue] (BandProcessor& p, int b)
                      { p.setGateFloorDb (plainValue, bandGateThresholdDb[(size_t) b]); });
    else if (id == Id::bypass)
        bypassed = switchOn (plainValue);
    else if (id == Id::midon)
        channelEnabled[0] = numChannels <= 1 || switchOn (plainValue); // a mono signal is all mid
    else if (id == Id::sideon && (numChannels > 1 || ! switchOn (plainValue)))
        channelEnabled[1] = switchOn (plainValue);
}

// Reads every parameter through parameter(), so this throws if any of them is unset.
void SignalPath::refreshParameters()
{
    for (int b = 0; b < numBands; ++b)
        soloed[(size_t) b] = switchOn (parameter (Id::solo[(size_t) b]));

    bypassed = switchOn (parameter (Id::bypass));
    channelEnabled[0] = numChannels <= 1 || switchOn (parameter (Id::midon));
    // Unlike setParameter(), this also forces the side channel off whenever the path is mono.
    channelEnabled[1] = numChannels > 1 && switchOn (parameter (Id::sideon));

    // Order matters within a band: the amount and the ratio rescale the running state one after the
    // other, and the compression mix takes back part of the attack's lookahead.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const auto i = (size_t) b;
            auto& processor = band (ch, b);
            processor.setCompressionAmount (fraction (parameter (Id::comp[i])));
            processor.setRatio (bandRatios[i]);
            processor.setAttackMs (bandAttackMs[i]);
            processor.setSaturationPercent (parameter (Id::sat[i]));
            processor.setReleaseMs (parameter (Id::release));
            processor.setCompressionMix (fraction (parameter (Id::compmix)));
            processor.setGateFloorDb (parameter (Id::floor), bandGateThresholdDb[i]);
            processor.setSaturationMix (fraction (parameter (Id::satmix)));
            // Runs last, after prepare() has prepared the band with the current rate and block
            // size.
            processor.updateOversampling();
        }
    }
}

// Returns true when it rebuilt everything and false when the sample rate, piece size and channel
// count are unchanged. Example piece sizes: at 44.1 kHz log2 (0.919) rounds to 0, giving 512; at
// 96 kHz it gives 1024; at 176.4 kHz log2 (3.675) rounds to 2, giving 2048.
bool SignalPath::prepare (double sampleRate, int blockSize, int channels)
{
    // Everything runs in pieces of at most 512 samples at 48 kHz (and as long in time at other
    // rates, rounded to a power of two), whatever the host's block size.
    const auto pieceSize = (int) (512.0 * std::pow (2.0, std::round (std::log2 (sampleRate / 48000.0))));
    // A host block of 4096 at 48 kHz is processed as 512-sample pieces. A host block of 128 stays
    // at 128.
    blockSize = std::min (std::max (blockSize, 1), std::max (pieceSize, 1));
    channels = juce::jlimit (0, maxChannels, channels);

    // Once set, the flag is cleared only at the end of a full rebuild.
    if (sampleRate != preparedSampleRate || channels != numChannels || blockSize != preparedBlockSize)
        needsPrepare = true;

    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    numChannels = channels;

    if (channels <= 1)
        channelEnabled[1] = false;

    // An unchanged call keeps all running state (filters, envelopes, delays) as it is.
    if (prepared && ! needsPrepare)
        return false;

    // Has at least one channel, so a zero-channel preparation still has a valid buffer. The final
    // argument keeps the existing allocation when it is large enough.
    dryBuffer.setSize (std::max (channels, 1), blockSize, false, false, true);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto& buffers : bandBuffers)
            buffers[(size_t) ch].setSize (1, blockSize, false, false, true);

        for (auto& convolutions : splitConvolutions)
            convolutions[(size_t) ch]->prepare (monoSpec);

        for (int b = 0; b < numBands; ++b)
        {
            harmonicLowPasses[(size_t) ch][(size_t) b]->prepare (monoSpec);
            band (ch, b).prepare (blockSize, sampleRate);
        }
    }

    // Runs after the band processors have been prepared, so the settings and oversampling are
    // derived for the new rate.
    refreshParameters();

    designFilters();

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        // The convolutions are prepared again now that designFilters() has handed them their new
        // responses.
        for (auto& convolutions : splitConvolutions)
            convolutions[(size_t) ch]->prepare (monoSpec);
        for (auto& convolution : harmonicLowPasses[(size_t) ch])
            convolution->prepare (monoSpec);

        prepareDelay (unprocessedDelays[(size_t) ch], 1);
        prepareDelay (restDelays[(size_t) ch], 1);
    }

    prepareDelay (bypassDelay, channels);

    // The number of samples per scope column is rounded up: at 48 kHz, 48000 × 0.000111111112 ≈
    // 5.33 gives 6, and at 44.1 kHz it gives 5.
    scopeSamplesPerColumn = (int) std::ceil ((float) sampleRate * 0.000111111112f);
    scopeSamplesPerColumn = std::max (scopeSamplesPerColumn, 1);

    autoGain.prepare (std::max (channels, 1), blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);

    // Must be set before updateLatency(), which returns early on an unprepared path.
    prepared = true;
    updateLatency();
    needsPrepare = false;
    return true;
}

// Clears the line's contents before preparing it with the prepared rate and block size, with at
// least one channel.
void SignalPath::prepareDelay (Delay& delay, int channels)
{
    delay.reset();
    delay.prepare ({ preparedSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) std::max (channels, 1) });
}

void SignalPath::designFilters()
{
    // The crossover and harmonic frequencies, extra delays and latencies all come from the layout
    // chosen for this rate.
    splitLayout = BandSplitLayout::forSampleRate (preparedSampleRate);
    const auto sampleRate = preparedSampleRate;
    constexpr auto c73 = BandSplitLayout::crossover73;
    constexpr auto c117 = BandSplitLayout::crossover117;
    constexpr auto c191 = BandSplitLayout::crossover191;
    constexpr auto c318 = BandSplitLayout::crossover318;

    // Both channels get the same designs; each convolution takes its own copy of the response.
    for (size_t ch = 0; ch < (size_t) maxChannels; ++ch)
    {
        auto& lowPass = crossoverLowPass[ch];
        auto& highPass = crossoverHighPass[ch];

        for (size_t f = 0; f < (size_t) numBands; ++f)
            designCrossoverPair (lowPass[f], highPass[f], splitLayout.crossoverFrequencies[f]);

        // Each band gets its own low-pass at the layout's harmonic frequency for that band.
        for (size_t b = 0; b < (size_t) numBands; ++b)
            designHarmonicLowPass (*harmonicLowPasses[ch][b],
                                   harmonicKernels[ch][b],
                                   splitLayout.harmonicFrequencies[b],
                                   sampleRate);

        // Band A below 73 Hz, B 73..117, C 117..191, D 191..318: the 318 Hz low-pass, then the 117 Hz
        // split, then the 73 or 191 Hz split.
        const juce::AudioBuffer<float>* kernels[numBands][3] = {
            { &lowPass[c318], &lowPass[c117], &lowPass[c73] },
            { &lowPass[c318], &lowPass[c117], &highPass[c73] },
            { &lowPass[c318], &highPass[c117], &lowPass[c191] },
            { &lowPass[c318], &highPass[c117], &highPass[c191] },
        };

        // Band b is loaded into convolution b + 1; slot 0 is kept for the high rest.
        for (size_t b = 0; b < (size_t) numBands; ++b)
            buildBandImpulseResponse (*splitConvolutions[b + 1][ch],
                                      bandKernels[ch][b],
                                      *kernels[b][0],
                                      *kernels[b][1],
                                      *kernels[b][2],
                                      splitLayout.extraDelays[b],
                                      sampleRate);

        // The high rest is everything above 318 Hz, taken through the 318 Hz high-pass alone.
        loadKernel (*splitConvolutions[0][ch], highPass[c318], sampleRate);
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
    for (auto* delay : { &unprocessedDelays[0], &unprocessedDelays[1], &restDelays[0], &restDelays[1], &bypassDelay })
        delay->setMaximumDelayInSamples (maximumDelaySamples);
}

void SignalPath::updateLatency()
{
    if (! prepared)
        return;

    totalLatency = splitLayout.totalLatency;
    totalLatencyWhole = std::trunc (totalLatency);

    // Growing the lines requires a fresh prepare, which also clears their contents.
    if (totalLatency > (float) maximumDelaySamples)
    {
        resizeDelayLinesFor (totalLatency);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            prepareDelay (unprocessedDelays[(size_t) ch], 1);
            prepareDelay (restDelays[(size_t) ch], 1);
        }
        prepareDelay (bypassDelay, numChannels);
    }

    // The dry and unprocessed paths are delayed by the whole-sample part of the latency, e.g.
    // 123.7 → 123, clamped to the line's maximum.
    const auto whole = (int) totalLatency >= 0 ? totalLatencyWhole : 0.0f;
    const auto delay = std::min (whole, (float) maximumDelaySamples);
    unprocessedDelays[0].setDelay (delay);
    unprocessedDelays[1].setDelay (delay);
    bypassDelay.setDelay (delay);

    // The rest delay is clamped to 0..maximum and is not truncated to whole samples.
    const auto rest = std::max (0.0f, splitLayout.restDelay);
    restDelays[0].setDelay (std::min (rest, (float) maximumDelaySamples));
    restDelays[1].setDelay (std::min (rest, (float) maximumDelaySamples));
}

// Handles a new channel count without a full prepare: the filters and band processors are
// untouched, while the dry buffer, the unprocessed and bypass delays and the loudness matching
// restart for the new count.
void SignalPath::followChannelCount (int channels)
{
    channels = juce::jlimit (0, maxChannels, channels);
    if (channels == numChannels)
        return;

    numChannels = channels;
    dryBuffer.setSize (std::max (channels, 1), preparedBlockSize, false, false, true);

    const juce::dsp::ProcessSpec monoSpec { preparedSampleRate, (juce::uint32) preparedBlockSize, 1 };
    for (auto& delay : unprocessedDelays)
    {
        delay.reset();
        delay.prepare (monoSpec);
    }
    bypassDelay.reset();
    bypassDelay.prepare (
        { preparedSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) std::max (channels, 1) });

    autoGain.prepare (std::max (channels, 1), preparedBlockSize, preparedSampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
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

// Does nothing for an empty block or when no channels are active. Channels above numChannels or
// maxChannels pass through unchanged.
void SignalPath::process (juce::AudioBuffer<float>& buffer)
{
    const auto channels = std::min ({ numChannels, buffer.getNumChannels(), maxChannels });
    const auto totalSamples = buffer.getNumSamples();

    if (totalSamples <= 0 || channels <= 0)
        return;

    // A buffer flagged as cleared holds zeros, so there is nothing to scan.
    if (! buffer.hasBeenCleared())
        replaceNonFiniteSamples (buffer, channels, totalSamples);

    // A 1200-sample block at a piece size of 512 runs as 512, 512 and 176 samples.
    for (int start = 0; start < totalSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, totalSamples - start);
        // The chunk refers to the caller's memory at the given offset, so processing it writes
        // into the host buffer directly.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, length);
        processChunk (chunk, channels);
    }
}

void SignalPath::processChunk (juce::AudioBuffer<float>& buffer, int channels)
{
    const auto n = buffer.getNumSamples();

    const auto soloing = std::find (soloed.begin(), soloed.end(), true) != soloed.end();

    // Keeps the untouched input of the chunk for the bypass path; the final argument avoids
    // reallocating.
    dryBuffer.setSize (channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    // The input loudness is held back by the path latency counted in chunks, e.g. 1024 samples of
    // latency over 512-sample chunks gives 2 blocks.
    autoGain.setLoudnessDelayBlocks (totalLatency / (float) n);
    autoGain.measureInputLoudness (buffer);

    // Halving both sums lets the plain sum and difference at the end restore left and right: L =
    // 1, R = 0 gives mid 0.5 and side 0.5, which decode to 1 and 0.
    if (channels >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (left[i] - right[i]) * 0.5f;
            left[i] = mid;
            right[i] = side;
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;

        // A disabled channel is only delayed, to stay aligned with the processed one. While any
        // band is soloed it is muted.
        if (! channelEnabled[c])
        {
            processInPlace (unprocessedDelays[c], channelBlock (buffer, ch, n));
            if (soloing && ! buffer.hasBeenCleared())
                buffer.clear (ch, 0, n);
            continue;
        }

        // Each split signal, the high rest included, starts from its own copy of this channel's
        // mid or side signal.
        for (auto& buffers : bandBuffers)
        {
            buffers[c].setSize (1, n, false, false, true);
            buffers[c].copyFrom (0, 0, buffer, ch, 0, n);
        }

        for (int b = 0; b < numBands; ++b)
            processInPlace (*splitConvolutions[(size_t) b + 1][c], channelBlock (bandBuffers[(size_t) b][c], 0, n));
        processInPlace (*splitConvolutions[0][c], channelBlock (bandBuffers[highRestIndex][c], 0, n));

        // Only the four bands are processed; the high rest passes through unchanged apart from its
        // delay.
        for (int b = 0; b < numBands; ++b)
            bandProcessors[c][(size_t) b].process (bandBuffers[(size_t) b][c], n);

        for (int b = 0; b < numBands; ++b)
            processInPlace (*harmonicLowPasses[c][(size_t) b], channelBlock (bandBuffers[(size_t) b][c], 0, n));

        // Delays the high rest by the layout's rest delay so it stays aligned with the processed
        // bands.
        processInPlace (restDelays[c], channelBlock (bandBuffers[highRestIndex][c], 0, n));
    }

    // Reads the band buffers after band processing and low-passing, before they are summed.
    recordHistory (n, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;
        if (! channelEnabled[c])
            continue;

        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, n);

        for (int b = 0; b < numSplitSignals; ++b)
        {
            const auto isBand = b < numBands;
            // While soloing, only the soloed bands are summed; the high rest is left out.
            if (soloing && (! isBand || ! soloed[(size_t) b]))
                continue;
            buffer.addFrom (ch, 0, bandBuffers[(size_t) b][c], 0, 0, n);
        }
    }

    if (channels > 1)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mid = left[i];
            const auto side = right[i];
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    // The gain is applied before the output is measured, so the measurement sees the matched
    // result.
    autoGain.applyGain (buffer);
    autoGain.measureOutputLoudness (buffer);

    // With both mixes at nothing the path changes nothing, and the loudness match returns to 0 dB.
    if (parameter (ParameterIds::compmix) < 0.01f && parameter (ParameterIds::satmix) < 0.01f)
        autoGain.resetGain();
    else if (! soloing && autoGain.isPrepared())
        autoGain.updateGainFromLoudness (n);

    bypassDelay.setDelay (juce::jlimit (0.0f, (float) maximumDelaySamples, totalLatencyWhole));
    // The dry copy is always delayed, even when bypass is off, so switching bypass never meets a
    // stale line.
    processInPlace (bypassDelay, juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, (size_t) n));

    // Processing still runs while bypassed, so filters and envelopes continue and switching back
    // does not jump.
    if (bypassed)
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
}

// Keeps a per-column minimum and maximum of every band for the scope. Example: with 6 samples per
// column, 4 already counted and a 10-sample chunk, the spans are 2 (closing the column), 6 and 2.
void SignalPath::recordHistory (int numSamples, int channels)
{
    int writeIndex = scopeWriteIndex;
    int start = 0;

    while (start < numSamples)
    {
        // The samples that still belong to the current column.
        const auto inColumn = std::min (numSamples - start, std::max (scopeSamplesPerColumn - scopeSampleCount, 1));

        for (int ch = 0; ch < channels; ++ch)
        {
            if (! channelEnabled[(size_t) ch])
                continue;

            for (int b = 0; b < numBands; ++b)
            {
                const auto* samples = bandBuffers[(size_t) b][(size_t) ch].getReadPointer (0, start);
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples, inColumn);

                auto& maxSlot = scopeMax[(size_t) ch][(size_t) b][(size_t) writeIndex];
                auto& minSlot = scopeMin[(size_t) ch][(size_t) b][(size_t) writeIndex];
                maxSlot = std::max (maxSlot, range.getEnd());
                minSlot = std::min (minSlot, range.getStart());
            }
        }

        start += inColumn;
        scopeSampleCount += inColumn;

        if (scopeSampleCount >= scopeSamplesPerColumn)
        {
            // Carries any excess into the next column. The floor of 1 in the span above guarantees
            // progress even when the count already reaches a full column.
            scopeSampleCount = std::max (0, scopeSampleCount - scopeSamplesPerColumn);
            writeIndex = (writeIndex + 1) % numScopeColumns;

            for (int ch = 0; ch < channels; ++ch)
            {
                for (int b = 0; b < numBands; ++b)
                {
                    // A new column starts at max −0.5 and min 0.5, so a column whose samples all
                    // lie within ±0.5 keeps those starting values.
                    scopeMax[(size_t) ch][(size_t) b][(size_t) writeIndex] = -0.5f;
                    scopeMin[(size_t) ch][(size_t) b][(size_t) writeIndex] = 0.5f;
                }
            }

            // The shared index moves only when a column closes, so a partly filled column is
            // extended by the next chunk.
            scopeWriteIndex = writeIndex;
        }
    }
}
} // namespace vandrel::reference
