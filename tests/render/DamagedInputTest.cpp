#include "AudioStreams.h"
#include "RenderTestSupport.h"
#include "Summary.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <random>

// Files that went wrong on the way (a download cut short, a header written by a recorder that
// crashed): the renderer processes what is there, says what is wrong, and never makes up audio the
// file does not hold.
namespace
{
using namespace vandrel::test;

constexpr double sampleRate = 44100.0;
constexpr int originalLength = 22050; // 0.5 s

// 0.5 s of stereo that never rests on zero, so no stretch of it looks like padding.
juce::AudioBuffer<float> originalSignal()
{
    auto signal = makeSine (2, originalLength, sampleRate, 62.0, 0.35f);
    const auto noise = makeNoise (2, originalLength, 0.15f, 7);
    for (int ch = 0; ch < 2; ++ch)
        signal.addFrom (ch, 0, noise, ch, 0, originalLength);
    return signal;
}

struct SourceFormat
{
    const char* name;
    const char* extension;
    int bitsPerSample;
};

// The files a user brings: 32-bit float WAV, 16-bit WAV, AIFF and FLAC.
const SourceFormat sourceFormats[] = {
    { "float-wav", ".wav", 32 }, { "pcm16-wav", ".wav", 16 }, { "aiff", ".aiff", 24 }, { "flac", ".flac", 16 }
};

juce::MemoryBlock encode (const SourceFormat& format, const juce::AudioBuffer<float>& signal)
{
    TemporaryFolder folder;
    const auto file = folder / (juce::String ("original") + format.extension);
    writeAudioFile (file, signal, sampleRate, format.bitsPerSample);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Byte offset of a RIFF or IFF chunk's identifier, or −1.
int findChunk (const juce::MemoryBlock& bytes, const char* identifier)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, identifier, 4) == 0)
            return (int) i;
    return -1;
}

void putLittleEndian32 (juce::MemoryBlock& bytes, int offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

void putBigEndian32 (juce::MemoryBlock& bytes, int offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) offset + (size_t) i] = (char) ((value >> (8 * (3 - i))) & 0xff);
}

// The 36-bit total sample count of a FLAC stream's STREAMINFO block (the first after "fLaC").
constexpr int flacTotalSamplesOffset = 21;

juce::int64 flacTotalSamples (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    juce::int64 total = data[flacTotalSamplesOffset] & 0x0f;
    for (int i = 1; i <= 4; ++i)
        total = (total << 8) | data[flacTotalSamplesOffset + i];
    return total;
}

void setFlacTotalSamples (juce::MemoryBlock& bytes, juce::int64 total)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    data[flacTotalSamplesOffset] = (juce::uint8) ((data[flacTotalSamplesOffset] & 0xf0) | ((total >> 32) & 0x0f));
    putBigEndian32 (bytes, flacTotalSamplesOffset + 1, (juce::uint32) (total & 0xffffffff));
}

// Where each format keeps the sizes a damaged header gets wrong, and how to write one.
using SizeField = std::function<void (juce::MemoryBlock&, juce::uint32)>;

std::vector<SizeField> sizeFields (const SourceFormat& format, const juce::MemoryBlock& bytes)
{
    const juce::String extension (format.extension);

    if (extension == ".wav")
    {
        const auto data = findChunk (bytes, "data"), fmt = findChunk (bytes, "fmt ");
        return { [] (auto& b, auto v) { putLittleEndian32 (b, 4, v); },
                 [data] (auto& b, auto v) { putLittleEndian32 (b, data + 4, v); },
                 [fmt] (auto& b, auto v) { putLittleEndian32 (b, fmt + 4, v); } };
    }
    if (extension == ".aiff")
    {
        const auto comm = findChunk (bytes, "COMM"), ssnd = findChunk (bytes, "SSND");
        return { [] (auto& b, auto v) { putBigEndian32 (b, 4, v); },
                 [comm] (auto& b, auto v) { putBigEndian32 (b, comm + 4, v); },
                 [comm] (auto& b, auto v) { putBigEndian32 (b, comm + 10, v); }, // number of sample frames
                 [ssnd] (auto& b, auto v) { putBigEndian32 (b, ssnd + 4, v); } };
    }
    return { [] (auto& b, auto v) { setFlacTotalSamples (b, v); },
             [] (auto& b, auto v) { setFlacTotalSamples (b, (juce::int64) v << 4); },
             [] (auto& b, auto v) { putBigEndian32 (b, 4, (v & 0x00ffffff) | (juce::uint32) b[4] << 24); },
             [] (auto& b, auto v) { putBigEndian32 (b, 8, v); } }; // block sizes
}

// ---- The corpus ----------------------------------------------------------------------------------

struct DamagedFile
{
    juce::String name; // format, kind of damage, number
    juce::MemoryBlock bytes;
};

enum class Damage
{
    flippedHeaderBits,
    extremeSize,
    truncation,
    randomBytes,
    insertedGarbage
};

constexpr Damage allDamage[] = {
    Damage::flippedHeaderBits, Damage::extremeSize, Damage::truncation, Damage::randomBytes, Damage::insertedGarbage
};

const char* nameOf (Damage damage)
{
    switch (damage)
    {
        case Damage::flippedHeaderBits:
            return "flipped-header-bits";
        case Damage::extremeSize:
            return "extreme-size";
        case Damage::truncation:
            return "truncation";
        case Damage::randomBytes:
            return "random-bytes";
        case Damage::insertedGarbage:
            return "inserted-garbage";
    }
    return "";
}

juce::MemoryBlock
damaged (const SourceFormat& format, const juce::MemoryBlock& original, Damage damage, std::mt19937& random)
{
    auto bytes = original;
    const auto size = (int) bytes.getSize();
    auto below = [&random] (int limit)
    { return std::uniform_int_distribution<int> (0, std::max (limit - 1, 0)) (random); };
    auto randomByte = [&] { return (char) below (256); };
    constexpr int headerBytes = 64;

    switch (damage)
    {
        case Damage::flippedHeaderBits:
            for (int flips = 1 + below (4); --flips >= 0;)
                bytes[(size_t) below (headerBytes)] ^= (char) (1 << below (8));
            break;

        case Damage::extremeSize:
        {
            static constexpr juce::uint32 extremes[] = { 0, 1, 0x7fffffff, 0xffffffff, 0x4002b110, 0x20005622 };
            const auto fields = sizeFields (format, original);
            const auto value = below (4) == 0 ? (juce::uint32) random() : extremes[below ((int) std::size (extremes))];
            const auto fieldIndex = below ((int) fields.size());
            fields[(size_t) fieldIndex](bytes, value);
            break;
        }

        case Damage::truncation:
            bytes.setSize ((size_t) below (size));
            break;

        case Damage::randomBytes:
            for (int at = below (size), count = 1 + below (64); --count >= 0 && at < size; ++at)
                bytes[(size_t) at] = randomByte();
            break;

        case Damage::insertedGarbage:
        {
            juce::MemoryBlock garbage ((size_t) (1 + below (4096)));
            for (size_t i = 0; i < garbage.getSize(); ++i)
                garbage[i] = randomByte();
            bytes.insert (garbage.getData(), garbage.getSize(), (size_t) below (size));
            break;
        }
    }
    return bytes;
}

// Fifteen of each kind of damage for each format: 300 files, the same on every run.
std::vector<DamagedFile> makeCorpus()
{
    std::mt19937 random (19);
    const auto signal = originalSignal();
    std::vector<DamagedFile> corpus;

    for (const auto& format : sourceFormats)
    {
        const auto original = encode (format, signal);
        for (const auto damage : allDamage)
            for (int i = 0; i < 15; ++i)
                corpus.push_back (
                    { juce::String (format.name) + "-" + nameOf (damage) + "-" + juce::String (i) + format.extension,
                      damaged (format, original, damage, random) });
    }
    return corpus;
}

// Every damaged file is either refused with one line naming it, or opened for no more audio than it
// can hold and then read to its end. The bound is generous (a sample frame of the smallest format
// takes a byte, and no damage here makes more than a few seconds of a FLAC stream) and far below
// what a header that is believed produces (hours).
TEST (DamagedInput, EveryFileIsReadForWhatItHoldsOrRefusedInOneLine)
{
    TemporaryFolder folder;
    int refused = 0, warned = 0, intact = 0;

    for (const auto& file : makeCorpus())
    {
        SCOPED_TRACE (file.name);
        const auto path = folder / file.name;
        ASSERT_TRUE (path.replaceWithData (file.bytes.getData(), file.bytes.getSize()));

        const auto opened = vandrel::render::openInputFile ({ file.name, path });
        if (opened.source == nullptr)
        {
            ++refused;
            EXPECT_TRUE (opened.error.startsWith (file.name + " ")) << opened.error;
            EXPECT_FALSE (opened.error.containsAnyOf ("\r\n")) << opened.error;
            continue;
        }

        auto& source = *opened.source;
        const auto length = source.getLengthInSamples();
        const auto bound = std::max ((juce::int64) file.bytes.getSize(), (juce::int64) originalLength * 4);
        ASSERT_GT (length, 0);
        ASSERT_LE (length, bound);

        if (opened.warning.isEmpty())
            ++intact;
        else
        {
            ++warned;
            EXPECT_TRUE (opened.warning.startsWith (file.name + " declares ")) << opened.warning;
            EXPECT_TRUE (opened.warning.endsWith ("; processed what is there")) << opened.warning;
            EXPECT_FALSE (opened.warning.containsAnyOf ("\r\n")) << opened.warning;
        }

        juce::AudioBuffer<float> block (source.getNumChannels(), 512);
        for (juce::int64 start = 0; start < length; start += block.getNumSamples())
            ASSERT_TRUE (
                source.read (block, (int) std::min ((juce::int64) block.getNumSamples(), length - start), start))
                << "at sample " << start;
    }

    // Every path was taken: damage that is refused, damage that is read with a warning, and damage
    // (in parts of a file no reader looks at) that goes unnoticed.
    EXPECT_GT (refused, 10);
    EXPECT_GT (warned, 10);
    EXPECT_GT (intact, 10);
}

// ---- Through the tool -----------------------------------------------------------------------------

struct DamageCase
{
    const char* name;
    SourceFormat format;
    std::function<void (juce::MemoryBlock&)> damage;
    int exitStatus;
    const char* message; // "{held}": the length written
    int samplesHeld;     // what the tool should process; −1 where only the decoder knows
};

void PrintTo (const DamageCase& damageCase, std::ostream* stream) { *stream << damageCase.name; }

// The first bytes of a file up to and including a fraction of its sample data.
std::function<void (juce::MemoryBlock&)>
cutInData (const char* chunk, int chunkHeaderBytes, int frames, int bytesPerFrame)
{
    return [=] (juce::MemoryBlock& bytes)
    { bytes.setSize ((size_t) (findChunk (bytes, chunk) + chunkHeaderBytes + frames * bytesPerFrame)); };
}

class ToolOnDamagedFile : public ::testing::TestWithParam<DamageCase>
{
};

// Run bypassed, so what is written must be exactly the audio the file holds.
TEST_P (ToolOnDamagedFile, ProcessesWhatIsThereAndSaysWhatIsWrong)
{
    const auto& damageCase = GetParam();
    TemporaryFolder folder;
    const auto signal = originalSignal();
    auto bytes = encode (damageCase.format, signal);
    damageCase.damage (bytes);
    const auto name = juce::String ("in") + damageCase.format.extension;
    ASSERT_TRUE ((folder / name).replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runTool ({ name, "out.wav", "--bypass" }, folder.getFile());
    EXPECT_EQ (run.exitStatus, damageCase.exitStatus) << run.err;

    if (damageCase.exitStatus != 0)
    {
        EXPECT_EQ (run.err, "vandrel-render: " + name + " " + damageCase.message + "\n");
        EXPECT_FALSE ((folder / "out.wav").exists());
        return;
    }

    EXPECT_TRUE (run.out.contains (name + " -> out.wav")) << run.out;
    const auto written = readAudioFile (folder / "out.wav").samples;
    const auto held = damageCase.samplesHeld >= 0 ? damageCase.samplesHeld : written.getNumSamples();
    ASSERT_EQ (written.getNumSamples(), held);
    ASSERT_GT (held, 0);
    EXPECT_EQ (
        run.err,
        "vandrel-render: " + name + " "
            + juce::String (damageCase.message).replace ("{held}", vandrel::render::formatDuration (held / sampleRate))
            + "\n");

    // The decoded original (16-bit files round the signal) up to where the damage begins.
    auto intact = encode (damageCase.format, signal);
    ASSERT_TRUE ((folder / ("intact" + juce::String (damageCase.format.extension)))
                     .replaceWithData (intact.getData(), intact.getSize()));
    const auto expected = readAudioFile (folder / ("intact" + juce::String (damageCase.format.extension))).samples;
    juce::AudioBuffer<float> expectedPrefix (2, held);
    for (int ch = 0; ch < 2; ++ch)
        expectedPrefix.copyFrom (ch, 0, expected, ch, 0, held);
    EXPECT_TRUE (buffersEqual (expectedPrefix, written));
}

const SourceFormat floatWav = sourceFormats[0], pcm16Wav = sourceFormats[1], aiff = sourceFormats[2],
                   flac = sourceFormats[3];

INSTANTIATE_TEST_SUITE_P (
    Table,
    ToolOnDamagedFile,
    ::testing::Values (
        // The fault as found: a data chunk that claims a gigabyte, and a FLAC header with one bit of
        // its sample count flipped.
        DamageCase { "WavDataChunkOfAGigabyte",
                     floatWav,
                     [] (auto& b) { putLittleEndian32 (b, findChunk (b, "data") + 4, 0x4002b110); },
                     0,
                     "declares 50:43 of audio but holds 0.50 s; processed what is there",
                     originalLength },
        DamageCase { "FlacOfThreeHours",
                     flac,
                     [] (auto& b) { setFlacTotalSamples (b, flacTotalSamples (b) | (1 << 29)); },
                     0,
                     "declares 3:22:54 of audio but holds 0.50 s; processed what is there",
                     originalLength },
        DamageCase { "AiffOfAnHour",
                     aiff,
                     [] (auto& b)
                     {
                         putBigEndian32 (b, findChunk (b, "COMM") + 10, 160000000);
                         putBigEndian32 (b, findChunk (b, "SSND") + 4, 160000000u * 6 + 8);
                     },
                     0,
                     "declares 1:00:28 of audio but holds 0.50 s; processed what is there",
                     originalLength },
        DamageCase { "WavCutShort",
                     pcm16Wav,
                     cutInData ("data", 8, 13230, 4),
                     0,
                     "declares 0.50 s of audio but holds 0.30 s; processed what is there",
                     13230 },
        DamageCase { "WavCutInsideAFrame",
                     floatWav,
                     [] (auto& b) { cutInData ("data", 8, 4410, 8) (b), b.setSize (b.getSize() + 5, true); },
                     0,
                     "declares 0.50 s of audio but holds 0.10 s; processed what is there",
                     4410 },
        DamageCase { "WavShortOfOneFrame",
                     pcm16Wav,
                     [] (auto& b) { b.setSize (b.getSize() - 1); },
                     0,
                     "declares 22050 samples of audio but holds 22049; processed what is there",
                     22049 },
        DamageCase { "AiffCutShort",
                     aiff,
                     cutInData ("SSND", 16, 11025, 6),
                     0,
                     "declares 0.50 s of audio but holds 0.25 s; processed what is there",
                     11025 },
        // A cut FLAC stream ends with its last whole frame.
        DamageCase { "FlacCutShort",
                     flac,
                     [] (auto& b) { b.setSize (b.getSize() / 2); },
                     0,
                     "declares 0.50 s of audio but holds {held}; processed what is there",
                     -1 },
        DamageCase { "FlacCountingTooFew",
                     flac,
                     [] (auto& b) { setFlacTotalSamples (b, 441); },
                     0,
                     "declares 0.01 s of audio but holds 0.50 s; processed what is there",
                     originalLength },
        DamageCase { "WavWithoutSamples",
                     floatWav,
                     cutInData ("data", 8, 0, 8),
                     1,
                     "declares 0.50 s of audio but holds none that can be decoded",
                     0 },
        DamageCase { "FlacWithoutFrames",
                     flac,
                     [] (auto& b) { b.setSize (8 + 34); },
                     1,
                     "declares 0.50 s of audio but holds none that can be decoded",
                     0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ToolOnDamagedFiles, BatchWarnsPerFileAndRendersEveryOne)
{
    TemporaryFolder folder;
    (folder / "out").createDirectory();
    const auto signal = originalSignal();
    auto cut = encode (pcm16Wav, signal);
    cutInData ("data", 8, 4410, 4) (cut);
    ASSERT_TRUE ((folder / "cut.wav").replaceWithData (cut.getData(), cut.getSize()));
    writeAudioFile (folder / "whole.wav", signal, sampleRate);

    const auto run = runTool ({ "--out-dir", "out", "whole.wav", "cut.wav", "--quiet" }, folder.getFile());
    EXPECT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_EQ (run.err, "vandrel-render: cut.wav declares 0.50 s of audio but holds 0.10 s; processed what is there\n");
    EXPECT_EQ (readAudioFile (folder / "out/whole.wav").samples.getNumSamples(), originalLength);
    EXPECT_EQ (readAudioFile (folder / "out/cut.wav").samples.getNumSamples(), 4410);
}
} // namespace
