/*
 * Collects the fifteen float settings and the gate switch of one BandProcessor into a single
 * comparable value. Tests can then check that two ways of reaching band settings give exactly the
 * same result, and print both when they do not. of() copies the fields in the order of names, and
 * the printing operator relies on that order to label each value. The equality operator compares
 * the floats bit for bit.
 */
#pragma once

#include "dsp/BandProcessor.h"

#include <array>
#include <cstring>
#include <ostream>

namespace vandrel::test
{
// Every band setting the parameters reach, directly or through a mapping rule, read from one band.
struct DerivedBandSettings
{
    // Must stay in the same order as the initializer in of(), because operator<< pairs each name
    // with the value at the same index.
    static constexpr std::array<const char*, 15> names { "compressionDepthDb",
                                                         "stageOffset2Db",
                                                         "stageOffset3Db",
                                                         "ratio",
                                                         "attackMs",
                                                         "attackCoefficient",
                                                         "releaseCoefficient",
                                                         "lookaheadMs",
                                                         "lookaheadSamples",
                                                         "compMix",
                                                         "gateThresholdDb",
                                                         "gateFloorDb",
                                                         "satDriveDb",
                                                         "satGainDb",
                                                         "satMix" };
    // Sized from names. More initializers in of() than names would not compile, and fewer would
    // leave the rest at zero.
    std::array<float, names.size()> values {};
    int gateEnabled = 0;

    static DerivedBandSettings of (const BandProcessor& band)
    {
        return { { band.compressionDepthDb,
                   band.stageOffset2Db,
                   band.stageOffset3Db,
                   band.ratio,
                   band.attackMs,
                   band.attackCoefficient,
                   band.releaseCoefficient,
                   band.lookaheadMs,
                   band.lookaheadSamples,
                   band.compMix,
                   band.gateThresholdDb,
                   band.gateFloorDb,
                   band.satDriveDb,
                   band.satGainDb,
                   band.satMix },
                 band.gateEnabled };
    }

    // Bitwise, so that even a difference in the last bit shows.
    friend bool operator== (const DerivedBandSettings& a, const DerivedBandSettings& b)
    {
        // memcmp tells +0 from -0 and treats two NaNs with the same bits as equal, neither of
        // which float == does.
        return std::memcmp (a.values.data(), b.values.data(), sizeof (a.values)) == 0 && a.gateEnabled == b.gateEnabled;
    }

    friend std::ostream& operator<< (std::ostream& os, const DerivedBandSettings& settings)
    {
        for (size_t i = 0; i < names.size(); ++i)
            os << names[i] << " " << settings.values[i] << ", ";
        // gateEnabled is printed last, outside the loop, because it is an int kept apart from the
        // float values.
        return os << "gateEnabled " << settings.gateEnabled;
    }
};
} // namespace vandrel::test
