/*
 * Tests the plugin editor against a processor prepared at 48 kHz with 512-sample blocks.
 * EditorFixture creates the editor from its processor and destroys it first. Tests run the
 * editor's refresh by calling timerCallback directly through tick, then run the message loop
 * through settle so asynchronous parameter updates arrive. The tests cover layout, a snapshot
 * written to the build directory, bypass by clicking the meter, the rules that keep mono, mid or
 * side switched on, the reset of controls on the first refresh, the alternating loudness
 * read-outs, and creating editors while another thread processes audio.
 */
#include "gui/VandrelAudioProcessorEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vandrel::test;

namespace
{
struct EditorFixture
{
    explicit EditorFixture (int channels = 2)
        : processor (makePreparedProcessor (channels, 48000.0, 512))
    {
        // createEditor returns the base editor type. The dynamic_cast gives access to members that
        // the tests reach directly, such as the displays and buttons.
        editor.reset (dynamic_cast<VandrelAudioProcessorEditor*> (processor->createEditor()));
    }

    ~EditorFixture()
    {
        // A JUCE editor keeps a reference to its processor, so it is destroyed before the
        // processor.
        editor.reset();
        processor.reset();
    }

    // The attachments and button clicks deliver some of their work asynchronously.
    void settle() { runMessageLoopFor (30); }

    // This is static so that a test building its own processor and editor, without the fixture,
    // can also run the loop.
    static void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Calling the callback directly gives an exact number of refreshes, however long the test
    // takes.
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor->timerCallback();
    }

    // Reads the current raw parameter value in the parameter's own range, such as 0 or 1 for the
    // switches.
    float value (const char* id) const { return processor->valueTreeState.getRawParameterValue (id)->load(); }

    std::unique_ptr<VandrelAudioProcessor> processor;
    std::unique_ptr<VandrelAudioProcessorEditor> editor;
};
} // namespace

TEST (Editor, LaysOutEveryControlAt600By350)
{
    EditorFixture fixture;
    auto& e = *fixture.editor;
    EXPECT_EQ (e.getWidth(), 600);
    EXPECT_EQ (e.getHeight(), 350);
    EXPECT_FALSE (e.isResizable());

    const struct
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { &e.scrollMeter, { 12, 111, 360, 107 } },   { &e.lufsInDisplay, { 381, 302, 54, 17 } },
        { &e.lufsOutDisplay, { 438, 302, 54, 17 } }, { &e.compA, { 18, 26, 84, 84 } },
        { &e.compB, { 106, 26, 84, 84 } },           { &e.compC, { 194, 26, 84, 84 } },
        { &e.compD, { 282, 26, 84, 84 } },           { &e.satA, { 18, 220, 84, 84 } },
        { &e.satB, { 106, 220, 84, 84 } },           { &e.satC, { 194, 220, 84, 84 } },
        { &e.satD, { 282, 220, 84, 84 } },           { &e.release, { 387, 5, 54, 54 } },
        { &e.floor, { 387, 51, 54, 54 } },           { &e.compmix, { 513, 51, 48, 48 } },
        { &e.satmix, { 513, 233, 48, 48 } },         { &e.soloA, { 42, 325, 36, 21 } },
        { &e.soloB, { 130, 325, 36, 21 } },          { &e.soloC, { 218, 325, 36, 21 } },
        { &e.soloD, { 306, 325, 36, 21 } },          { &e.midon, { 380, 156, 45, 15 } },
        { &e.sideon, { 380, 175, 45, 15 } },         { &e.bypass, { 0, 0, 0, 0 } },
    };

    // Each control must have exactly these bounds and be a direct child of the editor. Bypass is
    // given zero bounds and is checked below to be hidden.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.component->getName() + " " + c.bounds.toString());
        EXPECT_EQ (c.component->getBounds(), c.bounds);
        EXPECT_EQ (c.component->getParentComponent(), &e);
    }

    EXPECT_FALSE (e.bypass.isVisible());
    EXPECT_TRUE (e.sideon.isVisible());
    EXPECT_EQ (e.midon.getButtonText(), "Mid");
    EXPECT_EQ (e.soloA.getButtonText(), "S");
}

TEST (Editor, SnapshotShowsBackgroundControlsAndMeter)
{
    EditorFixture fixture;
    // Three seconds of a 55 Hz sine at half amplitude give the meter and read-outs something to
    // show before the snapshot.
    processInBlocks (*fixture.processor, makeSine (2, 3 * 48000, 48000.0, 55.0, 0.5f), 512);
    fixture.tick (12);
    fixture.settle();

    const auto snapshot = fixture.editor->createComponentSnapshot (fixture.editor->getLocalBounds());
    const auto file = juce::File (VANDREL_BUILD_DIR).getChildFile ("editor-snapshot.png");
    // The old file is deleted first, so a stale picture cannot remain if writing fails.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, stream));

    // Not a blank picture: the background and controls give many different colours.
    std::set<juce::uint32> colours;
    // Samples every seventh pixel in both directions: 86 by 50, or 4300 points on the 600 by 350
    // editor, of which more than 200 must differ.
    for (int y = 0; y < snapshot.getHeight(); y += 7)
        for (int x = 0; x < snapshot.getWidth(); x += 7)
            colours.insert (snapshot.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 200u);

    // The read-outs show a loudness with one decimal.
    EXPECT_TRUE (fixture.editor->lufsOutDisplay.text.containsChar ('.'));
}

TEST (Editor, ClickOnTheMeterTogglesBypassAndShowsNotAvailable)
{
    EditorFixture fixture;
    fixture.tick(); // serve the first refresh's reset
    fixture.settle();
    ASSERT_EQ (fixture.value ("bypass"), 0.0f);

    auto& meter = fixture.editor->scrollMeter;
    // A synthetic single click at (10, 10) in the meter's own coordinates, with the meter as both
    // source and target.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(),
                                  { 10.0f, 10.0f },
                                  {},
                                  1.0f,
                                  0.0f,
                                  0.0f,
                                  0.0f,
                                  0.0f,
                                  &meter,
                                  &meter,
                                  juce::Time::getCurrentTime(),
                                  { 10.0f, 10.0f },
                                  juce::Time::getCurrentTime(),
                                  1,
                                  false);
    // Calling mouseDown directly needs no real mouse. The toggle reaches the parameter only after
    // settle.
    meter.mouseDown (click);
    fixture.settle();

    EXPECT_EQ (fixture.value ("bypass"), 1.0f);
    EXPECT_EQ (fixture.editor->lufsOutDisplay.text, "N/A");
    EXPECT_EQ (meter.bypassed, 1);

    // A second click returns bypass to 0, and the read-out shows a value again.
    meter.mouseDown (click);
    fixture.settle();
    EXPECT_EQ (fixture.value ("bypass"), 0.0f);
    EXPECT_NE (fixture.editor->lufsOutDisplay.text, "N/A");
}

TEST (Editor, MonoBusShowsMonoAndKeepsItOn)
{
    EditorFixture fixture (1);
    auto& e = *fixture.editor;
    EXPECT_EQ (e.midon.getButtonText(), "Mono");
    EXPECT_FALSE (e.sideon.isVisible());

    fixture.tick();
    fixture.settle();
    // (The editor's own timer runs during settle(), so the state is checked before it.)
    e.midon.setToggleState (false, juce::sendNotification);
    // Switching Mono off reaches the parameter at once. The next refresh below switches it back
    // on.
    EXPECT_EQ (fixture.value ("midon"), 0.0f);

    fixture.tick();
    fixture.settle();
    EXPECT_TRUE (e.midon.getToggleState());
    EXPECT_EQ (fixture.value ("midon"), 1.0f);
}

TEST (Editor, StereoKeepsMidOrSideOn)
{
    EditorFixture fixture;
    auto& e = *fixture.editor;
    fixture.tick();
    fixture.settle();

    // With both switched off, the processor gets a mid/side request and channel 0 is disabled
    // right away. The next refresh turns mid back on, clears the request and enables channel 0
    // again.
    e.midon.setToggleState (false, juce::sendNotification);
    e.sideon.setToggleState (false, juce::sendNotification);
    ASSERT_EQ (fixture.processor->midSideRequest.load(), 1);
    EXPECT_EQ (fixture.processor->signalPath.channelEnabled[0].load(), 0);

    fixture.tick();
    fixture.settle();
    EXPECT_EQ (fixture.value ("midon"), 1.0f);
    EXPECT_EQ (fixture.processor->midSideRequest.load(), 0);
    EXPECT_EQ (fixture.processor->signalPath.channelEnabled[0].load(), 1);
}

TEST (Editor, FirstRefreshResetsControlsButARestoredStateIsKept)
{
    {
        EditorFixture fixture;
        // A freshly created processor has a reset pending. The first refresh consumes it and sets
        // the editor's starting values, such as satA 85, compA 25 and mid on.
        ASSERT_EQ (fixture.processor->editorResetPending.load(), 1);
        fixture.tick();
        fixture.settle();
        EXPECT_EQ (fixture.processor->editorResetPending.load(), 0);
        EXPECT_EQ (fixture.value ("satA"), 85.0f);
        EXPECT_EQ (fixture.value ("compA"), 25.0f);
        EXPECT_EQ (fixture.value ("midon"), 1.0f);
    }

    // A project reopened with its saved settings: the editor leaves them alone.
    VandrelAudioProcessor source;
    setParameter (source, "satA", 30.0f);
    setParameter (source, "compC", 5.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // The state is loaded before prepareToPlay, as when a saved project is reopened. The values
    // set on the source survive the editor's first refresh.
    auto processor = std::make_unique<VandrelAudioProcessor>();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    dynamic_cast<VandrelAudioProcessorEditor&> (*editor).timerCallback();
    EditorFixture::runMessageLoopFor (30);
    EXPECT_EQ (processor->valueTreeState.getRawParameterValue ("satA")->load(), 30.0f);
    EXPECT_EQ (processor->valueTreeState.getRawParameterValue ("compC")->load(), 5.0f);
    editor.reset();
}

TEST (Editor, ReadOutsAlternateWithOneDecimal)
{
    EditorFixture fixture;
    auto& e = *fixture.editor;

    // The output read-out first fills on the fifth refresh and the input read-out on the tenth.
    // With no audio processed, both show -200.0.
    fixture.tick (4);
    EXPECT_EQ (e.lufsOutDisplay.text, "");
    EXPECT_EQ (e.lufsInDisplay.text, "");
    fixture.tick();
    EXPECT_EQ (e.lufsOutDisplay.text, "-200.0");
    EXPECT_EQ (e.lufsInDisplay.text, "");
    fixture.tick (5);
    EXPECT_EQ (e.lufsInDisplay.text, "-200.0");
}

TEST (Editor, OpensAndClosesWhileAudioRuns)
{
    auto processor = makePreparedProcessor (2, 48000.0, 256);
    std::atomic<bool> running { true };
    // The audio thread calls processBlock continuously while this thread creates, refreshes,
    // snapshots and destroys 100 editors.
    std::thread audio (
        [&]
        {
            auto input = makeNoise (2, 256, 0.3f, 1);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // A fresh copy is made on every pass because processBlock overwrites the buffer it
                // is given.
                juce::AudioBuffer<float> block (input);
                processor->processBlock (block, midi);
            }
        });

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto& vandrelEditor = dynamic_cast<VandrelAudioProcessorEditor&> (*editor);
        vandrelEditor.timerCallback();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_TRUE (image.isValid());
    }

    // The audio thread is stopped and joined before the processor goes out of scope at the end of
    // the test.
    running.store (false);
    audio.join();
}
