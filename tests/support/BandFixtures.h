#pragma once

#include "dsp/BandSettings.h"

#include <cmath>

namespace vandrel::test
{
// The settings the plug-in gives band A at its parameter defaults: compression 25 %, ratio 4.2, 65 ms
// attack with 5 % lookahead, 62 ms release, compression mix 33 %, gating 1.5 dB, saturation 80 %,
// saturation mix 24 %. Written out from the figures, not through the plug-in's mapping, so the band
// is tested on its own.
inline BandSettings bandADefaultSettings (double sampleRate)
{
    BandSettings settings;
    settings.compressionAmount = 0.25f;
    settings.ratio = 4.2f;
    settings.attackMs = 65.0f;
    settings.lookaheadMs = 0.05f * 65.0f;
    settings.lookaheadSamples = (float) ((double) (0.05f * 0.065f) * sampleRate);
    settings.attackCoefficient = (float) (1.0 - std::exp (-1.0 / ((double) ((65.0f - 3.25f) * 0.001f) * sampleRate)));
    settings.releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * (double) (62.0f * 0.001f))));
    settings.compMix = 0.33f;
    settings.gateFloorDb = 1.5f;
    settings.gateThresholdDb = 42.5f;
    settings.gateEnabled = 1;
    settings.satDriveDb = 1.6f;
    settings.satGainDb = 1.2582915f;
    settings.satMix = 0.24f;
    return settings;
}
} // namespace vandrel::test
