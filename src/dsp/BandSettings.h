#pragma once

namespace vandrel
{
// The settings of one band for a block, as plain values: what the parameters ask of the band after
// the mapping rules, built on the audio thread at the start of a block. The defaults are a band's
// own until the parameters first reach it.
struct BandSettings
{
    // 0..1; the compressor's depth is 25 dB times this.
    float compressionAmount = 0.3f;
    float ratio = 4.0f;
    float attackMs = 55.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float lookaheadMs = 0.0f;
    float lookaheadSamples = 0.0f;
    // 0..1, dry/wet of the compression.
    float compMix = 0.5f;
    int gateEnabled = 1;
    float gateThresholdDb = 0.0f;
    float gateFloorDb = 0.0f;
    float satDriveDb = -35.0f;
    float satGainDb = 0.0f;
    // 0..1, dry/wet of the saturation.
    float satMix = 0.0f;
};
} // namespace vandrel
