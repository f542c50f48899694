#pragma once

// How the plug-in vectorises its arithmetic and how that arithmetic rounds. Every kernel file
// includes this header; the compiler flags that carry the rounding rule are set in one place, the
// block that names this file in the root CMakeLists.txt.
//
// One mechanism: Highway. A kernel is written once with Highway's operations in a file that
// foreach_target compiles for every x86 instruction set (a portable baseline, SSSE3, SSE4, AVX2,
// AVX-512) and is called through HWY_DYNAMIC_DISPATCH, which picks the best one the processor has:
// the binary runs on any x86-64. No raw intrinsics, no target_clones. A kernel dispatches once per
// block or per signal, never per sample or per short run, so the indirect call costs nothing.
//
// Rounding. Fusing a multiply and the add that follows into one fused multiply-add (FMA, one
// rounding instead of two) is decided by flags, not by the source:
// - GCC fuses a * b + c whenever -ffp-contract=fast is in force (GCC 12's default for C++, also
//   with -std=c++17: only ISO C switches it off) and the code is compiled for an instruction set
//   with FMA. That holds for plain expressions and for vector operations alike: Highway's Mul and
//   Add (and the intrinsics under them) are contracted like any other arithmetic. Highway's own
//   MulAdd fuses on FMA targets whatever the flags.
// - The plug-in's plain code is compiled for baseline x86-64, which has no FMA: it never fuses.
//   Only Highway's AVX2 and AVX-512 targets enable FMA.
// - Fusing allowed (-ffp-contract=fast, stated for all our sources): the band lanes
//   (BandLaneKernels.cpp). Their recursions get shorter chains; results differ between machines
//   with and without FMA in the last bits only.
// - Fusing forbidden (-ffp-contract=off, and no MulAdd/NegMulAdd in the source): the band split's
//   spectral products (SpectralProducts.cpp). They round exactly as the plain scalar expressions,
//   whichever instruction set runs them. A kernel joins this list by being named in CMakeLists.txt.
// - Kernels without multiply-adds (meter history extremes, lane transposes) move or compare values
//   only; the rule does not touch them.
