/*
 * Turns plain host parameter values into per-band DSP settings. bandSettings clamps the band to
 * 0..3 and combines smaller mappings: percent fractions, the release coefficient, attack and a
 * mix-dependent lookahead, gate thresholds, and saturation drive and gain. The mid/side functions
 * update a MidSide state from switch values and the channel count, setting request when both
 * channels end up off. Each function is noexcept and depends only on its arguments.
 */
#include "core/ParameterMapping.h"

#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vandrel::mapping
{
// NaN and infinity give 0; finite values truncate toward zero, so 0.7 gives 0 and 1.0 gives 1.
int switchFlag (float plainValue) noexcept { return std::isfinite (plainValue) ? (int) plainValue : 0; }

float fractionFromPercent (float percent) noexcept { return percent * 0.01f; }

float releaseCoefficient (float releaseMs, double sampleRate) noexcept
{
    // The negated comparison also catches NaN: negative, zero and NaN times all give a coefficient
    // of 1.
    if (! (releaseMs >= 0.0001f))
        return 1.0f;
    return vandrel::onePoleCoefficient ((double) (releaseMs * 0.001f), sampleRate);
}

SaturationSettings saturation (float percent) noexcept
{
    // 0% gives -40 dB and 100% gives 12 dB; 50% gives -14 dB. The clamps bound values outside
    // 0..100.
    auto driveDb = percent * 0.52f - 40.0f;
    driveDb = std::min (driveDb, 12.0f);
    driveDb = std::max (driveDb, -40.0f);

    // x maps drive -40..12 dB onto 0..1, and the gain is 4.8 · x⁶: 100% gives 4.8 dB, 50% (x =
    // 0.5) gives 0.075 dB.
    const auto x = driveDb * 0.01923077f + 0.7692308f;
    const auto x2 = x * x;
    return { driveDb, 4.8f * (x2 * x2 * x2) };
}

GateSettings gate (float floorDb) noexcept
{
    constexpr std::array<float, 4> baseThresholdDb { 65.0f, 67.5f, 70.0f, 72.5f };

    // s is floorDb / 6, kept at least 0.0001. At the default 1.5 dB, s = 0.25, offset = -22.5 dB
    // and the thresholds are 42.5, 45, 47.5 and 50.
    const auto s = std::max (floorDb * 0.16666667f, 0.0001f);
    const auto offsetDb = -45.0f * std::sqrt (s);

    GateSettings settings {};
    for (size_t band = 0; band < 4; ++band)
        settings.thresholdDb[band] = baseThresholdDb[band] + offsetDb;
    settings.floorDb = floorDb;
    // Any floor at or below 0.01 dB leaves the gate off.
    settings.enabled = floorDb > 0.01f ? 1 : 0;
    return settings;
}

AttackSettings
attack (float attackMs, float attackSeconds, int lookaheadEnabled, float lookaheadFraction, double sampleRate) noexcept
{
    AttackSettings settings { attackMs, 0.0f, 0.0f, 1.0f };

    if (lookaheadEnabled != 0)
    {
        settings.lookaheadMs = lookaheadFraction * attackMs;
        settings.lookaheadSamples = (float) ((double) (lookaheadFraction * attackSeconds) * sampleRate);
    }

    // If the lookahead takes up the whole attack, the coefficient stays at its initial 1.
    const auto restMs = attackMs - settings.lookaheadMs;
    if (restMs >= 0.0001f)
        settings.attackCoefficient = vandrel::onePoleCoefficient ((double) (restMs * 0.001f), sampleRate);

    return settings;
}

Lookahead lookaheadForMix (float compMix, float lookaheadFraction, float attackMs, double sampleRate) noexcept
{
    float fraction = 0.0f;
    // The full fraction applies up to a mix of 0.33, none from 0.75, and a straight line between;
    // 2.3809524 is 1 / 0.42, so at 0.33 the factor is 1 and at 0.54 it is 0.5.
    if (compMix <= 0.33f)
        fraction = lookaheadFraction;
    else if (compMix < 0.75f)
        fraction = lookaheadFraction * 2.3809524f * (0.75f - compMix);

    const auto lookaheadMs = fraction * attackMs;
    return { lookaheadMs, (float) ((double) (lookaheadMs * 0.001f) * sampleRate) };
}

BandSettings bandSettings (const BandParameterValues& values, int band, double sampleRate) noexcept
{
    // Clamping keeps every per-band array index in range for any band number.
    const auto b = (size_t) std::clamp (band, 0, 3);
    BandSettings settings;

    settings.compressionAmount = fractionFromPercent (values.compressionPercent);
    settings.ratio = bandRatios[b];

    const auto attackSettings =
        attack (bandAttackMs[b], bandAttackSeconds[b], bandLookaheadEnabled, bandLookaheadFraction, sampleRate);
    settings.attackMs = attackSettings.attackMs;
    settings.attackCoefficient = attackSettings.attackCoefficient;
    settings.releaseCoefficient = releaseCoefficient (values.releaseMs, sampleRate);

    // The lookahead follows the mix; the attack coefficient keeps the unreduced lookahead's value.
    settings.compMix = fractionFromPercent (values.compMixPercent);
    const auto lookahead = lookaheadForMix (settings.compMix, bandLookaheadFraction, settings.attackMs, sampleRate);
    settings.lookaheadMs = lookahead.lookaheadMs;
    settings.lookaheadSamples = lookahead.lookaheadSamples;

    const auto gateSettings = gate (values.floorDb);
    settings.gateEnabled = gateSettings.enabled;
    // The gate mapping builds all four thresholds; only this band's is kept.
    settings.gateThresholdDb = gateSettings.thresholdDb[b];
    settings.gateFloorDb = gateSettings.floorDb;

    const auto saturationSettings = saturation (values.saturationPercent);
    settings.satDriveDb = saturationSettings.driveDb;
    settings.satGainDb = saturationSettings.gainDb;
    settings.satMix = fractionFromPercent (values.satMixPercent);
    return settings;
}

MidSide midChanged (MidSide current, float plainValue, int numChannels) noexcept
{
    // A mono instance keeps mid on and side as it was, and clears the request.
    if (numChannels <= 1)
        return { 1, current.sideEnabled, 0 };

    const auto mid = switchFlag (plainValue);
    // Both off after this change sets request to 2, not the 1 that sideChanged and refreshMidSide
    // use.
    return { mid, current.sideEnabled, (mid != 0 || current.sideEnabled != 0) ? 0 : 2 };
}

MidSide sideChanged (MidSide current, float plainValue, int numChannels) noexcept
{
    const auto side = switchFlag (plainValue);
    // On a mono instance side can be switched off but never on.
    if (numChannels > 1 || side == 0)
        current.sideEnabled = side;

    // Request is cleared whenever either channel stays on.
    current.request = (current.midEnabled == 0 && current.sideEnabled == 0) ? 1 : 0;
    return current;
}

MidSide refreshMidSide (MidSide current, float midValue, float sideValue, int numChannels) noexcept
{
    // A mono instance keeps its only channel processed and asks for nothing: switching the mid
    // channel off here would leave a mono track unprocessed until an editor clicked it back on.
    if (numChannels <= 1)
        return { 1, 0, 0 };

    current.midEnabled = switchFlag (midValue);
    current.sideEnabled = switchFlag (sideValue);
    // Unlike sideChanged, this only sets the request; if either channel is on, the incoming
    // request is kept as it was.
    if (current.midEnabled == 0 && current.sideEnabled == 0)
        current.request = 1;
    return current;
}
} // namespace vandrel::mapping
