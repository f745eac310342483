// The second duplicate guard of the commit: [OCR_PageGuard], one row beside
// each [OCR_Commit] row, keyed by a hash of the decoded page, so that a scan
// re-saved with other bytes (a chunk added, bytes appended, another writer)
// is still refused; and the ink signature of the registered page, so that
// the same paper scanned twice is shown to the operator as a suspected
// duplicate. The table is created beside [OCR_Commit] when missing, so
// databases made before it keep working; their earlier ballots have no row.
#include "database/uBallotDB.h"
#include "model/PageSignature.h"

namespace korvex {
namespace {

// The marks as one short text ("OX-?"), the look-alike lookup's key: the
// same paper reads the same marks.
std::string MarkPattern(const TBallotRecognition& r) {
    const auto code = [](TMarkState m) { return m == msApprove ? 'O' : m == msReject ? 'X' : m == msBlank ? '-' : '?'; };
    std::string pattern;
    for (const TCandidateVoteResult& c : r.Candidates) pattern += code(c.Mark);
    pattern += '|';
    for (const TWriteInVoteResult& w : r.WriteIns) pattern += code(w.Mark);
    return pattern;
}

}  // namespace

void TQMDatabase::EnsurePageGuardTable() {
    if (TableExists("OCR_PageGuard")) return;
    FConn->Execute("create table [OCR_PageGuard] ([PixelUID] text(64) not null,[ScanUID] text(64),[DetailID] long,"
                   "[TemplateID] text(64),[MarkPattern] memo,[Signature] memo)");
    FConn->Execute("create unique index [PK_OCR_PageGuard] on [OCR_PageGuard] ([PixelUID])");
}

bool TQMDatabase::IsPictureCommitted(const std::string& PixelUID) {
    if (!IsOpen() || PixelUID.empty() || !TableExists("OCR_PageGuard")) return false;
    return QueryInteger("select count(*) as cnt from [OCR_PageGuard] where [PixelUID]=?", "cnt", {PixelUID}) > 0;
}

void TQMDatabase::WritePageGuard(const TBallotTemplate& ATemplate, const TBallotRecognition& ARecognition, int DetailID) {
    if (ARecognition.PixelUID.empty()) return;  // a result made without a page has no picture to guard
    FConn->Execute("insert into [OCR_PageGuard] ([PixelUID],[ScanUID],[DetailID],[TemplateID],[MarkPattern],[Signature]) "
                   "values (?,?,?,?,?,?)",
                   {ARecognition.PixelUID, ARecognition.ScanUID, std::int64_t{DetailID}, ATemplate.TemplateID,
                    MarkPattern(ARecognition), ARecognition.PageSignature});
}

void TQMDatabase::MarkSuspectedDuplicate(TBallotRecognition& ARecognition) {
    // The same file or picture is no suspicion: the commit refuses it outright.
    ARecognition.SuspectedDuplicateOf = 0;
    if (!IsOpen() || ARecognition.PageSignature.empty() || !TableExists("OCR_PageGuard")) return;
    for (auto q = FConn->OpenQuery("select [DetailID],[Signature] from [OCR_PageGuard] where [TemplateID]=? and "
                                   "[MarkPattern]=? and [ScanUID]<>? and [PixelUID]<>? order by [DetailID]",
                                   {ARecognition.TemplateID, MarkPattern(ARecognition), ARecognition.ScanUID,
                                    ARecognition.PixelUID});
         !q->Eof(); q->Next()) {
        if (PagesLookAlike(q->AsText("Signature"), ARecognition.PageSignature)) {
            ARecognition.SuspectedDuplicateOf = static_cast<int>(q->AsInteger("DetailID"));
            ARecognition.NeedReview = true;
            return;
        }
    }
}

}  // namespace korvex
