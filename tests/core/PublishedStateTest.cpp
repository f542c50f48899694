/*
 * Tests PublishedState, a view over a prepared processor's shared request flags. The editor-reset
 * test shows that each view reads and clears the processor's editorResetPending itself. Several
 * views over one processor therefore share one pending reset, and whichever view takes it first
 * clears it for all of them. The mid/side test sets the midon and sideon parameters through
 * setParameter and checks which click request the view reports.
 */
#include "core/PublishedState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vandrel::test;
using MidSideRequest = vandrel::PublishedState::MidSideRequest;

TEST (PublishedState, TheEditorResetIsTakenOnceAndClearedForEveryView)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    vandrel::PublishedState published (*processor);
    vandrel::PublishedState secondView (*processor);
    // A freshly prepared processor starts with one reset pending.
    ASSERT_EQ (processor->editorResetPending.load(), 1);

    EXPECT_TRUE (published.takeEditorReset());
    EXPECT_EQ (processor->editorResetPending.load(), 0);
    EXPECT_FALSE (published.takeEditorReset());
    EXPECT_FALSE (secondView.takeEditorReset());

    // The view reads the request where it lives, so one made after the view was taken is seen too.
    processor->editorResetPending.store (1);
    EXPECT_TRUE (secondView.takeEditorReset());
    EXPECT_FALSE (published.takeEditorReset());
}

TEST (PublishedState, MidSideRequestsReadAsTheButtonThatKeepsOneOn)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    const vandrel::PublishedState published (*processor);

    // From both on, the switches turned off in this order.
    const struct
    {
        std::vector<const char*> switchedOff;
        MidSideRequest expected;
    } cases[] = {
        { {}, MidSideRequest::none },
        { { "sideon" }, MidSideRequest::none },
        { { "midon" }, MidSideRequest::none },
        { { "midon", "sideon" }, MidSideRequest::clickMid },
        { { "sideon", "midon" }, MidSideRequest::clickSide },
    };

    // Every case first turns both switches back on, so no state carries over from the previous
    // case. A request appears only when both end up off, and it names the switch other than the
    // one turned off last: midon then sideon gives clickMid.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::StringArray (c.switchedOff.data(), (int) c.switchedOff.size()).joinIntoString (", "));
        setParameter (*processor, "midon", 1.0f);
        setParameter (*processor, "sideon", 1.0f);
        for (const auto* id : c.switchedOff)
            setParameter (*processor, id, 0.0f);
        EXPECT_EQ (published.getMidSideRequest(), c.expected);
    }
}
