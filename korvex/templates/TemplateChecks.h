#pragma once
// What a template must hold before ballots are read or drawn with it. The file
// reader itself is lenient (missing keys read as defaults); these checks come
// between reading a file and using it, so that a damaged or hand-edited file is
// refused with a message instead of reading every O as a confident blank.
#include <memory>
#include <string>

#include "model/uBallotTypes.h"

namespace korvex {

// Largest side of an external template's reference image, in pixels (a page
// at 1200 dpi is about 14000 pixels high).
constexpr int kMaxReferenceSide = 30000;
// The standard layout's own limits: 7 columns, 8 groups of candidates.
constexpr int kMaxStandardColumns = 7;
constexpr int kMaxStandardGroups = 8;

// Raises EKorvexError when MaxSelect < 1, when there are more candidates or
// write-in slots than the ballot can hold, or when a sampled rectangle (a
// candidate's mark cell, a slot's name and mark cells, the external frame) is
// empty or leaves its page: the 2480 x 3508 grid of a standard template, the
// reference image of an external one.
void CheckTemplateUsable(const TBallotTemplate& ATemplate);

// Raises EKorvexError unless the standard layout fields describe a grid of at
// most 7 columns and 8 groups whose cells and write-in area lie on the page.
// Checked before drawing, so that a huge count cannot make the drawing run for
// hours or overflow its arithmetic.
void CheckDrawableLayout(const TBallotTemplate& ATemplate);

// LoadTemplate followed by CheckTemplateUsable; a refusal names the file.
std::unique_ptr<TBallotTemplate> LoadUsableTemplate(const std::string& fileName);

}  // namespace korvex
