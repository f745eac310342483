// Feeds arbitrary bytes to the INI reader and the template loader: a bad file
// may fail with an operator message, but must never crash or run away. What
// loads must keep the loader's bounds, read back unchanged after writing, and
// what the usability checks accept must keep every sampled cell on its page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/Errors.h"
#include "templates/IniDocument.h"
#include "templates/TemplateChecks.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool OnPage(const TRect& r, long long width, long long height) {
    return 0 <= r.Left && r.Left < r.Right && r.Right <= width && 0 <= r.Top && r.Top < r.Bottom && r.Bottom <= height;
}

// Independent of the checker's code: the invariants recognition relies on.
void RequireUsable(const TBallotTemplate& t) {
    Require(t.MaxSelect >= 1);
    Require(t.WriteIns.size() <= static_cast<std::size_t>(kMaxWriteInSlots));
    long long width = kPageWidth, height = kPageHeight;
    if (t.TemplateKind == tkExternal) {
        width = t.ExternalReferenceWidth;
        height = t.ExternalReferenceHeight;
        Require(width >= 1 && height >= 1 && width <= kMaxReferenceSide && height <= kMaxReferenceSide);
        Require(OnPage(t.ExternalFrameRect, width, height));
    } else {
        Require(t.Candidates.size() <= static_cast<std::size_t>(kMaxStandardCandidates));
    }
    for (const TCandidateTemplate& c : t.Candidates) Require(OnPage(c.MarkRect, width, height));
    for (const TWriteInTemplate& w : t.WriteIns) Require(OnPage(w.NameRect, width, height) && OnPage(w.MarkRect, width, height));
}

// Every cell the drawing fills lies on the page.
void RequireDrawable(const TBallotTemplate& t) {
    Require(t.CandidateCols >= 1 && t.CandidateCols <= kMaxStandardColumns);
    Require(t.CandidateGroupCount >= 1 && t.CandidateGroupCount <= kMaxStandardGroups);
    const long long colW = (static_cast<long long>(t.GridRight) - t.GridLeft - t.LabelWidth) / t.CandidateCols;
    Require(colW > 0 && t.GridLeft >= 0 && t.GridLeft + t.LabelWidth + t.CandidateCols * colW <= kPageWidth);
    const long long bottom = t.CandidateStartY + static_cast<long long>(t.CandidateGroupCount) *
                                                     (static_cast<long long>(t.CandidateNameHeight) + t.CandidateMarkHeight);
    Require(t.CandidateStartY >= 0 && bottom <= kPageHeight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = TIniDocument::FromText(text);
    const auto reparsed = TIniDocument::FromText(doc.ToText());
    if (reparsed.ToText() != doc.ToText()) __builtin_trap();  // writing is stable
    std::unique_ptr<TBallotTemplate> t;
    try {
        t = TemplateFromDocument(doc);
    } catch (const EKorvexError&) {
        return 0;
    }
    Require(t->Candidates.size() <= static_cast<std::size_t>(kMaxTemplateItems));
    Require(t->WriteIns.size() <= static_cast<std::size_t>(kMaxTemplateItems));
    Require(t->WriteInSlots >= 0);

    // Whatever the writer accepts reads back as the same template.
    try {
        TIniDocument written;
        TemplateToDocument(*t, written);
        Require(*TemplateFromText(written.ToText()) == *t);
    } catch (const EKorvexError&) {
        // a text value the writer refuses: nothing was to be written
    }

    bool usable = true;
    try {
        CheckTemplateUsable(*t);
    } catch (const EKorvexError&) {
        usable = false;
    }
    if (usable) RequireUsable(*t);
    if (t->TemplateKind == tkStandard) {
        bool drawable = true;
        try {
            CheckDrawableLayout(*t);
        } catch (const EKorvexError&) {
            drawable = false;
        }
        if (drawable) RequireDrawable(*t);
    }
    return 0;
}
