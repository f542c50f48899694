/*
 * Makes typefaces from the font files compiled into the binary resources, each call turning the
 * same bytes into a new typeface object.
 */
#include "gui/EmbeddedFonts.h"

#include "VandrelResources.h"

namespace vandrel
{
juce::Typeface::Ptr createSansTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (VandrelResources::interBoldFont_otf,
                                                    (size_t) VandrelResources::interBoldFont_otfSize);
}

juce::Typeface::Ptr createMonoTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (VandrelResources::monoBoldFont_ttf,
                                                    (size_t) VandrelResources::monoBoldFont_ttfSize);
}
} // namespace vandrel
