#pragma once

#include "dsp/BandSettings.h"

#include <array>

namespace vandrel
{
// Conversions from the host parameters' plain values to the settings of the signal path. Each rule
// exists once here; the per-parameter listener and the full refresh both call it.
namespace mapping
{
// Switch values become flags by truncation toward zero.
int switchFlag (float plainValue) noexcept;

// Percent to a 0..1 fraction.
float fractionFromPercent (float percent) noexcept;

// Release time (ms) to the compressor's release coefficient; times below 0.0001 ms follow at once.
float releaseCoefficient (float releaseMs, double sampleRate) noexcept;

struct SaturationSettings
{
    float driveDb;
    float gainDb;
};

// Saturation percent to the drive (−40..+12 dB) and the stage's output gain (0..4.8 dB).
SaturationSettings saturation (float percent) noexcept;

struct GateSettings
{
    std::array<float, 4> thresholdDb; // bands A..D
    float floorDb;
    int enabled;
};

// Gating floor (dB) to the per-band gate thresholds and the on flag.
GateSettings gate (float floorDb) noexcept;

// Fixed per-band compressor settings that no parameter controls.
inline constexpr std::array<float, 4> bandRatios { 4.2f, 4.4f, 4.5f, 4.5f };
inline constexpr std::array<float, 4> bandAttackMs { 65.0f, 55.0f, 45.0f, 40.0f };
inline constexpr std::array<float, 4> bandAttackSeconds { 0.065f, 0.055f, 0.045f, 0.04f };

struct AttackSettings
{
    float attackMs;
    float lookaheadMs;
    float lookaheadSamples;
    float attackCoefficient;
};

// The attack rule: the lookahead takes a fraction of the attack time, and the rest of the attack
// time sets the coefficient.
AttackSettings
attack (float attackMs, float attackSeconds, int lookaheadEnabled, float lookaheadFraction, double sampleRate) noexcept;

struct Lookahead
{
    float lookaheadMs;
    float lookaheadSamples;
};

// With more of the compressed signal in the mix the lookahead shrinks, reaching none at 75 %.
Lookahead lookaheadForMix (float compMix, float lookaheadFraction, float attackMs, double sampleRate) noexcept;

// Every band looks ahead by this fraction of its attack time (less as the compression mix grows).
inline constexpr int bandLookaheadEnabled = 1;
inline constexpr float bandLookaheadFraction = 0.05f;

// The plain values of the parameters that reach one band.
struct BandParameterValues
{
    float compressionPercent;
    float releaseMs;
    float compMixPercent;
    float saturationPercent;
    float satMixPercent;
    float floorDb;
};

// All the rules above for one band (0..3 = A..D) at a sample rate: the band's settings for a block.
BandSettings bandSettings (const BandParameterValues& values, int band, double sampleRate) noexcept;

// Mid/Side switching. midSideRequest: 0 none, 1 the editor should click Mid on, 2 Side on.
struct MidSide
{
    int midEnabled;
    int sideEnabled;
    int request;
};

MidSide midChanged (MidSide current, float plainValue, int numChannels) noexcept;
MidSide sideChanged (MidSide current, float plainValue, int numChannels) noexcept;
// The full refresh's rule, given both switch values.
MidSide refreshMidSide (MidSide current, float midValue, float sideValue, int numChannels) noexcept;
} // namespace mapping
} // namespace vandrel
