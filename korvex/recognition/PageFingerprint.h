#pragma once
// The ink picture of a registered page, for telling the same paper scanned twice.
#include <string>

#include "recognition/BallotContext.h"

namespace korvex {

// Every candidate mark cell, then every write-in slot's mark and name cells,
// each cut out of the scan without its printed border and reduced to the
// blocks of a cell signature (model/PageSignature.h).
std::string PageSignatureOf(const TBallotContext& ctx);

}  // namespace korvex
