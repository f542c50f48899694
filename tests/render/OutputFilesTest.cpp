/*
 * Checks how output files are written and which targets are refused. A PendingOutputFile hands out
 * a hidden temporary file beside its target. Only commit puts that file in the target's place;
 * otherwise its destructor removes it. removePendingTemporaryFiles clears every live temporary at
 * once, and commit fails after that. checkOutputTarget is tested against one input reached by
 * several paths, including symbolic and hard links, and against folders that are missing or are
 * really files.
 */
#include "OutputFiles.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace vandrel::render;
using vandrel::test::TemporaryFolder;

// Uses the file's own name as the display name that error messages report.
NamedFile named (const juce::File& file) { return { file.getFileName(), file }; }

TEST (PendingOutputFile, ReplacesTheTargetOnlyOnCommit)
{
    TemporaryFolder folder;
    const auto target = folder / "out.wav";
    target.replaceWithText ("previous render");

    {
        PendingOutputFile pending (named (target));
        const auto temporary = pending.getTemporaryFile();
        // The temporary sits in the target's folder, and its name is a dot followed by the
        // target's name, ".out.wav." here.
        EXPECT_EQ (temporary.getParentDirectory(), folder.getFile());
        EXPECT_TRUE (temporary.getFileName().startsWith (".out.wav.")) << temporary.getFileName();

        temporary.replaceWithText ("new render");
        // Writing the temporary leaves the target's old contents in place until commit.
        EXPECT_EQ (target.loadFileAsString(), "previous render");

        EXPECT_TRUE (pending.commit().wasOk());
        EXPECT_FALSE (temporary.exists());
    }

    EXPECT_EQ (target.loadFileAsString(), "new render");
    // After commit only out.wav remains, with no temporary left behind.
    EXPECT_EQ (folder.snapshot().size(), 1u);
}

TEST (PendingOutputFile, LeavesNothingAndKeepsTheTargetWhenNotCommitted)
{
    TemporaryFolder folder;
    const auto target = folder / "out.wav";
    target.replaceWithText ("previous render");
    const auto before = folder.snapshot();

    {
        PendingOutputFile pending (named (target));
        pending.getTemporaryFile().replaceWithText ("half a render");
    }

    // Dropping the pending file without committing leaves the folder exactly as it was, old target
    // included.
    EXPECT_EQ (folder.snapshot(), before);
}

TEST (PendingOutputFile, InterruptCleanupRemovesEveryPendingTemporary)
{
    TemporaryFolder folder;
    PendingOutputFile first (named (folder / "a.wav")), second (named (folder / "b.wav"));
    first.getTemporaryFile().replaceWithText ("a");
    second.getTemporaryFile().replaceWithText ("b");

    removePendingTemporaryFiles();

    EXPECT_TRUE (folder.snapshot().empty());
    // Once its temporary has been removed, the pending file can no longer commit.
    EXPECT_TRUE (first.commit().failed());
}

TEST (OutputTarget, IsRefusedWhenItCannotOrMustNotBeWritten)
{
    TemporaryFolder folder;
    const auto input = folder / "in.wav";
    input.replaceWithText ("audio");
    (folder / "sub").createDirectory();
    const juce::Array<NamedFile> inputs { { "in.wav", input } };

    // The same file reached through "..", a symbolic link and a hard link is still the input.
    const auto symbolicLink = folder / "link.wav";
    // The links are made with the POSIX symlink and link calls from unistd.h.
    ASSERT_EQ (::symlink (input.getFullPathName().toRawUTF8(), symbolicLink.getFullPathName().toRawUTF8()), 0);
    const auto hardLink = folder / "hard.wav";
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        NamedFile target;
        const char* expected;
    };
    for (const auto& c : {
             Case { { "in.wav", input }, "in.wav is the input file in.wav" },
             Case { { "sub/../in.wav", folder.getFile().getChildFile ("sub/../in.wav") }, "is the input file" },
             Case { { "link.wav", symbolicLink }, "is the input file" },
             Case { { "hard.wav", hardLink }, "is the input file" },
             Case { { "sub", folder / "sub" }, "sub is a folder" },
             Case { { "missing/out.wav", folder / "missing/out.wav" }, "the output folder missing does not exist" },
             Case { { "in.wav/out.wav", folder / "in.wav/out.wav" }, "in.wav is not a folder" },
         })
    {
        SCOPED_TRACE (c.target.displayName);
        const auto result = checkOutputTarget (c.target, inputs);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.expected)) << result.getErrorMessage();
    }

    // A target that does not exist yet is accepted when its folder exists.
    EXPECT_TRUE (checkOutputTarget ({ "out.wav", folder / "out.wav" }, inputs).wasOk());
    EXPECT_TRUE (checkOutputTarget ({ "sub/out.wav", folder / "sub/out.wav" }, inputs).wasOk());
}
} // namespace
