/*
 * Draws switches as lamp pictures, knobs as frames of a filmstrip, and popups, bubbles and combo
 * boxes in flat colours, with an embedded sans typeface for most text and a mono one for labels. A
 * Variant picks the lamp and strip pictures and two text settings: the default constructor takes
 * the small lamps and knob strip, SCLookAndFeelBig the wide lamps and large strip. Pictures are
 * fetched through ImageCache when painting rather than held as members.
 */
#include "gui/SCLookAndFeel.h"

#include "VandrelResources.h"
#include "gui/EmbeddedFonts.h"

namespace vandrel
{
namespace
{
const juce::Colour buttonTextOnColour { 0xffff6666 };
const juce::Colour buttonTextOffColour { 0xffb2b2b2 };
constexpr float buttonTextHeight = 10.0f;
constexpr float alertMessageHeight = 14.0f;
} // namespace

SCLookAndFeel::SCLookAndFeel()
    : SCLookAndFeel (Variant { VandrelResources::ledOff_png,
                               VandrelResources::ledOff_pngSize,
                               VandrelResources::ledOn_png,
                               VandrelResources::ledOn_pngSize,
                               VandrelResources::knobSmallStrip_png,
                               VandrelResources::knobSmallStrip_pngSize,
                               7,
                               false })
{
}

SCLookAndFeel::SCLookAndFeel (const Variant& v)
    : variant (v)
    , typeface (createSansTypeface())
{
}

juce::Font SCLookAndFeel::sansFont() const { return juce::Font (typeface); }

// Any font asked for through this look-and-feel gets the embedded sans typeface.
juce::Typeface::Ptr SCLookAndFeel::getTypefaceForFont (const juce::Font&) { return typeface; }

void SCLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // ImageCache keeps decoded pictures, so repeated paints do not decode the data again.
    const auto picture = button.getToggleState()
                             ? juce::ImageCache::getFromMemory (variant.ledOnData, variant.ledOnSize)
                             : juce::ImageCache::getFromMemory (variant.ledOffData, variant.ledOffSize);

    // The whole picture is stretched over the button's bounds.
    g.drawImage (picture, 0, 0, button.getWidth(), button.getHeight(), 0, 0, picture.getWidth(), picture.getHeight());
}

juce::Font SCLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return sansFont().withHeight (buttonTextHeight);
}

void SCLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The framework's text-button layout, shifted up and to the left so that the letter sits over
    // the empty left part of the lamp picture.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.getToggleState() ? buttonTextOnColour : buttonTextOffColour);

    // For a 20 by 20 button with the 10-pixel font: yIndent 4, cornerSize 10, fontHeight 6, both
    // indents min (6, 7) = 6, text width 8, text height 12, or 16 when the variant takes one
    // indent; the box starts at y 2 and textOffsetX pixels left of x 6.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) button.getHeight() * 0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    const int textHeight = button.getHeight() - (variant.textTakesOneIndent ? yIndent : 2 * yIndent);

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(),
                          leftIndent - variant.textOffsetX,
                          yIndent - 2,
                          textWidth,
                          textHeight,
                          juce::Justification::centred,
                          2);
}

juce::Font SCLookAndFeel::getAlertWindowMessageFont() { return sansFont().withHeight (alertMessageHeight); }

void SCLookAndFeel::drawBubble (juce::Graphics& g,
                                juce::BubbleComponent&,
                                const juce::Point<float>&,
                                const juce::Rectangle<float>& body)
{
    g.setColour (popupColour);
    g.fillRoundedRectangle (body, 2.0f);
}

void SCLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int) { g.fillAll (popupColour); }

// Popup menus, combo boxes and slider popups use the sans typeface with no height set here.
juce::Font SCLookAndFeel::getPopupMenuFont() { return sansFont(); }

void SCLookAndFeel::drawComboBox (
    juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The framework's box, filled in our colour, without an outline, with barely rounded corners.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 1.0f;
    g.setColour (comboBoxColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);

    juce::Path arrow;
    // A chevron 14 pixels wide and 5 deep: for a 100 by 20 box it runs from (73, 8) down to (80,
    // 13) and up to (87, 8).
    arrow.startNewSubPath ((float) (width - 27), (float) (height / 2 - 2));
    arrow.lineTo ((float) (width - 20), (float) (height / 2 + 3));
    arrow.lineTo ((float) (width - 13), (float) (height / 2 - 2));

    // Nearly opaque when enabled, faint when disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font SCLookAndFeel::getComboBoxFont (juce::ComboBox&) { return sansFont(); }

void SCLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Unlike the framework, the text may run under the arrow.
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font SCLookAndFeel::getLabelFont (juce::Label&)
{
    // Made on the first label that asks and kept, so later labels share the one typeface.
    if (monoTypeface == nullptr)
        monoTypeface = createMonoTypeface();

    return juce::Font (monoTypeface);
}

void SCLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory (variant.knobStripData, variant.knobStripSize);
    const int stripWidth = strip.getWidth();

    // A picture that failed to decode has no frames to show.
    if (stripWidth <= 0)
        return;

    // Frames are square and stacked top to bottom. Rounding up means any position above the
    // minimum already moves the knob off its first frame.
    const int frameCount = strip.getHeight() / stripWidth;
    // For a strip of 128 frames, position 0.001 gives ceil (0.127) = frame 1 and 1.0 gives frame
    // 127; a strip shorter than one frame has zero frames and shows frame 0.
    const int frame = juce::jlimit (0,
                                    juce::jmax (0, frameCount - 1),
                                    (int) std::ceil ((double) (frameCount - 1) * (double) sliderPos));

    // For a 60 by 60 area at x 0: radius 29.5, destX (int) -0.5 = 0, size 58, so the frame sits
    // one pixel left of and above the area's centre.
    const float radius = juce::jmin ((float) width * 0.5f, (float) height * 0.5f) - 0.5f;
    const int destX = (int) ((float) x - 1.0f + (float) width * 0.5f - radius);
    const int destY = (int) ((float) y - 1.0f + (float) height * 0.5f - radius);
    const int size = 2 * (int) radius;

    g.drawImage (strip, destX, destY, size, size, 0, frame * stripWidth, stripWidth, stripWidth);
}

juce::Font SCLookAndFeel::getSliderPopupFont (juce::Slider&) { return sansFont(); }

// The wide lamps and large knob strip, with its own two text settings.
SCLookAndFeelBig::SCLookAndFeelBig()
    : SCLookAndFeel (Variant { VandrelResources::ledWideOff_png,
                               VandrelResources::ledWideOff_pngSize,
                               VandrelResources::ledWideOn_png,
                               VandrelResources::ledWideOn_pngSize,
                               VandrelResources::knobLargeStrip_png,
                               VandrelResources::knobLargeStrip_pngSize,
                               4,
                               true })
{
}
} // namespace vandrel
