#include "dsp/BandProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Settings that make every stage work: deep compression, a closing gate, hot saturation at two-times
// oversampling, lookahead.
BandSettings busySettings (int band)
{
    BandSettings settings;
    settings.compressionAmount = 0.6f + 0.1f * (float) (band % 4);
    settings.ratio = 4.2f;
    settings.attackCoefficient = 0.0004f;
    settings.releaseCoefficient = 0.0003f;
    settings.lookaheadSamples = 100.5f + (float) band;
    settings.compMix = 0.6f;
    settings.gateThresholdDb = 40.0f;
    settings.gateFloorDb = 3.0f;
    settings.satDriveDb = 8.0f;
    settings.satGainDb = 3.0f;
    settings.satMix = 0.7f;
    return settings;
}

struct Group
{
    Group()
    {
        lanes.prepare (blockSize, sampleRate);
        for (int k = 0; k < BandLanes::maxBands; ++k)
        {
            views[(size_t) k] = std::make_unique<BandProcessor> (lanes, k);
            views[(size_t) k]->applySettings (busySettings (k), BandProcessor::Rescale::always);
        }
        views[0]->updateOversampling();
    }

    // Processes lanes first .. first + count - 1 for one block of each lane's own tone and noise;
    // returns the block of every processed lane.
    std::vector<std::vector<float>> run (int first, int count, int block)
    {
        std::vector<std::vector<float>> signals ((size_t) count, std::vector<float> (blockSize));
        std::array<float*, BandLanes::maxBands> pointers {};

        for (int k = 0; k < count; ++k)
        {
            const auto lane = first + k;
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (block * blockSize + i) / sampleRate;
                // Louder and quieter stretches, so compressor, gate and saturation all move.
                const auto envelope = (block / 20) % 2 == 0 ? 0.8 : 0.02;
                signals[(size_t) k][(size_t) i] =
                    (float) (envelope * std::sin (2.0 * 3.14159265 * (45.0 + 20.0 * lane) * t));
            }
            pointers[(size_t) k] = signals[(size_t) k].data();
        }

        lanes.process (pointers.data(), first, count, blockSize);
        return signals;
    }

    BandLanes lanes;
    std::array<std::unique_ptr<BandProcessor>, BandLanes::maxBands> views;
};

// A channel switched off stops its bands: their lanes keep every piece of state (compressor, gate,
// saturation tracker, oversampling filters, delay lines, gain stages) while the other lanes run, so
// when the channel comes back its bands continue exactly where they stopped.
TEST (BandLanes, LanesOutsideTheProcessedRunKeepTheirState)
{
    Group interrupted, uninterrupted;
    int block = 0;

    for (; block < 30; ++block)
    {
        interrupted.run (0, 8, block);
        uninterrupted.run (0, 4, block);
    }

    // Only the side lanes run for a while in the interrupted group.
    for (int pause = 0; pause < 50; ++pause)
        interrupted.run (4, 4, 1000 + pause);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (interrupted.views[(size_t) k]->slowLevelDb, uninterrupted.views[(size_t) k]->slowLevelDb) << k;

    for (; block < 80; ++block)
    {
        const auto both = interrupted.run (0, 8, block);
        const auto midOnly = uninterrupted.run (0, 4, block);

        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (both[(size_t) k], midOnly[(size_t) k]) << "lane " << k << ", block " << block;
    }
}

// A block's settings rescale the running compressor only when the amount or the ratio changes, or
// always when the full refresh asks for it; the other settings are taken as they are.
TEST (BandLanes, SettingsRescaleTheCompressorOnlyForANewAmountOrRatio)
{
    struct Case
    {
        const char* name;
        float amount, ratio;
        BandProcessor::Rescale rescale;
        float expectedReductionScale;
    };

    // The band starts at amount 0.25 and ratio 4.2 with a reduction of 3 dB.
    const Case cases[] = {
        { "same settings", 0.25f, 4.2f, BandProcessor::Rescale::whenChanged, 1.0f },
        { "same settings, full refresh", 0.25f, 4.2f, BandProcessor::Rescale::always, 1.0f },
        { "new amount", 0.5f, 4.2f, BandProcessor::Rescale::whenChanged, 1.5f },
        { "new ratio", 0.25f, 4.5f, BandProcessor::Rescale::whenChanged, 4.2f * 3.5f / (4.5f * 3.2f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandProcessor band;
        band.prepare (blockSize, sampleRate);
        auto settings = busySettings (0);
        settings.compressionAmount = 0.25f;
        band.applySettings (settings, BandProcessor::Rescale::always);
        band.reductionDb = 3.0f;
        const auto slowLevel = band.slowLevelDb;

        settings.compressionAmount = c.amount;
        settings.ratio = c.ratio;
        settings.compMix = 0.9f;
        band.applySettings (settings, c.rescale);

        EXPECT_FLOAT_EQ (band.reductionDb, 3.0f * c.expectedReductionScale);
        EXPECT_FLOAT_EQ (band.slowLevelDb, slowLevel - 25.0f * (c.amount - 0.25f));
        EXPECT_EQ (band.compMix, 0.9f);
    }
}
} // namespace
} // namespace vandrel
