#include "dsp/BandLaneKernels.h"
#include "dsp/MeterHistoryKernels.h"
#include "dsp/SpectralProducts.h"
#include "support/RandomValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using vandrel::test::randomValues;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Every piece length from one sample to several vectors, at every alignment of a vector, cut from
// one signal in a single call: a vector that reads past its piece, a lost tail, a reduction that
// skips a lane or a piece index off by one each give a wrong extreme.
TEST (MeterHistoryExtremes, MatchPlainMinAndMaxForEveryLengthAndAlignment)
{
    const auto samples = randomValues (4096, 7);

    for (int alignment = 0; alignment < 4; ++alignment)
    {
        SCOPED_TRACE (testing::Message() << "alignment " << alignment);
        std::vector<int> pieceStarts { alignment };
        for (int length = 1; length <= 40; ++length)
            pieceStarts.push_back (pieceStarts.back() + length);

        const auto numPieces = (int) pieceStarts.size() - 1;
        std::vector<float> lowest ((size_t) numPieces), highest ((size_t) numPieces);
        vandrel::history::extremesOfPieces (samples.data(),
                                            pieceStarts.data(),
                                            numPieces,
                                            lowest.data(),
                                            highest.data());

        for (int p = 0; p < numPieces; ++p)
        {
            const auto* first = samples.data() + pieceStarts[(size_t) p];
            const auto* last = samples.data() + pieceStarts[(size_t) p + 1];
            EXPECT_EQ (lowest[(size_t) p], *std::min_element (first, last)) << "piece of " << (last - first);
            EXPECT_EQ (highest[(size_t) p], *std::max_element (first, last)) << "piece of " << (last - first);
        }
    }
}

// Rows of eight lanes to and from one signal per lane, for every signal count and for row counts
// around the transposes' groups of four: each sample must land in its own signal and row, lanes
// without a signal must read zero, and nothing may be written past the last row.
TEST (BandLaneTranspose, InterleaveAndDeinterleaveMoveEverySampleToItsPlace)
{
    using vandrel::lanes::laneCount;
    constexpr float untouched = 12345.0f;

    for (int numSignals = 1; numSignals <= laneCount; ++numSignals)
    {
        for (int numRows : { 0, 1, 3, 4, 5, 7, 8, 13, 64 })
        {
            SCOPED_TRACE (testing::Message() << numSignals << " signals, " << numRows << " rows");

            std::vector<std::vector<float>> signals;
            std::vector<const float*> signalPointers;
            for (int k = 0; k < numSignals; ++k)
            {
                signals.push_back (randomValues (numRows, (unsigned) k + 1));
                signalPointers.push_back (signals.back().data());
            }

            std::vector<float> rows ((size_t) (numRows * laneCount), untouched);
            vandrel::lanes::interleave (signalPointers.data(), numSignals, rows.data(), numRows);

            for (int t = 0; t < numRows; ++t)
                for (int k = 0; k < laneCount; ++k)
                    ASSERT_EQ (rows[(size_t) (t * laneCount + k)],
                               k < numSignals ? signals[(size_t) k][(size_t) t] : 0.0f)
                        << "row " << t << ", lane " << k;

            std::vector<std::vector<float>> back ((size_t) numSignals,
                                                  std::vector<float> ((size_t) numRows + 4, untouched));
            std::vector<float*> backPointers;
            for (auto& signal : back)
                backPointers.push_back (signal.data());
            vandrel::lanes::deinterleave (rows.data(), backPointers.data(), numSignals, numRows);

            for (int k = 0; k < numSignals; ++k)
            {
                for (int t = 0; t < numRows; ++t)
                    ASSERT_EQ (back[(size_t) k][(size_t) t], signals[(size_t) k][(size_t) t])
                        << "signal " << k << ", row " << t;
                for (int t = numRows; t < numRows + 4; ++t)
                    ASSERT_EQ (back[(size_t) k][(size_t) t], untouched) << "signal " << k << " written past its end";
            }
        }
    }
}

// The spectral products against the plain expressions, to the bit. This file is built for baseline
// x86-64, which has no fused multiply-add, so the references round every operation on its own; a
// kernel that fused (a missing -ffp-contract=off, a MulAdd) differs in the last bits of most bins on
// a machine with FMA. Odd bin counts check the one-at-a-time tail.
TEST (SpectralProducts, RoundExactlyAsThePlainExpressionsForAnyBinCount)
{
    for (int numBins : { 1, 7, 16, 17, 65, 257, 513, 1025 })
    {
        SCOPED_TRACE (testing::Message() << numBins << " bins");
        const auto xr = randomValues (numBins, 1), xi = randomValues (numBins, 2);
        const auto hr = randomValues (numBins, 3), hi = randomValues (numBins, 4);
        const auto tr = randomValues (numBins, 5), ti = randomValues (numBins, 6);

        auto sumReal = tr, sumImag = ti;
        vandrel::spectral::multiplyAccumulate (sumReal.data(),
                                               sumImag.data(),
                                               xr.data(),
                                               xi.data(),
                                               hr.data(),
                                               hi.data(),
                                               numBins);

        std::vector<float> spectrum ((size_t) (2 * numBins + 2), 0.0f);
        spectrum[(size_t) (2 * numBins)] = spectrum[(size_t) (2 * numBins + 1)] = 12345.0f;
        vandrel::spectral::multiplyAddInterleaved (spectrum.data(),
                                                   tr.data(),
                                                   ti.data(),
                                                   xr.data(),
                                                   xi.data(),
                                                   hr.data(),
                                                   hi.data(),
                                                   numBins);

        for (size_t k = 0; k < (size_t) numBins; ++k)
        {
            const float real = tr[k] + (xr[k] * hr[k] - xi[k] * hi[k]);
            const float imag = ti[k] + (xr[k] * hi[k] + xi[k] * hr[k]);
            ASSERT_TRUE (sameBits (sumReal[k], real)) << "accumulated real part of bin " << k;
            ASSERT_TRUE (sameBits (sumImag[k], imag)) << "accumulated imaginary part of bin " << k;
            ASSERT_TRUE (sameBits (spectrum[2 * k], real)) << "interleaved real part of bin " << k;
            ASSERT_TRUE (sameBits (spectrum[2 * k + 1], imag)) << "interleaved imaginary part of bin " << k;
        }

        EXPECT_EQ (spectrum[(size_t) (2 * numBins)], 12345.0f) << "written past the last bin";
    }
}
} // namespace
