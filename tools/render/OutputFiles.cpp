/*
 * Writes each output under a hidden temporary name and renames it into place at the end, and
 * checks output targets before any work starts. A PendingOutputFile picks a unique sibling name
 * and records it in a fixed process-wide table of cleanup slots. Its destructor deletes the
 * temporary unless commit has renamed it, then frees the slot. The handler that
 * installInterruptCleanup installs walks the same table, unlinks every published path, then
 * re-raises the signal. checkOutputTarget uses refersToSameFile to refuse a target that is an
 * input, a folder, or in a missing or unwritable folder.
 */
#include "OutputFiles.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::render
{
namespace
{
// The signal handler may only use what is async-signal-safe: a fixed table of paths, published with
// an atomic flag per slot, and unlink().
struct CleanupSlot
{
    // A writer claims a slot by moving it from 0 to 1, copies the path, then publishes it as 2;
    // the handler reads only slots at 2, so it never sees a half-copied path.
    std::atomic<int> state { 0 }; // 0 free, 1 being written, 2 holds a path
    char path[4096] {};
};

std::array<CleanupSlot, 256> cleanupSlots;

int registerForCleanup (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    // A path too long for the buffer with its terminator is not registered: -1 means the
    // destructor still deletes the temporary, but an interrupt does not.
    if (path.size() >= sizeof (CleanupSlot::path))
        return -1;

    for (size_t i = 0; i < cleanupSlots.size(); ++i)
    {
        int expected = 0;
        // The compare-and-swap lets callers on different threads each claim a distinct free slot
        // without a lock.
        if (cleanupSlots[i].state.compare_exchange_strong (expected, 1))
        {
            std::memcpy (cleanupSlots[i].path, path.c_str(), path.size() + 1);
            cleanupSlots[i].state.store (2);
            return (int) i;
        }
    }
    // With all 256 slots taken the file is likewise left out of interrupt cleanup.
    return -1;
}

void unregisterFromCleanup (int slot)
{
    if (slot >= 0)
        cleanupSlots[(size_t) slot].state.store (0);
}

extern "C" void removeTemporariesAndRaise (int signalNumber)
{
    removePendingTemporaryFiles();
    // Restoring the default action before raising ends the process with the signal's usual status
    // instead of entering this handler again.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

std::atomic<int> temporaryCounter { 0 };

juce::String describeFolder (const NamedFile& target)
{
    const auto slash = target.displayName.lastIndexOfChar ('/');
    // Prefers the folder as the user typed it: "out/x.wav" gives "out", while "x.wav" or "/x.wav"
    // (slash at index 0) fall back to the absolute parent path.
    return slash > 0 ? target.displayName.substring (0, slash) : target.file.getParentDirectory().getFullPathName();
}
} // namespace

NamedFile namedFile (const juce::String& pathAsGiven)
{
    return { pathAsGiven, juce::File::getCurrentWorkingDirectory().getChildFile (pathAsGiven) };
}

PendingOutputFile::PendingOutputFile (const NamedFile& targetFile)
    : target (targetFile)
{
    // Hidden, beside the target (so the final rename stays on one file system), and unique per process
    // and output.
    temporary =
        target.file.getSiblingFile ("." + target.file.getFileName() + ".vandrel-" + juce::String ((int) getpid()) + "-"
                                    + juce::String (++temporaryCounter) + ".part");
    cleanupSlot = registerForCleanup (temporary);
}

PendingOutputFile::~PendingOutputFile()
{
    // An uncommitted output was failed or abandoned; deleting only the temporary leaves any
    // existing target untouched.
    if (! committed)
        temporary.deleteFile();
    unregisterFromCleanup (cleanupSlot);
}

juce::Result PendingOutputFile::commit()
{
    if (! temporary.existsAsFile())
        return juce::Result::fail (target.displayName + " was not written");

    // errno is read straight after the failed rename so the message carries its reason.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.file.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail (target.displayName
                                   + " cannot be put in place: " + juce::String (std::strerror (errno)));

    committed = true;
    // Freeing the slot right after the rename keeps the table from holding a name that no longer
    // exists; the destructor's later call then sees -1 and does nothing.
    unregisterFromCleanup (cleanupSlot);
    cleanupSlot = -1;
    return juce::Result::ok();
}

void installInterruptCleanup()
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, removeTemporariesAndRaise);
}

void removePendingTemporaryFiles() noexcept
{
    for (auto& slot : cleanupSlots)
        if (slot.state.load() == 2)
            ::unlink (slot.path);
}

bool refersToSameFile (const juce::File& a, const juce::File& b)
{
    struct stat statA
    {
    }, statB {};
    // Device and inode match through links, ".." and hard links; if either file does not exist
    // yet, as with a new output, the full path names are compared instead.
    if (::stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;

    return a.getFullPathName() == b.getFullPathName();
}

juce::Result checkOutputTarget (const NamedFile& target, const juce::Array<NamedFile>& inputs)
{
    for (const auto& input : inputs)
        if (refersToSameFile (input.file, target.file))
            return juce::Result::fail (target.displayName + " is the input file " + input.displayName
                                       + "; give another output name (inputs are never overwritten)");

    if (target.file.isDirectory())
        return juce::Result::fail (target.displayName + " is a folder; give an output file name");

    const auto folder = target.file.getParentDirectory();
    if (! folder.exists())
        return juce::Result::fail (target.displayName + ": the output folder " + describeFolder (target)
                                   + " does not exist");

    if (! folder.isDirectory())
        return juce::Result::fail (target.displayName + ": " + describeFolder (target) + " is not a folder");

    // Creating and renaming the temporary needs both write and search permission on the folder.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return juce::Result::fail (target.displayName + ": the output folder " + describeFolder (target)
                                   + " cannot be written");

    return juce::Result::ok();
}
} // namespace vandrel::render
