#pragma once
// The wider corner-block search for rough scans: pages skewed by a few
// degrees, shifted by some millimetres, scanned at 150 dpi with the code grid
// close to a block, or with a dark lid strip along an edge. The recognizer
// uses it when the plain search finds no set of blocks, or one that cannot
// be the four corners of a page.
#include "imaging/CornerBlocks.h"

namespace korvex {

// Whether the four centres (scan order) lie as the block centres of a whole
// page do: a rectangle of the page's proportions (either way round), up to
// a few degrees of skew and a feeder stretch of some per cent.
bool IsPlausibleCornerSet(const TCornerSet& scanCorners);

// Whether a block of the set lies so near the scan edge, or the inner edge of
// its plain search region, that the edge may cut it, which moves its
// centroid off its centre.
bool CornerBlockCut(const TRaster& raster, const TCornerSet& scanCorners);

// Searches a fifth of the scan from each corner for a solid square of the
// block size the scan's resolution implies, keeping the one nearest to the
// scan corner; rows and columns of ink right across a region (a lid strip,
// the shadow of a page edge) are left out. One block missing (pushed off the
// scan) is placed by the other three. True only for a plausible set. A block cut on its outer side (by the scan edge
// or a strip) is centred by its inner edges.
bool FindCornerBlocksWide(const TRaster& raster, TCornerSet& scanCorners);

}  // namespace korvex
