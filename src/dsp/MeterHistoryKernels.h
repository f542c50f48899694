#pragma once

namespace vandrel::history
{
// For every piece p of a band signal, the smallest and largest of the samples from
// pieceStarts[p] up to pieceStarts[p + 1] (each piece at least one sample long): the extremes the
// meter history keeps per column. One call covers all the pieces of a round, so the choice of
// instruction set is made once per signal, not once per column.
void extremesOfPieces (const float* samples, const int* pieceStarts, int numPieces, float* lowest, float* highest);
} // namespace vandrel::history
