#pragma once
// Reading a mark cell of a real scan: the ink of the voter's pen or pencil is
// told from what paper and scanner add (erasure residue, creases, dust, lid
// strips, printed lines, shadows, noise) before the cell is classified.
#include "imaging/MarkClassifier.h"

namespace korvex {

// What the ink separation saw in one cell.
struct TCellInk {
    TRaster Ink;               // the cell with only the voter's ink left, black on white
    int PaperGrey = 255;       // the cell's paper tone (85th percentile of the inner window)
    int InkPixels = 0;         // pixels kept as ink
    int FaintPixels = 0;       // strokes too light to call ink but too dark and large to call paper
    int LinePixels = 0;        // ink on rows or columns right across the cell: creases, strips, printed lines
    int Fragments = 0;         // dark groups too small for a stroke (2 pixels or more, half of them core)
    int FragmentPixels = 0;
};

// Separates the ink in the inner window (the border margins of ClassifyMarkCell
// are left white): the cell is brought to a white paper tone, light pixels are
// grouped into strokes, and a stroke is ink only when enough of it is truly
// dark; rows and columns inked right across the window are lines, not marks.
TCellInk SeparateCellInk(const TRaster& cell);

// ClassifyMarkCell on the separated ink. A cell that reads blank while it
// holds faint strokes of a mark's size, or many dashes of a broken light
// line, is undecided instead.
TMarkReading ReadMarkCell(const TRaster& cell);

}  // namespace korvex
