#include "dsp/AutoGain.h"

#include <gtest/gtest.h>

namespace vandrel
{
namespace
{
TEST (AutoGainTest, TenDecibelLoudnessDifferenceRaisesSharedGainByTheTimeConstantStep)
{
    AutoGain autoGain;
    autoGain.prepare (2, 512, 48000.0, 6.0f, 5.0f, -5.0f, 0.1f);
    autoGain.loudnessIn = -10.0f;
    autoGain.loudnessOut = -20.0f;
    autoGain.updateGainFromLoudness (512);
    EXPECT_NEAR (autoGain.gainDb[0], 0.017778f, 1.0e-6f);
    EXPECT_EQ (autoGain.gainDb[1], autoGain.gainDb[0]);
}
} // namespace
} // namespace vandrel
