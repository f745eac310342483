#pragma once
// The write-in rules: a write-in name is read only when its circle is
// reliable, the ballot has a reliable cross, the name cell holds handwriting,
// and fewer names than reliable crosses have been read on this ballot.
#include "recognition/BallotContext.h"

namespace korvex {

// The name image handed to the OCR: the handwriting cut out of the name cell
// image, inside the printed cell outline (rows and columns inked across most
// of the cell near its edges), with a white margin. A cell without
// handwriting inside its outline comes back as that inside.
TRaster NameImageForOCR(const TRaster& nameCell);

// Fills recognition.WriteIns (already one element per slot) and NeedReview.
void RecognizeWriteIns(TBallotContext& ctx, TBallotRecognition& recognition);

}  // namespace korvex
