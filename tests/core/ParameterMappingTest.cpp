/*
 * Checks the pure conversions in the mapping namespace that turn plain parameter values into
 * processing settings: saturation drive and gain, gate thresholds and switch, release and attack
 * coefficients, lookahead against compression mix, truncating switches, and the mid/side
 * enable-and-request rules. Each test feeds fixed inputs, mostly as a table of cases walked one by
 * one, and compares the result with hand-derived numbers. No processor, preparation or audio is
 * involved, so each call stands alone.
 */
#include "core/ParameterMapping.h"
#include "dsp/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vandrel;

// The table's drive rises 0.52 dB per percent from -40 dB at 0% to 12 dB at 100%. For example, 80%
// gives -40 + 41.6 = 1.6 dB. Inputs outside 0..100 must land on the ends: 150% gives the 100% row,
// and -20% gives the 0% row.
TEST (ParameterMapping, SaturationDriveAndGain)
{
    const struct
    {
        float percent, driveDb, gainDb;
    } cases[] = {
        { 80.0f, 1.5999985f, 1.2582915f }, { 0.0f, -40.0f, 0.0f },  { 100.0f, 12.0f, 4.8f },
        { 50.0f, -14.0f, 0.075f },         { 150.0f, 12.0f, 4.8f }, // drive limited before the gain is derived
        { -20.0f, -40.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        const auto settings = mapping::saturation (c.percent);
        EXPECT_FLOAT_EQ (settings.driveDb, c.driveDb);
        // The gain is compared with a tolerance rather than FLOAT_EQ because it is computed from
        // the drive, so its rounding can differ.
        EXPECT_NEAR (settings.gainDb, c.gainDb, 1e-5f);
    }
}

TEST (ParameterMapping, GatingFloorGivesThresholdsAndSwitch)
{
    const struct
    {
        float floorDb;
        float thresholds[4];
        int enabled;
    } cases[] = {
        { 1.5f, { 42.5f, 45.0f, 47.5f, 50.0f }, 1 },
        { 6.0f, { 20.0f, 22.5f, 25.0f, 27.5f }, 1 },
        { 0.0f, { 64.55f, 67.05f, 69.55f, 72.05f }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.floorDb);
        const auto settings = mapping::gate (c.floorDb);
        EXPECT_EQ (settings.enabled, c.enabled);
        EXPECT_EQ (settings.floorDb, c.floorDb);
        for (size_t b = 0; b < 4; ++b)
            EXPECT_NEAR (settings.thresholdDb[b], c.thresholds[b], 2e-3f);
    }

    // The gate switches on somewhere between 0.01 and 0.02 dB of floor. A NaN floor leaves it off.
    EXPECT_EQ (mapping::gate (0.01f).enabled, 0);
    EXPECT_EQ (mapping::gate (0.02f).enabled, 1);
    EXPECT_EQ (mapping::gate (std::nanf ("")).enabled, 0);
}

// 62 ms at 48 kHz is a time constant of 62 x 48 = 2976 samples, so the coefficient is 1 -
// exp(-1/2976), about 0.000336. A vanishing time or a zero rate gives 1, and a NaN time gives 0.
TEST (ParameterMapping, ReleaseCoefficient)
{
    EXPECT_NEAR (mapping::releaseCoefficient (62.0f, 48000.0), 1.0 - std::exp (-1.0 / 2976.0), 1e-9);
    EXPECT_NEAR (mapping::releaseCoefficient (62.0f, 48000.0), 0.000336, 1e-6);
    EXPECT_EQ (mapping::releaseCoefficient (0.00001f, 48000.0), 1.0f);
    EXPECT_EQ (mapping::releaseCoefficient (10.0f, 0.0), 1.0f);              // no rate: follow at once
    EXPECT_EQ (onePoleCoefficient ((double) std::nanf (""), 48000.0), 0.0f); // not a number gives 0
}

// Each band's lookahead is 0.05 of its attack time: band 0 has 65 ms x 0.05 = 3.25 ms, which is
// 156 samples at 48 kHz. The attack coefficient then uses only the rest, 65 - 3.25 = 61.75 ms.
TEST (ParameterMapping, AttackAndLookaheadAt48kHz)
{
    const struct
    {
        int band;
        float lookaheadMs, lookaheadSamples, restMs;
    } cases[] = {
        { 0, 3.25f, 155.99998f, 61.75f },
        { 3, 2.0f, 96.0f, 38.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.band);
        const auto settings = mapping::attack (mapping::bandAttackMs[(size_t) c.band],
                                               mapping::bandAttackSeconds[(size_t) c.band],
                                               1,
                                               0.05f,
                                               48000.0);
        EXPECT_FLOAT_EQ (settings.lookaheadMs, c.lookaheadMs);
        EXPECT_NEAR (settings.lookaheadSamples, c.lookaheadSamples, 1e-3f);
        EXPECT_NEAR (settings.attackCoefficient, 1.0 - std::exp (-1.0 / (c.restMs * 0.001 * 48000.0)), 1e-7);
    }

    // With the lookahead switch at 0 there are no lookahead samples, and the coefficient uses the
    // full 65 ms.
    const auto withoutLookahead = mapping::attack (65.0f, 0.065f, 0, 0.05f, 48000.0);
    EXPECT_EQ (withoutLookahead.lookaheadSamples, 0.0f);
    EXPECT_NEAR (withoutLookahead.attackCoefficient, 1.0 - std::exp (-1.0 / (0.065 * 48000.0)), 1e-7);
}

// Up to 33% mix the full 0.05 fraction holds. From there it falls linearly to nothing at 75%: 50%
// gives 0.05 x (0.75 - 0.5) / 0.42, about 0.02976. The sample count is that time times 48 samples
// per ms.
TEST (ParameterMapping, LookaheadShrinksWithCompressionMix)
{
    const struct
    {
        float percent, fraction;
    } cases[] = {
        { 0.0f, 0.05f }, { 33.0f, 0.05f }, { 50.0f, 0.029761905f }, { 75.0f, 0.0f }, { 100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        const auto lookahead =
            mapping::lookaheadForMix (mapping::fractionFromPercent (c.percent), 0.05f, 65.0f, 48000.0);
        EXPECT_NEAR (lookahead.lookaheadMs, c.fraction * 65.0f, 1e-5f);
        EXPECT_NEAR (lookahead.lookaheadSamples, c.fraction * 65.0f * 48.0f, 1e-2f);
    }
    // At mix 0.5: 65 ms x 0.02976 is about 1.93 ms.
    EXPECT_NEAR (mapping::lookaheadForMix (0.5f, 0.05f, 65.0f, 48000.0).lookaheadMs, 1.93f, 0.01f);
}

// Values are truncated toward zero, so only 1 and above switch on; 0.99, negatives and NaN give 0.
// A percent becomes a fraction by dividing by 100.
TEST (ParameterMapping, SwitchesTruncateTowardZero)
{
    EXPECT_EQ (mapping::switchFlag (0.0f), 0);
    EXPECT_EQ (mapping::switchFlag (1.0f), 1);
    EXPECT_EQ (mapping::switchFlag (0.99f), 0);
    EXPECT_EQ (mapping::switchFlag (-0.5f), 0);
    EXPECT_EQ (mapping::switchFlag (std::nanf ("")), 0);
    EXPECT_EQ (mapping::fractionFromPercent (25.0f), 0.25f);
}

// In stereo, switching off the last enabled channel leaves both off and raises a request naming
// the other switch: 1 asks for mid, 2 for side. Switching that one on again clears the request. In
// mono, mid stays on and side stays off whatever is set, and no request is raised.
TEST (ParameterMapping, MidSideRequestProtocol)
{
    using MS = mapping::MidSide;

    const struct
    {
        const char* name;
        int channels;
        MS before;
        bool mid; // which switch changes
        float value;
        MS after;
    } cases[] = {
        { "stereo: mid off, side on", 2, { 1, 1, 0 }, true, 0.0f, { 0, 1, 0 } },
        { "stereo: then side off asks for mid", 2, { 0, 1, 0 }, false, 0.0f, { 0, 0, 1 } },
        { "stereo: editor clicks mid on", 2, { 0, 0, 1 }, true, 1.0f, { 1, 0, 0 } },
        { "stereo: side off, then mid off asks for side", 2, { 1, 0, 0 }, true, 0.0f, { 0, 0, 2 } },
        { "stereo: editor clicks side on", 2, { 0, 0, 2 }, false, 1.0f, { 0, 1, 0 } },
        { "mono: mid off keeps mid on", 1, { 1, 0, 0 }, true, 0.0f, { 1, 0, 0 } },
        { "mono: side on never enables side", 1, { 1, 0, 0 }, false, 1.0f, { 1, 0, 0 } },
        { "mono: side off is allowed", 1, { 1, 0, 0 }, false, 0.0f, { 1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto after = c.mid ? mapping::midChanged (c.before, c.value, c.channels)
                                 : mapping::sideChanged (c.before, c.value, c.channels);
        EXPECT_EQ (after.midEnabled, c.after.midEnabled);
        EXPECT_EQ (after.sideEnabled, c.after.sideEnabled);
        EXPECT_EQ (after.request, c.after.request);
    }
}

// Arguments are the previous state, the mid and side values, and the channel count. A stereo
// refresh raises request 1 only when both are off.
TEST (ParameterMapping, FullRefreshOfMidSide)
{
    using MS = mapping::MidSide;

    // Stereo with both off asks for mid; with either on the request is left alone.
    auto both = mapping::refreshMidSide ({ 1, 1, 0 }, 0.0f, 0.0f, 2);
    EXPECT_EQ (both.midEnabled, 0);
    EXPECT_EQ (both.sideEnabled, 0);
    EXPECT_EQ (both.request, 1);

    // With mid on, the earlier request 2 is carried over unchanged.
    auto kept = mapping::refreshMidSide (MS { 1, 1, 2 }, 1.0f, 0.0f, 2);
    EXPECT_EQ (kept.midEnabled, 1);
    EXPECT_EQ (kept.sideEnabled, 0);
    EXPECT_EQ (kept.request, 2);

    // Mono keeps its one channel processed without waiting for an editor.
    for (const auto mid : { 0.0f, 1.0f })
    {
        // Mono forces mid on and side off with no request, whatever the previous state or the mid
        // value.
        auto mono = mapping::refreshMidSide ({ 1, 1, 0 }, mid, 1.0f, 1);
        EXPECT_EQ (mono.midEnabled, 1);
        EXPECT_EQ (mono.sideEnabled, 0);
        EXPECT_EQ (mono.request, 0);
    }
}
