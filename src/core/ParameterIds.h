/*
 * Holds the host parameter ID strings, with per-band arrays so code can index bands 0..3 for A..D.
 * Each array repeats the pointers of the named constants, so a renamed ID changes everywhere at
 * once.
 */
#pragma once

#include <array>

namespace vandrel
{
// The host parameters, in the order the host sees them. Plain values: percent 0..100, milliseconds,
// decibels, switches 0 or 1.
namespace ParameterIds
{
inline constexpr const char* compA = "compA";
inline constexpr const char* compB = "compB";
inline constexpr const char* compC = "compC";
inline constexpr const char* compD = "compD";
inline constexpr const char* satA = "satA";
inline constexpr const char* satB = "satB";
inline constexpr const char* satC = "satC";
inline constexpr const char* satD = "satD";
inline constexpr const char* release = "release";
inline constexpr const char* floor = "floor";
inline constexpr const char* compmix = "compmix";
inline constexpr const char* satmix = "satmix";
inline constexpr const char* soloA = "soloA";
inline constexpr const char* soloB = "soloB";
inline constexpr const char* soloC = "soloC";
inline constexpr const char* soloD = "soloD";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* midon = "midon";
inline constexpr const char* sideon = "sideon";

// Index 0..3 is band A..D in each of these arrays.
inline constexpr std::array<const char*, 4> comp { compA, compB, compC, compD };
inline constexpr std::array<const char*, 4> sat { satA, satB, satC, satD };
inline constexpr std::array<const char*, 4> solo { soloA, soloB, soloC, soloD };

// A twentieth initialiser will not compile until the size is raised; too few would leave null
// entries at the end.
inline constexpr std::array<const char*, 19> all { compA, compB,   compC,  compD,   satA,   satB,  satC,
                                                   satD,  release, floor,  compmix, satmix, soloA, soloB,
                                                   soloC, soloD,   bypass, midon,   sideon };
} // namespace ParameterIds
} // namespace vandrel
