#include "gui/ScrollMeter.h"
#include "gui/PixelTesting.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using vandrel::ScrollMeter;

constexpr int meterWidth = 720;
constexpr int meterHeight = 214;

// The processor's scope history for all channels and bands, and a meter at the given size.
struct MeterFixture
{
    ScrollMeter::HistoryValue maxima[ScrollMeter::numChannels][ScrollMeter::numBands][ScrollMeter::historyLength];
    ScrollMeter::HistoryValue minima[ScrollMeter::numChannels][ScrollMeter::numBands][ScrollMeter::historyLength];
    ScrollMeter meter;

    explicit MeterFixture (int width = meterWidth, int height = meterHeight)
    {
        meter.setSize (width, height);
        for (int channel = 0; channel < ScrollMeter::numChannels; ++channel)
            for (int band = 0; band < ScrollMeter::numBands; ++band)
                fill (channel, band, 0.0f, 0.0f);
    }

    void fill (int channel, int band, float high, float low)
    {
        for (auto& value : maxima[channel][band])
            value.store (high);
        for (auto& value : minima[channel][band])
            value.store (low);
    }

    void connect (int channel, int band)
    {
        meter.scopeMax[channel][band] = maxima[channel][band];
        meter.scopeMin[channel][band] = minima[channel][band];
    }

    void connectAll()
    {
        for (int channel = 0; channel < ScrollMeter::numChannels; ++channel)
            for (int band = 0; band < ScrollMeter::numBands; ++band)
                connect (channel, band);
    }

    void enable (bool mid, bool side)
    {
        meter.channelEnabled[0] = mid ? 1 : 0;
        meter.channelEnabled[1] = side ? 1 : 0;
    }

    void solo (int band)
    {
        meter.anySolo = 1;
        meter.soloFlags[band] = 1;
    }

    juce::Image paint()
    {
        return vandrel::test::render (meter.getWidth(),
                                      meter.getHeight(),
                                      [this] (juce::Graphics& g) { meter.paintEntireComponent (g, false); });
    }
};

// Rows between fromY and toY in which column x of two pictures differ, as [first, last + 1)
// (empty if none).
juce::Range<int> differingRows (const juce::Image& a, const juce::Image& b, int x, int fromY = 0, int toY = -1)
{
    int first = -1, last = -1;
    for (int y = fromY; y < (toY < 0 ? a.getHeight() : toY); ++y)
        if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
        {
            if (first < 0)
                first = y;
            last = y;
        }

    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

bool sameInArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::MouseEvent mouseEventFor (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             { 10.0f, 10.0f },
             {},
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             { 10.0f, 10.0f },
             now,
             1,
             false };
}

//==================================================================================================
// Geometry

TEST (ScrollMeterGeometry, waveformAndTrailColumnsAt720By214)
{
    EXPECT_FLOAT_EQ (ScrollMeter::columnX (0, 720.0f), 718.0f);
    EXPECT_NEAR (ScrollMeter::columnX (448, 720.0f), 4.187f, 0.001f);
    EXPECT_FLOAT_EQ (ScrollMeter::columnWidth (720.0f), 1.44f);

    const float starts[] = { 3.7f, 182.45f, 361.2f, 539.95f };
    for (int band = 0; band < 4; ++band)
        EXPECT_NEAR (ScrollMeter::trailColumnX (band, 720.0f), starts[band], 1.0e-4f) << "band " << band;
    EXPECT_NEAR (ScrollMeter::trailColumnWidth (720.0f), 175.85f, 1.0e-4f);
}

TEST (ScrollMeterGeometry, trailBarCentresOnTheDefaultScale)
{
    const struct
    {
        float gainDb;
        int channel;
        float fractionOfHeight;
    } cases[] = {
        { 0.0f, 0, 0.319f },
        { 0.0f, 1, 0.681f },
        { -8.0f, 0, 0.585f },
        { -8.0f, 1, 0.415f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ScrollMeter::trailY (c.gainDb, c.channel, 6.0f, -8.0f, 214.0f) / 214.0f,
                     c.fractionOfHeight,
                     0.0005f)
            << c.gainDb << " dB, channel " << c.channel;
}

TEST (ScrollMeterGeometry, triggerStartsAtTheFirstFallingZeroCrossingOfTheMaxima)
{
    // A wave above zero whose maximum drops to or below zero in the one column `crossingAt` back
    // from the newest complete column (writeIndex - 1).
    const auto history = [] (int writeIndex, int crossingAt)
    {
        std::vector<ScrollMeter::HistoryValue> maxima (ScrollMeter::historyLength);
        for (auto& value : maxima)
            value.store (0.3f);
        maxima[(size_t) ((writeIndex + 899 + crossingAt) % 900)].store (-0.2f);
        return maxima;
    };

    const struct
    {
        int writeIndex;
        int crossingAt;
        int expected;
    } cases[] = {
        { 100, 0, 0 },       // the newest complete column itself
        { 100, -10, -10 },   //
        { 3, -20, -20 },     // reading back across the start of the ring
        { 100, -149, -149 }, // the last column searched
        { 100, -150, -150 }, // too far back: start 150 columns back anyway
    };

    for (const auto& c : cases)
    {
        const auto maxima = history (c.writeIndex, c.crossingAt);
        EXPECT_EQ (ScrollMeter::triggerOffset (maxima.data(), c.writeIndex), c.expected)
            << "write index " << c.writeIndex << ", crossing " << c.crossingAt;
    }

    // Rising through zero 10 columns back (older negative, newer positive) does not trigger.
    std::vector<ScrollMeter::HistoryValue> rising (ScrollMeter::historyLength);
    for (auto& value : rising)
        value.store (-0.2f);
    for (int n = 0; n > -10; --n)
        rising[(size_t) ((100 + 899 + n) % 900)].store (0.3f);
    EXPECT_EQ (ScrollMeter::triggerOffset (rising.data(), 100), -150);
}

//==================================================================================================
// Values and scale

TEST (ScrollMeter, positiveGainsShrinkEachPaintNegativeOnesStay)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "active");
        MeterFixture fixture;
        auto& meter = fixture.meter;
        fixture.enable (true, false);
        meter.bypassed = bypassed ? 1 : 0;
        meter.bandGainDb[0][0] = 10.0f;
        meter.bandGainDb[0][1] = -3.0f;
        meter.bandGainDb[1][0] = 10.0f; // side channel disabled: left alone

        fixture.paint();
        EXPECT_FLOAT_EQ (meter.bandGainDb[0][0], 1.5f);
        EXPECT_FLOAT_EQ (meter.smoothedGainDb[0][0], 0.75f);
        fixture.paint();
        EXPECT_FLOAT_EQ (meter.bandGainDb[0][0], 0.225f);
        EXPECT_FLOAT_EQ (meter.smoothedGainDb[0][0], 0.4875f);

        EXPECT_FLOAT_EQ (meter.bandGainDb[0][1], -3.0f);
        EXPECT_FLOAT_EQ (meter.smoothedGainDb[0][1], -2.25f);
        EXPECT_FLOAT_EQ (meter.bandGainDb[1][0], 10.0f);
        EXPECT_FLOAT_EQ (meter.smoothedGainDb[1][0], 0.0f);

        // The trail keeps one smoothed value per paint, the disabled channel none.
        EXPECT_EQ (meter.trailIndex, 2);
        EXPECT_FLOAT_EQ (meter.trail[0][0][0], 0.75f);
        EXPECT_FLOAT_EQ (meter.trail[0][0][1], 0.4875f);
        EXPECT_FLOAT_EQ (meter.trail[0][1][0], 0.0f);
    }
}

TEST (ScrollMeter, scaleWidensAtOnceAndShrinksBackSlowlyToItsMinimum)
{
    // Small, since it takes thousands of paints; the scale does not depend on the size.
    MeterFixture fixture (40, 20);
    auto& meter = fixture.meter;
    fixture.enable (true, false);
    meter.bandGainDb[0][0] = -12.0f;

    // Band A pushes the bottom to -12 - 2.8 dB; bands B to D (0 dB) each let it climb one step.
    fixture.paint();
    EXPECT_NEAR (meter.scaleBottom, -14.8f + 3 * 0.0002f, 1.0e-5f);
    EXPECT_NEAR (meter.displayBottom, -8.0f + (meter.scaleBottom + 8.0f) * 0.01f, 1.0e-5f);
    EXPECT_FLOAT_EQ (meter.scaleTop, 6.0f);

    meter.bandGainDb[0][0] = 0.0f;
    fixture.paint();
    EXPECT_NEAR (meter.scaleBottom, -14.8f + 7 * 0.0002f, 1.0e-5f);

    // Four updates per paint, 0.0002 dB each, until it is back at -8; then it stays. (Single
    // precision steps of 0.0002 near -10 dB are not exact, hence the tolerance of 1 %.)
    const auto expectedPaints = (14.8 - 7 * 0.0002 - 8.0) / (4 * 0.0002);
    int paints = 0;
    while (meter.scaleBottom < -8.0f && paints < 10000)
    {
        fixture.paint();
        ++paints;
    }
    EXPECT_NEAR (paints, expectedPaints, expectedPaints * 0.01);
    EXPECT_EQ (meter.scaleBottom, -8.0f);
    fixture.paint();
    EXPECT_EQ (meter.scaleBottom, -8.0f);

    // A large positive value widens the top: 40 dB in band C is shown as 6 dB, plus 2.8 dB of
    // headroom; band D's update takes one step back.
    meter.bandGainDb[0][2] = 40.0f;
    fixture.paint();
    EXPECT_NEAR (meter.scaleTop, 6.0f + 2.8f - 0.0002f, 1.0e-5f);
}

//==================================================================================================
// Pictures

TEST (ScrollMeter, trailMarkersSitAtTheirValueOnTheScale)
{
    MeterFixture fixture;
    fixture.enable (true, true);
    MeterFixture empty;
    const auto trails = fixture.paint();
    const auto nothing = empty.paint();

    // At 0 dB on the default scale: mid at 0.319 H, side at 0.681 H. Column x = 100 lies in band A's
    // trail column, right of the glass highlight; the upper marker is mid's, the lower side's.
    const auto mid = differingRows (trails, nothing, 100, 0, meterHeight / 2);
    const auto side = differingRows (trails, nothing, 100, meterHeight / 2, meterHeight);
    ASSERT_FALSE (mid.isEmpty());
    ASSERT_FALSE (side.isEmpty());
    EXPECT_NEAR ((float) (mid.getStart() + mid.getEnd()) * 0.5f, 0.319f * meterHeight, 1.0f);
    EXPECT_NEAR ((float) (side.getStart() + side.getEnd()) * 0.5f, 0.681f * meterHeight, 1.0f);

    // Band B's column starts at x = 182.45: nothing drawn in the gap before it.
    const int midMarkerRow = (int) (0.319f * meterHeight);
    EXPECT_EQ (trails.getPixelAt (181, midMarkerRow), nothing.getPixelAt (181, midMarkerRow));
    EXPECT_NE (trails.getPixelAt (183, midMarkerRow), nothing.getPixelAt (183, midMarkerRow));
}

TEST (ScrollMeter, waveformsAreMovedByTheNetGainMidUpSideDownMirrored)
{
    // Every column from -0.1 to +0.1; 0 dB net gain on the default scale moves the centre line by
    // 0.25 * 8 / 14 of the height.
    MeterFixture fixture;
    MeterFixture withoutWaves;
    for (auto* f : { &fixture, &withoutWaves })
        f->enable (true, true);
    fixture.fill (0, 0, 0.1f, -0.1f);
    fixture.fill (1, 0, 0.1f, -0.1f);
    fixture.connect (0, 0);
    fixture.connect (1, 0);

    const auto waves = fixture.paint();
    const auto noWaves = withoutWaves.paint();

    // x = 359 lies between the trail columns of bands B and C.
    const auto offset = 0.25f * 8.0f / 14.0f;
    const auto H = (float) meterHeight;
    const auto mid = differingRows (waves, noWaves, 359, 0, meterHeight / 2 + 10);
    EXPECT_NEAR (mid.getStart(), (0.48f - offset - 0.1f) * H, 1.0f);
    EXPECT_NEAR (mid.getEnd(), (0.48f - offset + 0.1f) * H + 4.0f, 1.0f);

    const auto side = differingRows (waves, noWaves, 359, meterHeight / 2 + 10, meterHeight);
    EXPECT_NEAR (side.getStart(), (0.52f + offset - 0.1f) * H, 1.0f);
    EXPECT_NEAR (side.getEnd(), (0.52f + offset + 0.1f) * H + 4.0f, 1.0f);
}

TEST (ScrollMeter, silentColumnsDrawAFlatLineOnTheCentre)
{
    MeterFixture fixture;
    MeterFixture withoutWaves;
    fixture.enable (true, false);
    withoutWaves.enable (true, false);
    fixture.fill (0, 0, -0.5f, 0.5f); // never filled: maximum -0.5, minimum +0.5
    fixture.connect (0, 0);

    const auto line = differingRows (fixture.paint(), withoutWaves.paint(), 359);
    const auto centre = (0.48f - 0.25f * 8.0f / 14.0f) * (float) meterHeight;
    EXPECT_NEAR (line.getStart(), centre, 1.0f);
    EXPECT_NEAR (line.getLength(), 4, 1);
}

TEST (ScrollMeter, withBandBSoloedOnlyBandBIsDrawnInBothChannels)
{
    // Waveforms: the other bands' data makes no difference.
    MeterFixture allBands;
    MeterFixture onlyB;
    MeterFixture noData;
    for (auto* f : { &allBands, &onlyB, &noData })
    {
        f->enable (true, true);
        f->solo (1);
        for (int channel = 0; channel < 2; ++channel)
            for (int band = 0; band < 4; ++band)
                f->fill (channel, band, 0.02f * (float) (band + 1), -0.02f * (float) (band + 1));
    }
    allBands.connectAll();
    onlyB.connect (0, 1);
    onlyB.connect (1, 1);

    const auto all = allBands.paint();
    const auto b = onlyB.paint();
    const auto none = noData.paint();
    EXPECT_TRUE (vandrel::test::samePixels (all, b));
    EXPECT_FALSE (sameInArea (b, none, { 0, 0, meterWidth, meterHeight / 2 }));
    EXPECT_FALSE (sameInArea (b, none, { 0, meterHeight / 2, meterWidth, meterHeight / 2 }));

    // Trail bars: only band B's column shows any.
    MeterFixture trailsOnly;
    trailsOnly.enable (true, true);
    trailsOnly.solo (1);
    MeterFixture disabled;
    const auto trails = trailsOnly.paint();
    const auto blank = disabled.paint();

    for (int band = 0; band < 4; ++band)
    {
        const auto x = (int) std::ceil (ScrollMeter::trailColumnX (band, (float) meterWidth));
        const juce::Rectangle<int> column (x,
                                           2,
                                           (int) ScrollMeter::trailColumnWidth ((float) meterWidth) - 1,
                                           meterHeight - 4);
        EXPECT_EQ (sameInArea (trails, blank, column), band != 1) << "band " << band;
    }
}

TEST (ScrollMeter, withOneInputChannelOnlyTheUpperHalfIsDrawn)
{
    // The editor never enables the side channel of a one-channel bus; its buffers may still be set.
    MeterFixture mono;
    MeterFixture stereo;
    MeterFixture blank;
    for (auto* f : { &mono, &stereo })
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int band = 0; band < 4; ++band)
                f->fill (channel, band, 0.05f, -0.05f);
        f->connectAll();
    }
    mono.enable (true, false);
    stereo.enable (true, true);

    const auto monoPicture = mono.paint();
    const auto stereoPicture = stereo.paint();
    const auto blankPicture = blank.paint();
    const juce::Rectangle<int> lowerPart (2,
                                          (int) (0.6f * meterHeight),
                                          meterWidth - 4,
                                          meterHeight - 3 - (int) (0.6f * meterHeight));
    const juce::Rectangle<int> upperPart (2, 4, meterWidth - 4, (int) (0.4f * meterHeight));

    EXPECT_TRUE (sameInArea (monoPicture, blankPicture, lowerPart));
    EXPECT_FALSE (sameInArea (monoPicture, blankPicture, upperPart));
    EXPECT_FALSE (sameInArea (stereoPicture, blankPicture, lowerPart));
}

TEST (ScrollMeter, bypassedShowsOnlyTheDimmedLabel)
{
    MeterFixture withData;
    MeterFixture withoutData;
    MeterFixture active;
    withData.enable (true, true);
    withData.connectAll();
    for (int channel = 0; channel < 2; ++channel)
        for (int band = 0; band < 4; ++band)
            withData.fill (channel, band, 0.1f, -0.1f);
    withData.meter.bandGainDb[0][0] = -6.0f;
    withData.meter.hovered = 1;
    withData.meter.bypassed = 1;
    withoutData.meter.bypassed = 1;

    const auto bypassed = withData.paint();
    EXPECT_TRUE (vandrel::test::samePixels (bypassed, withoutData.paint()));

    // "BYPASSED" centred at 0.5 W with its baseline at 0.7 H, dim cyan under the dark overlay.
    const auto plain = active.paint();
    const auto isText = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 30; };
    const auto text = vandrel::test::boundsOfPixels (bypassed, isText);
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.toFloat().getCentreX(), 0.5f * meterWidth, 4.0f);
    EXPECT_NEAR (text.getBottom(), (int) (0.7f * meterHeight), 2);
    EXPECT_GT (text.getWidth(), 200);
    EXPECT_TRUE (vandrel::test::boundsOfPixels (plain, isText).isEmpty());

    // The overlay lifts black to a dark grey (#1A1A1A at half alpha) away from the text.
    const auto overlaid = bypassed.getPixelAt (650, 30);
    const auto bare = plain.getPixelAt (650, 30);
    EXPECT_NEAR ((int) overlaid.getRed() - (int) bare.getRed(), 12, 2);
    EXPECT_NEAR ((int) overlaid.getBlue() - (int) bare.getBlue(), 12, 2);

    // The scale and smoothing keep running underneath.
    EXPECT_LT (withData.meter.scaleBottom, -8.7f);
    EXPECT_FLOAT_EQ (withData.meter.smoothedGainDb[0][0], -3.0f);
}

TEST (ScrollMeter, hoverShowsTheScaleSpanAtTheTopRight)
{
    MeterFixture hovered;
    MeterFixture plain;
    hovered.meter.mouseMove (mouseEventFor (hovered.meter));
    EXPECT_EQ (hovered.meter.hovered, 1);

    const auto withLabel = hovered.paint();
    const auto without = plain.paint();
    juce::Rectangle<int> changed;
    bool any = false;
    for (int y = 0; y < meterHeight; ++y)
        for (int x = 0; x < meterWidth; ++x)
            if (withLabel.getPixelAt (x, y) != without.getPixelAt (x, y))
            {
                changed = any ? changed.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }

    // "18dB scale (wet)", right-aligned at 0.985 W on the baseline 0.15 H.
    ASSERT_TRUE (any);
    EXPECT_NEAR (changed.getRight(), 0.985f * meterWidth, 3.0f);
    EXPECT_GT (changed.getWidth(), 100);
    EXPECT_LE (changed.getBottom(), (int) (0.15f * meterHeight) + 5);
    EXPECT_GE (changed.getY(), (int) (0.15f * meterHeight) - 17);

    hovered.meter.mouseExit (mouseEventFor (hovered.meter));
    EXPECT_EQ (hovered.meter.hovered, 0);
    EXPECT_TRUE (vandrel::test::samePixels (hovered.paint(), plain.paint()));
}

TEST (ScrollMeter, aClickSendsAChangeMessage)
{
    struct Counter : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } counter;

    ScrollMeter meter;
    meter.setSize (100, 40);
    meter.addChangeListener (&counter);
    meter.mouseDown (mouseEventFor (meter));
    meter.dispatchPendingMessages();
    EXPECT_EQ (counter.calls, 1);
    meter.removeChangeListener (&counter);
}
} // namespace
