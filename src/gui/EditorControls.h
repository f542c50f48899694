#pragma once

#include "core/ParameterIds.h"

#include <iterator>
#include <string_view>

// The editor's controls, one row each, in the order they are created (which is also their stacking
// order). Every parameter has exactly one row; the editor builds, attaches, places and resets its
// controls from these tables alone, so a new control is a new row.
namespace vandrel::editorControls
{
// Which of the editor's look-and-feels draws the control.
enum class Look
{
    small,
    big,
    mid,
    side
};

// Bounds are fractions of the editor's size, each truncated to whole pixels in single precision.

// A rotary filmstrip knob, sizeFactor × width square, its left edge at leftFactor × width and its
// centre at centreYFactor × height.
struct Knob
{
    const char* parameterID;
    Look look;
    float leftFactor;
    float centreYFactor;
    float sizeFactor;
};

enum class Shown
{
    always,
    stereoOnly, // a mono track has no Side
    never       // bypass: switched by clicking the meter, so it has no place on screen
};

// A toggle button, centred at (centreXFactor × width, centreYFactor × height).
struct Switch
{
    const char* parameterID;
    Look look;
    const char* text;
    const char* monoText; // shown on a mono track
    Shown shown;
    float centreXFactor;
    float centreYFactor;
    float widthFactor;
    float heightFactor;
};

namespace Id = ParameterIds;

inline constexpr Knob knobs[] = {
    { Id::compA, Look::big, 0.03f, 0.195f, 0.14f },      { Id::compB, Look::big, 0.177f, 0.195f, 0.14f },
    { Id::compC, Look::big, 0.324f, 0.195f, 0.14f },     { Id::compD, Look::big, 0.47f, 0.195f, 0.14f },
    { Id::satA, Look::big, 0.03f, 0.75f, 0.14f },        { Id::satB, Look::big, 0.177f, 0.75f, 0.14f },
    { Id::satC, Look::big, 0.324f, 0.75f, 0.14f },       { Id::satD, Look::big, 0.47f, 0.75f, 0.14f },
    { Id::release, Look::small, 0.645f, 0.092f, 0.09f }, { Id::floor, Look::small, 0.645f, 0.225f, 0.09f },
    { Id::compmix, Look::small, 0.855f, 0.215f, 0.08f }, { Id::satmix, Look::small, 0.855f, 0.735f, 0.08f },
};

inline constexpr Switch switches[] = {
    { Id::soloA, Look::small, "S", "S", Shown::always, 0.1f, 0.96f, 0.06f, 0.06f },
    { Id::soloB, Look::small, "S", "S", Shown::always, 0.247f, 0.96f, 0.06f, 0.06f },
    { Id::soloC, Look::small, "S", "S", Shown::always, 0.394f, 0.96f, 0.06f, 0.06f },
    { Id::soloD, Look::small, "S", "S", Shown::always, 0.54f, 0.96f, 0.06f, 0.06f },
    { Id::bypass, Look::big, "BYP.", "BYP.", Shown::never, 0.0f, 0.0f, 0.0f, 0.0f },
    { Id::midon, Look::mid, "Mid", "Mono", Shown::always, 0.673f, 0.471f, 0.075f, 0.044f },
    { Id::sideon, Look::side, "Side", "Side", Shown::stereoOnly, 0.673f, 0.525f, 0.075f, 0.044f },
};

inline constexpr int numKnobs = (int) std::size (knobs);
inline constexpr int numSwitches = (int) std::size (switches);

// Row of a parameter in either table, or -1.
template <typename Row, size_t size>
constexpr int rowOf (const Row (&rows)[size], std::string_view parameterID)
{
    for (size_t i = 0; i < size; ++i)
        if (parameterID == rows[i].parameterID)
            return (int) i;
    return -1;
}

constexpr int knobIndex (std::string_view parameterID) { return rowOf (knobs, parameterID); }
constexpr int switchIndex (std::string_view parameterID) { return rowOf (switches, parameterID); }

constexpr bool everyParameterHasOneControl()
{
    if (numKnobs + numSwitches != (int) ParameterIds::all.size())
        return false;
    for (const auto* parameterID : ParameterIds::all)
        if ((knobIndex (parameterID) >= 0) == (switchIndex (parameterID) >= 0))
            return false;
    return true;
}
static_assert (everyParameterHasOneControl(), "each parameter needs exactly one row, knob or switch");
} // namespace vandrel::editorControls
