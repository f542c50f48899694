/*
 * Runs a group of bands through compressor, gate, saturation and auto-gain stages in lockstep, one
 * band per lane of the eight-lane rows that the kernels of dsp/BandLaneKernels.h work on. prepare
 * sets the rate-dependent coefficients, resets every lane and sizes the row buffers to the block
 * size; updateOversampling reads the sample rate prepare stored, picks the oversampling factor and
 * rebuilds the filters when that factor changes. A call to process takes a contiguous run of
 * bands: their signals are interleaved into bandRows, pass the compressor stage, the saturation
 * stage when enabled and the band's own gain, then are written back in place, and the reductions
 * are published through relaxed atomics. Lanes outside the run keep their state through the
 * keepState flags, the delays' firstLane and numLanes, and KeptColumns around the half-band filter
 * states.
 */
#include "dsp/BandLanes.h"

#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr int width = lanes::laneCount;
// ln(10) / 20: e^(dB × this) is the linear gain of a value in dB, one exp instead of a pow.
constexpr float decibelsToNepers = 0.115129255f;

// Starting value of the compressor's peak and the saturation envelope after resetState.
constexpr float levelFloorDb = -200.0f;
// Starting value of the saturation's held and drive levels after resetState.
constexpr float satStartLevelDb = -25.0f;
// Copied into every lane's envelopeFloorDb, which resetState also uses as the start of the
// over-threshold and slow levels.
constexpr float envelopeFloorDb = -75.0f;
constexpr float fastReleaseAboveDb = 10.0f;
constexpr float peakDecayDb = 0.01f;
// The compressor's knee, the same for every band.
constexpr float kneeWidthDb = 4.0f;

// Rings of used lanes hold this many samples plus one; lookahead is clamped to it, one second at
// 44.1 kHz.
constexpr int maxDetectorDelaySamples = 44100;
// Caps the dry delay's ring (513 samples), the extra output delay and the latency the dry side is
// delayed by.
constexpr int maxOutputDelaySamples = 512;
// Four-times oversampling is the most the saturation runs at, so the work buffers hold four blocks.
constexpr int maxOversamplingFactor = 4;
// juce's steepest half-band design (0.05 transition, -90 dB) has far fewer all-pass sections.
constexpr int maxHalfBandCoefficients = 64;

// Time constants given as single-precision seconds; their reciprocals are taken in double so that the
// one-pole coefficients come out exactly as 1 − e^(−1 / (T × rate)) with T in float.
constexpr float gateReleaseSeconds = 0.001f;
constexpr float satAttackSeconds = 0.01f;
constexpr float satDriveSeconds = 0.05f;
// Gives levelSmoothing = 1 − e^(−0.25 / rate); at 48 kHz about 5.2e-6 per sample.
constexpr double levelSmoothingRate = 0.25; // 1 / 4 s
// Divided by the base rate into dB per sample: 2 / 48000 ≈ 4.2e-5 dB; the fast release is five
// times that.
constexpr double envelopeReleaseDbPerSecond = 2.0;
// Divided by the oversampled rate, as the saturation tracker runs there.
constexpr double satLevelReleaseDbPerSecond = 0.4;
// The bleed of excess reduction is 5 % per sample at 44.1 kHz and scales with the rate so that it
// takes the same time at any rate.
constexpr double reductionBleedAt44k = 44100.0 * (double) 0.05f;

// The fixed constants of the three gain stages: time constant (s), max and min gain (dB), slew (dB/s).
struct AutoGainConstants
{
    float timeConstantSeconds, maxGainDb, minGainDb, slewDbPerSecond;
};
// The compressor's make-up only boosts: its gain runs from 0 to 15 dB.
constexpr AutoGainConstants compressorGainConstants { 4.0f, 15.0f, 0.0f, 0.2f };
constexpr AutoGainConstants saturatorGainConstants { 8.0f, 10.0f, -10.0f, 0.2f };
// The band's own gain moves within ±5 dB and at half the slew of the other two.
constexpr AutoGainConstants bandGainConstants { 4.0f, 5.0f, -5.0f, 0.1f };

// Called for each used band from prepare, so every unit shares its stage's constants.
void prepareAutoGain (AutoGain& unit, const AutoGainConstants& constants, int blockSize, double sampleRate)
{
    unit.prepare (1,
                  blockSize,
                  sampleRate,
                  constants.timeConstantSeconds,
                  constants.maxGainDb,
                  constants.minGainDb,
                  constants.slewDbPerSecond);
}

// The oversampling stages: the first carries the steepest filters; later stages work far above the
// audio band and can afford wider transitions.
struct HalfBandDesign
{
    float upTransition, upStopbandDb, downTransition, downStopbandDb;
};

// Both the juce oversamplers and the lanes' coefficient tables are built from this, so the two
// filter paths match. Stage 1 gives −80 dB up and −65 dB down; each further stage relaxes both by
// another 10 dB.
HalfBandDesign halfBandDesign (int stage) noexcept
{
    if (stage == 0)
        return { 0.05f, -90.0f, 0.06f, -75.0f };

    return { 0.1f, 10.0f * (float) stage - 90.0f, 0.12f, 10.0f * (float) stage - 75.0f };
}

// A one-channel buffer that refers to the given samples, so the AutoGain calls read and write the
// caller's memory.
juce::AudioBuffer<float> viewOf (float* samples, int numSamples) { return { &samples, 1, numSamples }; }

// The lanes outside a processed range keep what a kernel that runs every lane writes into their
// columns of some rows (the half-band filter states): saved before, put back after.
class KeptColumns
{
public:
    // numRows is capped at maxHalfBandCoefficients so the fixed saved array always fits. Nothing
    // is copied when the run covers all eight lanes; for bands 2 to 5 (end 6) lanes 0, 1, 6 and 7
    // are saved.
    KeptColumns (float* rowsToKeep, int numRowsToKeep, int firstBand, int endBand) noexcept
        : rows (rowsToKeep)
        , numRows (std::min (numRowsToKeep, maxHalfBandCoefficients))
        , first (firstBand)
        , end (endBand)
    {
        if (first > 0 || end < width)
            std::copy_n (rows, numRows * width, saved.data());
    }

    // Runs when the object leaves scope, so it must be declared before the kernel call and outlive
    // it; the processed lanes keep what the kernel wrote.
    ~KeptColumns()
    {
        if (first == 0 && end == width)
            return;

        for (int i = 0; i < numRows; ++i)
            for (int k = 0; k < width; ++k)
                if (k < first || k >= end)
                    rows[i * width + k] = saved[(size_t) (i * width + k)];
    }

private:
    float* rows;
    int numRows, first, end;
    // 64 rows of eight lanes: room for the largest half-band state.
    std::array<float, maxHalfBandCoefficients * width> saved {};

    JUCE_DECLARE_NON_COPYABLE (KeptColumns)
};
} // namespace

// The delay is clamped to 0 … ringSize − 1. For 3.4 the fraction 0.4 borrows a sample: whole 2,
// fraction 1.4, alpha = −0.4 / 2.4 ≈ −0.167. For 3.7 nothing is borrowed and alpha = 0.3 / 1.7 ≈
// 0.176. For 0 no sample can be borrowed, so alpha is 1 and fractionIsZero is set; for 2.0 the
// borrow makes the fraction 1 and alpha 0.
void lanes::ThiranDelays::setDelay (int lane, float delaySamples) noexcept
{
    const auto delay = std::clamp (delaySamples, 0.0f, (float) (ringSize[lane] - 1));
    auto whole = (int) std::floor (delay);
    auto fraction = delay - (float) whole;

    if (fraction < 0.618f && whole >= 1)
    {
        fraction++;
        whole--;
    }

    delayInt[lane] = whole;
    alpha[lane] = (1.0f - fraction) / (1.0f + fraction);
    fractionIsZero[lane] = fraction == 0.0f ? 1.0f : 0.0f;
}

// A lane with no ring only has its position and state reset.
void lanes::ThiranDelays::clear (int lane) noexcept
{
    if (ring[lane] != nullptr)
        std::fill (ring[lane], ring[lane] + ringSize[lane], 0.0f);
    position[lane] = 0;
    state[lane] = 0.0f;
}

BandLanes::BandLanes (int bandsInGroup)
    : numBands (std::clamp (bandsInGroup, 1, maxBands))
{
    // Defaults for every lane, bands in use or not, so the kernels never read uninitialised
    // settings.
    auto& c = compressor;
    auto& s = saturation;

    for (int k = 0; k < width; ++k)
    {
        c.depthDb[k] = 7.5f;
        c.peakDecayDb[k] = peakDecayDb;
        c.fastReleaseAboveDb[k] = fastReleaseAboveDb;
        c.envelopeFloorDb[k] = envelopeFloorDb;
        c.levelSmoothing[k] = 0.1f;
        // Placeholders; prepare replaces the gate's release coefficient with a rate-dependent one.
        c.gateReleaseCoefficient[k] = 1.0f;
        c.attackCoefficient[k] = 1.0f;
        c.releaseCoefficient[k] = 1.0f;
        c.kneeWidthDb[k] = kneeWidthDb;
        c.kneeHalfWidthDb[k] = 0.5f * kneeWidthDb;
        c.gateEnabled[k] = 1.0f;
        s.attack[k] = 0.1f;
        // keep is always 1 − attack; updateOversampling rewrites the pair together.
        s.keep[k] = 1.0f - s.attack[k];
        s.driveSmoothing[k] = 0.1f;
        s.driveDb[k] = -35.0f;
        ratio[k] = 4.0f;
        attackMs[k] = 55.0f;
        compMix[k] = 0.5f;
        // Comes after envelopeFloorDb is set, because resetState starts the over-threshold and
        // slow levels from it.
        resetState (k);
    }

    // Every lane has its rings, so a lane never reads another's memory; bands past numBands are
    // never processed and keep rings of the smallest size.
    for (int k = 0; k < width; ++k)
    {
        const auto used = k < numBands;
        // Lanes without a band get four-sample rings, enough for the kernels to run on them
        // without touching another lane's memory.
        detectorRings[(size_t) k].assign ((size_t) (used ? maxDetectorDelaySamples + 1 : 4), 0.0f);
        saturationDryRings[(size_t) k].assign ((size_t) (used ? maxOutputDelaySamples + 1 : 4), 0.0f);

        // The same setup for the compressor's detector and the saturation's dry delay, each paired
        // with its own ring vectors.
        for (auto [delays, rings] :
             { std::pair { &c.detector, &detectorRings }, std::pair { &saturationDry, &saturationDryRings } })
        {
            delays->ring[k] = (*rings)[(size_t) k].data();
            delays->ringSize[k] = (int) (*rings)[(size_t) k].size();
            // After ringSize is set, because setDelay clamps against it.
            delays->setDelay (k, 0.0f);
        }

        extraOutputDelays[(size_t) k].setMaximumDelayInSamples (maxOutputDelaySamples);
        // A fresh oversampler with no stages; updateOversampling adds them.
        oversamplers[(size_t) k] = std::make_unique<juce::dsp::Oversampling<float>> (1);
    }
}

// Reads envelopeFloorDb, so that must be set before any call.
void BandLanes::resetState (int k) noexcept
{
    compressor.peakLevelDb[k] = levelFloorDb;
    compressor.overThresholdDb[k] = compressor.envelopeFloorDb[k];
    compressor.slowLevelDb[k] = compressor.envelopeFloorDb[k];
    compressor.reductionDb[k] = 0.0f;
    compressor.gateReductionDb[k] = 0.0f;
    saturation.envelopeDb[k] = levelFloorDb;
    saturation.heldLevelDb[k] = satStartLevelDb;
    saturation.driveLevelDb[k] = satStartLevelDb;
}

// Relaxed stores: each value stands alone and no other data is ordered by them. Before the make-up
// unit is prepared its gain list is empty and 0 dB is published.
void BandLanes::publish (int k) noexcept
{
    publishedReductionDb[(size_t) k].store (compressor.reductionDb[k], std::memory_order_relaxed);
    publishedGateReductionDb[(size_t) k].store (compressor.gateReductionDb[k], std::memory_order_relaxed);
    const auto& makeUp = compressorGain[(size_t) k].gainDb;
    publishedMakeUpGainDb[(size_t) k].store (makeUp.empty() ? 0.0f : makeUp[0], std::memory_order_relaxed);
}

// Resets all eight lanes, but prepares delays, oversamplers and auto-gain units only for bands
// below numBands.
void BandLanes::prepare (int newBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    const auto envelopeReleaseDb = (float) (envelopeReleaseDbPerSecond / sampleRate);
    // 1 / 0.001 s = 1000 per second; at 48 kHz the coefficient is 1 − e^(−1000 / 48000) ≈ 0.0206.
    const auto gateRelease = onePoleCoefficient ((1.0 / (double) gateReleaseSeconds) / sampleRate);
    // A rate below 1 Hz gives no bleed instead of a huge one.
    const auto bleed = sampleRate >= 1.0 ? (float) (reductionBleedAt44k / sampleRate) : 0.0f;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };

    for (int k = 0; k < width; ++k)
    {
        compressor.fastReleaseAboveDb[k] = fastReleaseAboveDb;
        compressor.envelopeFloorDb[k] = envelopeFloorDb;
        compressor.envelopeReleaseDb[k] = envelopeReleaseDb;
        compressor.fastEnvelopeReleaseDb[k] = 5.0f * envelopeReleaseDb;
        compressor.gateReleaseCoefficient[k] = gateRelease;
        compressor.reductionBleed[k] = bleed;
        resetState (k);

        // Empties the rings so a new rate or block size starts from silence.
        compressor.detector.clear (k);
        saturationDry.clear (k);

        if (k >= numBands)
            continue;

        auto& extraDelay = extraOutputDelays[(size_t) k];
        extraDelay.reset();
        extraDelay.prepare (spec);

        // Room for four times the block, the most the FIR oversampler produces.
        firBaseBuffers[(size_t) k].setSize (1, maxOversamplingFactor * blockSize);
        oversamplers[(size_t) k]->reset();
        oversamplers[(size_t) k]->initProcessing ((size_t) blockSize);

        prepareAutoGain (compressorGain[(size_t) k], compressorGainConstants, blockSize, sampleRate);
        prepareAutoGain (saturatorGain[(size_t) k], saturatorGainConstants, blockSize, sampleRate);
        prepareAutoGain (bandGain[(size_t) k], bandGainConstants, blockSize, sampleRate);
    }

    // Zeroes the half-band states; their size is set by updateOversampling.
    resetOversamplingState();

    // One row of eight lanes per sample of the block.
    const auto rows = (size_t) (blockSize * width);
    // A run of lanes that starts past lane 0 is read through a pointer to its first lane, and the
    // readers take whole rows of eight from there; one row of slack keeps the last row's read inside
    // the buffer (what it reads past the run is dropped).
    for (auto* buffer : { &bandRows, &levelRows, &compressedRows, &saturationRows })
        buffer->assign (rows + (size_t) width, 0.0f);

    // Holds levels at the oversampled rate, up to four times the block.
    saturationLevelRows.assign (rows * maxOversamplingFactor, 0.0f);
    // The compressor's five work rows per sample; delayRows borrows the same buffer and needs two.
    workRows.assign (rows * (size_t) lanes::compressorWorkRowCount, 0.0f);
    // oversampledRows[0] takes the first stage's output (twice the block), [1] the second's (four
    // times).
    oversampledRows[0].assign (rows * 2, 0.0f);
    oversampledRows[1].assign (rows * 4, 0.0f);

    // Per-band signals for measureLevels when AutoGain cannot measure the rows directly.
    for (auto& signal : laneSignals)
        signal.assign ((size_t) blockSize, 0.0f);

    // So readers see the reset values before any block runs.
    for (int k = 0; k < numBands; ++k)
        publish (k);
}

void BandLanes::resetOversamplingState() noexcept
{
    for (auto& stage : halfBandStages)
    {
        std::fill (stage.upState.begin(), stage.upState.end(), 0.0f);
        std::fill (stage.downState.begin(), stage.downState.end(), 0.0f);
        std::fill (std::begin (stage.downDelay), std::end (stage.downDelay), 0.0f);
    }
}

// Below 80 kHz the factor is 4 over two stages, or 2 over one when reduced; from 80 to 160 kHz it
// is 2; from 160 kHz on, or when disabled, 1. At 96 kHz this gives one stage.
void BandLanes::updateOversampling()
{
    int factor = 1;
    int stages = 0;

    if (oversamplingEnabled != 0)
    {
        if (sampleRate < 80000.0)
        {
            const bool reduced = reducedOversampling != 0;
            factor = reduced ? 2 : 4;
            stages = reduced ? 1 : 2;
        }
        else if (sampleRate < 160000.0)
        {
            factor = 2;
            stages = 1;
        }
    }

    // The oversamplers and coefficient tables are rebuilt only on the first call and when the
    // factor changes; the rate-dependent coefficients after this block are recomputed on every
    // call.
    if (! oversamplingConfigured || factor != oversamplingFactor)
    {
        oversamplingConfigured = true;
        oversamplingFactor = factor;
        oversamplingStages = stages;

        using Oversampler = juce::dsp::Oversampling<float>;
        const auto filterType = firOversamplingFilter == 0 ? Oversampler::filterHalfBandPolyphaseIIR
                                                           : Oversampler::filterHalfBandFIREquiripple;
        oversamplingUsesIir = filterType == Oversampler::filterHalfBandPolyphaseIIR;

        // Only bands in use carry a real oversampler.
        for (int k = 0; k < numBands; ++k)
        {
            auto& oversampler = *oversamplers[(size_t) k];
            oversampler.clearOversamplingStages();

            for (int j = 0; j < stages; ++j)
            {
                const auto design = halfBandDesign (j);
                oversampler.addOversamplingStage (filterType,
                                                  design.upTransition,
                                                  design.upStopbandDb,
                                                  design.downTransition,
                                                  design.downStopbandDb);
            }

            // Without a stage the oversampler refuses to reset or prepare; a pass-through stage keeps
            // it valid and is never run (the saturation works at the base rate then).
            if (stages == 0)
                oversampler.addDummyOversamplingStage();

            oversampler.reset();
            oversampler.initProcessing ((size_t) blockSize);
        }

        // Every band's oversampler is built the same way, so band 0's latency stands for all.
        oversamplingLatency = stages > 0 ? oversamplers[0]->getLatencyInSamples() : 0.0f;

        // The same half-band designs as the oversampler's stages, for the lanes to run: the direct
        // path's all-pass coefficients, then the delayed path's without its leading delay.
        for (int j = 0; j < (int) halfBandStages.size(); ++j)
        {
            auto& stage = halfBandStages[(size_t) j];
            stage.upCoefficients.clear();
            stage.downCoefficients.clear();

            // Coefficients are filled only for IIR stages that run; other stages keep empty tables
            // and empty states.
            if (oversamplingUsesIir && j < stages)
            {
                const auto extract = [] (std::vector<float>& coefficients, float transitionWidth, float stopbandDb)
                {
                    auto structure =
                        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                        stopbandDb);

                    // The first coefficient of each all-pass section, direct path first, then the
                    // delayed path from its second section on.
                    for (int i = 0; i < structure.directPath.size(); ++i)
                        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

                    for (int i = 1; i < structure.delayedPath.size(); ++i)
                        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
                };

                const auto design = halfBandDesign (j);
                extract (stage.upCoefficients, design.upTransition, design.upStopbandDb);
                extract (stage.downCoefficients, design.downTransition, design.downStopbandDb);
                jassert ((int) stage.upCoefficients.size() <= maxHalfBandCoefficients);
                jassert ((int) stage.downCoefficients.size() <= maxHalfBandCoefficients);
            }

            // One row of eight lane states per coefficient; resized on every rebuild.
            stage.upState.assign (stage.upCoefficients.size() * (size_t) width, 0.0f);
            stage.downState.assign (stage.downCoefficients.size() * (size_t) width, 0.0f);
        }

        resetOversamplingState();
    }

    // At 44.1 kHz and factor 4 the period is 1 / 176400 s.
    const double oversampledPeriod = 1.0 / ((double) oversamplingFactor * sampleRate);
    const auto levelRelease = (float) (oversampledPeriod * satLevelReleaseDbPerSecond);
    // With that period: 1 − e^(−100 / 176400) ≈ 0.00057 per sample; the drive smoothing below uses
    // 20 instead of 100.
    const auto attack = onePoleCoefficient ((1.0 / (double) satAttackSeconds) * oversampledPeriod);
    const auto driveSmoothing = onePoleCoefficient ((1.0 / (double) satDriveSeconds) * oversampledPeriod);
    // Uses the base rate, as the compressor runs before any oversampling.
    const auto levelSmoothing = (float) (1.0 - std::exp (-levelSmoothingRate / sampleRate));

    for (int k = 0; k < width; ++k)
    {
        saturation.heldRelease[k] = levelRelease;
        saturation.attack[k] = attack;
        saturation.keep[k] = 1.0f - attack;
        saturation.driveSmoothing[k] = driveSmoothing;
        compressor.levelSmoothing[k] = levelSmoothing;
    }
}

// endBand is clamped to numBands before firstBand is raised to 0.
void BandLanes::process (float* const* samples, int firstBand, int count, int numSamples)
{
    const auto endBand = std::min (firstBand + count, numBands);
    firstBand = std::max (firstBand, 0);

    // Nothing runs, and no state moves, for an empty run or block.
    if (endBand <= firstBand || numSamples <= 0 || blockSize <= 0)
        return;

    // numSamples is capped at the prepared block size, which every row buffer is sized for.
    processLanes (samples, firstBand, endBand, std::min (numSamples, blockSize));
}

void BandLanes::processLanes (float* const* samples, int firstBand, int endBand, int numSamples)
{
    // Indexed by band; input and output share each pointer because processing is in place, and
    // lanes outside the run stay null.
    const float* inputs[width] {};
    float* outputs[width] {};
    for (int k = firstBand; k < endBand; ++k)
        inputs[k] = outputs[k] = samples[k - firstBand];

    // Lanes outside the run are flagged so the compressor and tracker leave their state as it is.
    for (int k = 0; k < width; ++k)
        compressor.keepState[k] = saturation.keepState[k] = (k < firstBand || k >= endBand) ? 1.0f : 0.0f;

    // Lanes without a signal are filled with zeros, which every stage keeps at zero.
    lanes::interleave (inputs, width, bandRows.data(), numSamples);

    // Stage 1: measure every band as it comes in; the compressor's make-up compares against the same
    // input level as the band's gain.
    measureLevels (bandGain, firstBand, endBand, bandRows.data(), numSamples, LevelSide::input);
    // The make-up compares the compressed output against the band's unprocessed input, so it
    // reuses that measurement.
    for (int k = firstBand; k < endBand; ++k)
        compressorGain[(size_t) k].levelInDb[0] = bandGain[(size_t) k].levelInDb[0];

    // Stages 2 to 4: compressor and gate, make-up, compression mix.
    runCompressors (firstBand, endBand, numSamples);

    // Stage 5: saturation.
    if (saturationEnabled != 0)
        runSaturation (firstBand, endBand, numSamples);

    // Stage 6: the band's own level.
    bool anyExtraDelay = false;
    for (int k = firstBand; k < endBand; ++k)
        anyExtraDelay = anyExtraDelay || extraDelaySamples[k] > 0.001f;

    const auto count = endBand - firstBand;

    // Without a delay the gain is applied on the rows; otherwise the signals are written back
    // first, because each band's gain has to follow its delay.
    if (! anyExtraDelay)
    {
        const auto ramps = gainRamps (bandGain, numSamples);
        lanes::applyGainRamps (bandRows.data(), ramps.start, ramps.increment, numSamples);
        // Read from the first lane of the run; the slack row from prepare covers the SIMD reads
        // past the run's last lane.
        lanes::deinterleave (bandRows.data() + firstBand, samples, count, numSamples);
        // The rows still hold the gained signal, so the output level can be measured from them
        // after writing back.
        measureLevels (bandGain, firstBand, endBand, bandRows.data(), numSamples, LevelSide::output);
    }
    else
    {
        lanes::deinterleave (bandRows.data() + firstBand, samples, count, numSamples);

        for (int k = firstBand; k < endBand; ++k)
        {
            auto* signal = outputs[k];

            if (extraDelaySamples[k] > 0.001f)
            {
                auto& delay = extraOutputDelays[(size_t) k];
                juce::dsp::AudioBlock<float> block (&signal, 1, (size_t) numSamples);
                // Clamped to the delay line's maximum set in the constructor.
                delay.setDelay (std::min (extraDelaySamples[k], (float) maxOutputDelaySamples));
                delay.process (juce::dsp::ProcessContextReplacing<float> (block));
            }

            auto view = viewOf (signal, numSamples);
            bandGain[(size_t) k].applyGain (view);
            bandGain[(size_t) k].measureOutputLevel (view);
        }
    }

    // After both input and output levels of this block are measured.
    updateGains (bandGain, firstBand, endBand, numSamples);

    for (int k = firstBand; k < endBand; ++k)
        publish (k);
}

// AutoGain::measureLevels gets the run's units in order with the rows' stride; when it returns
// false, the rows are split into laneSignals, indexed from the run's first band, and each unit
// measures its own band.
void BandLanes::measureLevels (
    std::array<AutoGain, maxBands>& units, int firstBand, int endBand, const float* rows, int numRows, LevelSide side)
{
    AutoGain* group[width] {};
    const auto count = endBand - firstBand;
    for (int k = 0; k < count; ++k)
        group[k] = &units[(size_t) (firstBand + k)];

    if (AutoGain::measureLevels (group, count, rows + firstBand, width, numRows, side))
        return;

    float* signals[width] {};
    for (int k = 0; k < count; ++k)
        signals[k] = laneSignals[(size_t) k].data();

    lanes::deinterleave (rows + firstBand, signals, count, numRows);

    for (int k = 0; k < count; ++k)
    {
        auto view = viewOf (signals[k], numRows);
        if (side == LevelSide::input)
            group[k]->measureInputLevel (view);
        else
            group[k]->measureOutputLevel (view);
    }
}

void BandLanes::updateGains (std::array<AutoGain, maxBands>& units, int firstBand, int endBand, int numSamples)
{
    for (int k = firstBand; k < endBand; ++k)
        units[(size_t) k].updateGainFromLevels (numSamples);
}

// Collects all eight lanes, so the ramp kernel can run whole rows; lanes outside the run hold
// zeros, which any gain leaves at zero.
BandLanes::GainRamps BandLanes::gainRamps (const std::array<AutoGain, maxBands>& units, int numSamples) noexcept
{
    GainRamps ramps {};

    for (int k = 0; k < width; ++k)
    {
        const auto ramp = units[(size_t) k].getGainRamp (0, numSamples);
        ramps.start[k] = ramp.startGain;
        ramps.increment[k] = ramp.increment;
    }

    return ramps;
}

// Ratio 4 gives slope 0.75 and, with the default depth 7.5 dB, a maximum reduction of 5.625 dB; a
// ratio at or below 1 gives no reduction.
void BandLanes::deriveCompressorLimits() noexcept
{
    auto& c = compressor;
    for (int k = 0; k < width; ++k)
    {
        c.slope[k] = 1.0f - 1.0f / ratio[k];
        c.maxReductionDb[k] = std::max (0.0f, c.slope[k] * c.depthDb[k]);
    }
}

void BandLanes::runCompressors (int firstBand, int endBand, int numSamples)
{
    deriveCompressorLimits();

    auto& detector = compressor.detector;
    // A negative lookahead leaves that lane's delay as it was.
    for (int k = firstBand; k < endBand; ++k)
        if (lookaheadSamples[k] >= 0.0f)
            detector.setDelay (k, std::min (lookaheadSamples[k], (float) maxDetectorDelaySamples));

    detector.firstLane = firstBand;
    // An end index, not a count: lanes from endBand on read zeros.
    detector.numLanes = endBand;
    compressor.workRows = workRows.data();

    // The levels of the band, then in the same rows the attenuation (reduction plus gate) per sample.
    lanes::levelsDb (bandRows.data(), levelRows.data(), numSamples);
    lanes::runCompressor (compressor, levelRows.data(), levelRows.data(), numSamples);
    // bandRows stays unchanged here, as the compression mix still needs the uncompressed signal.
    lanes::attenuate (bandRows.data(), compressedRows.data(), levelRows.data(), numSamples);

    // Stage 3: make-up for the compressor.
    const auto ramps = gainRamps (compressorGain, numSamples);
    lanes::applyGainRamps (compressedRows.data(), ramps.start, ramps.increment, numSamples);
    measureLevels (compressorGain, firstBand, endBand, compressedRows.data(), numSamples, LevelSide::output);
    updateGains (compressorGain, firstBand, endBand, numSamples);

    // Stage 4: the compression mix.
    lanes::mixTowards (bandRows.data(), compressedRows.data(), compMix, numSamples);
}

void BandLanes::runSaturation (int firstBand, int endBand, int numSamples)
{
    // The saturation works on a copy so bandRows stays the dry side of the final mix.
    std::copy_n (bandRows.data(), numSamples * width, saturationRows.data());
    measureLevels (saturatorGain, firstBand, endBand, saturationRows.data(), numSamples, LevelSide::input);

    const int factor = oversamplingFactor >= 2 ? oversamplingFactor : 1;

    if (factor >= 2)
        oversampleUp (firstBand, endBand, numSamples);

    const int numWorkingRows = factor * numSamples;
    // With factor 4 the working rows are the second stage's output, oversampledRows[1].
    float* working = factor >= 2 ? oversampledRows[(size_t) (oversamplingStages - 1)].data() : saturationRows.data();

    Lanes startGain {}, gainChange {}, wet {}, dry {};

    for (int k = 0; k < width; ++k)
    {
        // The held level sinks (driving a quieter band harder) only while the stage's own output gain
        // and its make-up add up to less than 1 dB.
        const auto& makeUp = saturatorGain[(size_t) k].gainDb;
        // For example 0.5 dB of make-up plus 0.3 dB of output gain is 0.8 dB, so the held level
        // may fall.
        saturation.heldLevelMayFall[k] = (makeUp.empty() ? 0.0f : makeUp[0]) + satGainDb[k] < 1.0f ? 1.0f : 0.0f;

        // The saturation's own output gain, ramped over the block so a change never clicks.
        const auto start = std::exp (previousSatGainDb[k] * decibelsToNepers);
        const auto end = std::exp (satGainDb[k] * decibelsToNepers);
        startGain[k] = start;
        gainChange[k] = end - start;

        wet[k] = satMix[k];
        dry[k] = 1.0f - satMix[k];
    }

    // Only processed bands move on; the others ramp from their old gain when next processed.
    for (int k = firstBand; k < endBand; ++k)
        previousSatGainDb[k] = satGainDb[k];

    // The levels become drive offsets in place, which saturate then reads row by row.
    lanes::levelsDb (working, saturationLevelRows.data(), numWorkingRows);
    lanes::trackSaturation (saturation, saturationLevelRows.data(), numWorkingRows);
    lanes::saturate (working, saturationLevelRows.data(), numWorkingRows);

    if (factor >= 2)
        oversampleDown (firstBand, endBand, numSamples);

    // Row t gets start + t × change / numSamples, so the last row stops one step short of the end
    // gain, which the next block starts from.
    lanes::applyLinearRamps (saturationRows.data(), startGain, gainChange, (float) numSamples, numSamples);

    const auto ramps = gainRamps (saturatorGain, numSamples);
    lanes::applyGainRamps (saturationRows.data(), ramps.start, ramps.increment, numSamples);
    measureLevels (saturatorGain, firstBand, endBand, saturationRows.data(), numSamples, LevelSide::output);
    updateGains (saturatorGain, firstBand, endBand, numSamples);

    // Delay the dry side by the oversampler's latency so the mix adds aligned signals.
    if (oversamplingLatency > 0.001f)
    {
        for (int k = firstBand; k < endBand; ++k)
            saturationDry.setDelay (k, juce::jlimit (0.0f, (float) maxOutputDelaySamples, oversamplingLatency));

        saturationDry.firstLane = firstBand;
        saturationDry.numLanes = endBand;
        // bandRows is delayed in place; it is the dry side from here on.
        lanes::delayRows (saturationDry, bandRows.data(), workRows.data(), numSamples);
    }

    // bandRows = saturated × satMix + dry × (1 − satMix).
    lanes::mixWet (bandRows.data(), saturationRows.data(), wet, dry, numSamples);
}

// The IIR path runs the lanes' half-band kernels over all rows, stage by stage; the FIR path goes
// band by band through juce.
void BandLanes::oversampleUp (int firstBand, int endBand, int numSamples)
{
    if (! oversamplingUsesIir)
    {
        // FIR stages: each band's own juce oversampler, one band at a time.
        float* working = oversampledRows[(size_t) (oversamplingStages - 1)].data();

        for (int k = firstBand; k < endBand; ++k)
        {
            float* base = firBaseBuffers[(size_t) k].getWritePointer (0);

            // The band's column, gathered into a contiguous signal.
            for (int t = 0; t < numSamples; ++t)
                base[t] = saturationRows[(size_t) (t * width + k)];

            juce::dsp::AudioBlock<float> baseBlock (&base, 1, (size_t) numSamples);
            // The returned block is kept so oversampleDown can write the processed samples back
            // into it before processSamplesDown.
            firWorkingBlocks[(size_t) k] = oversamplers[(size_t) k]->processSamplesUp (baseBlock);
            const float* up = firWorkingBlocks[(size_t) k].getChannelPointer (0);

            for (int t = 0; t < oversamplingFactor * numSamples; ++t)
                working[t * width + k] = up[t];
        }

        return;
    }

    const float* input = saturationRows.data();
    int numRows = numSamples;

    for (int j = 0; j < oversamplingStages; ++j)
    {
        auto& stage = halfBandStages[(size_t) j];
        const auto numCoefficients = (int) stage.upCoefficients.size();
        // The kernel updates every lane's state, so the lanes outside the run are saved here and
        // restored at the end of this iteration.
        const KeptColumns kept (stage.upState.data(), numCoefficients, firstBand, endBand);

        const lanes::HalfBandLanes lanesStage { stage.upCoefficients.data(),
                                                numCoefficients,
                                                stage.upState.data(),
                                                nullptr };
        float* output = oversampledRows[(size_t) j].data();
        lanes::upsampleTwoTimes (lanesStage, input, output, numRows);

        input = output;
        // Each stage doubles the rows: numSamples, then 2 × numSamples for the second stage.
        numRows *= 2;
    }
}

// Stages run in reverse. With two stages, stage 1 turns 4 × numSamples rows into 2 × numSamples in
// oversampledRows[0], and stage 0 turns those into numSamples rows in saturationRows.
void BandLanes::oversampleDown (int firstBand, int endBand, int numSamples)
{
    if (! oversamplingUsesIir)
    {
        const float* working = oversampledRows[(size_t) (oversamplingStages - 1)].data();

        for (int k = firstBand; k < endBand; ++k)
        {
            float* up = firWorkingBlocks[(size_t) k].getChannelPointer (0);

            for (int t = 0; t < oversamplingFactor * numSamples; ++t)
                up[t] = working[t * width + k];

            float* base = firBaseBuffers[(size_t) k].getWritePointer (0);
            juce::dsp::AudioBlock<float> baseBlock (&base, 1, (size_t) numSamples);
            oversamplers[(size_t) k]->processSamplesDown (baseBlock);

            for (int t = 0; t < numSamples; ++t)
                saturationRows[(size_t) (t * width + k)] = base[t];
        }

        return;
    }

    for (int j = oversamplingStages - 1; j >= 0; --j)
    {
        auto& stage = halfBandStages[(size_t) j];
        const auto numCoefficients = (int) stage.downCoefficients.size();
        const KeptColumns keptState (stage.downState.data(), numCoefficients, firstBand, endBand);
        // The down path's one delay row is also shared by all lanes, so it is kept the same way.
        const KeptColumns keptDelay (stage.downDelay, 1, firstBand, endBand);

        const lanes::HalfBandLanes lanesStage { stage.downCoefficients.data(),
                                                numCoefficients,
                                                stage.downState.data(),
                                                stage.downDelay };
        const int numOutputRows = numSamples << j;
        const float* input = oversampledRows[(size_t) j].data();
        float* output = j == 0 ? saturationRows.data() : oversampledRows[(size_t) (j - 1)].data();
        lanes::downsampleTwoTimes (lanesStage, input, output, numOutputRows);
    }
}
} // namespace vandrel
