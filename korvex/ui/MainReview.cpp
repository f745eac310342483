// The review side of the main window: the result grid as a view of the
// current item's rows, the overlay on the scan, the review notes and the
// commits. Every edit goes to the review session at once, so it belongs to
// its queue item whatever is selected next.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>

#include "database/uBallotDB.h"
#include "model/TextUtil.h"
#include "ui/ActionGuards.h"
#include "ui/WidgetHelpers.h"
#include "ui/uMain.h"

namespace korvex {
namespace {

// Shared by both commit paths when the database failed to open.
constexpr const char* kDatabaseNotOpen = "程序目录下的 qm.mdb 尚未成功打开，请检查文件是否存在后重新启动程序。";

// The caller passes the item to setItem, and the table takes ownership of it. Cells marked
// non-editable lose only the editable flag.
QTableWidgetItem* Cell(const std::string& text, bool editable) {
    auto* cell = new QTableWidgetItem(Q(text));
    if (!editable) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

// Approve is green, reject is red and unknown is orange. Blank breaks out to the blue returned
// after the switch.
QColor MarkColour(TMarkState mark) {
    switch (mark) {
        case msApprove: return {0, 160, 0};
        case msReject: return {220, 0, 0};
        case msUnknown: return {255, 140, 0};
        case msBlank: break;
    }
    return {70, 110, 230};
}

}  // namespace

// Leaves one empty row of four read-only cells. FGridRows is emptied, so no grid row maps to a
// result row and CurrentRowRef yields nothing. FFillingGrid is true while the code writes cells.
void TMainForm::ClearRecognitionView() {
    FFillingGrid = true;
    FGridRows.clear();
    FGrid->setRowCount(1);
    for (int c = 0; c < 4; ++c) FGrid->setItem(0, c, Cell("", false));
    FFillingGrid = false;
    FMemo->clear();
}

// Columns are category, name, mark and confidence. The mark cell is always editable.
void TMainForm::ShowGridRow(int row, const TReviewRow& shown) {
    const bool writeIn = shown.Ref.Kind == rkWriteIn;
    FGrid->setItem(row, 0, Cell(shown.CategoryText(), false));
    FGrid->setItem(row, 1, Cell(shown.Name, writeIn));  // only a write-in's name is the operator's to fill in
    FGrid->setItem(row, 2, Cell(MarkStateToText(shown.Mark), true));
    FGrid->setItem(row, 3, Cell(shown.ConfidenceText(), false));
}

// FGridRows is kept parallel to the grid: grid row r shows FGridRows[r]. The two check boxes pick
// which rows appear. When the filter leaves none, a single blank row remains. The closing memo
// update also redraws the overlay.
void TMainForm::ShowRecognition(TScanItem& item) {
    if (!item.Recognition) {
        ClearRecognitionView();
        return;
    }
    const TResultFilter filter{FChkNonBlank->isChecked(), FChkLowConfidence->isChecked()};
    const std::vector<TReviewRow> rows = ReviewRows(*item.Recognition, filter);
    FFillingGrid = true;
    FGridRows.clear();
    FGrid->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
    if (rows.empty())
        for (int c = 0; c < 4; ++c) FGrid->setItem(0, c, Cell("", false));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        FGridRows.push_back(rows[r].Ref);
        ShowGridRow(static_cast<int>(r), rows[r]);
    }
    FFillingGrid = false;
    UpdateReviewMemo();
}

// Linear search that returns -1 when the row is filtered out of the grid.
int TMainForm::GridRowOf(TRowRef ref) const {
    for (std::size_t r = 0; r < FGridRows.size(); ++r)
        if (FGridRows[r] == ref) return static_cast<int>(r);
    return -1;
}

// Returns nothing for the blank placeholder row, because FGridRows is then empty.
std::optional<TRowRef> TMainForm::CurrentRowRef() const {
    const int row = FGrid->currentRow();
    if (row < 0 || row >= static_cast<int>(FGridRows.size())) return std::nullopt;
    return FGridRows[static_cast<std::size_t>(row)];
}

// A typed mark or write-in name goes into the session; the row then shows what was stored.
void TMainForm::GridCellEdited(int row, int column) {
    // Edits are ignored when there is no result or the row has no mapped ref, such as the
    // placeholder row.
    TScanItem* item = CurrentScanItem();
    if (!item || !item->Recognition || row < 0 || row >= static_cast<int>(FGridRows.size())) return;
    const TRowRef ref = FGridRows[static_cast<std::size_t>(row)];
    const QTableWidgetItem* cell = FGrid->item(row, column);
    const std::string text = cell ? cell->text().toStdString() : std::string();
    // Column 2 sets the mark, and column 1 sets the name of a write-in only. Any other column
    // returns before the memo is touched.
    if (column == 2) FSession.SetMark(*item, ref, TextToMarkState(text));
    else if (column == 1 && ref.Kind == rkWriteIn) FSession.SetWriteInName(*item, ref.Index, text);
    else return;
    // Rows are read back unfiltered ({}), so the edited row is found even if the filter would now
    // hide it. Its cells then show the stored values instead of the typed text.
    for (const TReviewRow& shown : ReviewRows(*item->Recognition, {}))
        if (shown.Ref == ref) {
            FFillingGrid = true;
            FGrid->item(row, 1)->setText(Q(shown.Name));
            FGrid->item(row, 2)->setText(Q(MarkStateToText(shown.Mark)));
            FFillingGrid = false;
        }
    UpdateReviewMemo();
}

// Pushes text still in an open cell editor into the grid before a commit, so the last typing is
// not lost. DirectConnection runs it immediately.
void TMainForm::TakeOpenEdit() {
    // An open cell editor is the index widget of the current cell.
    if (QWidget* editor = FGrid->indexWidget(FGrid->currentIndex()))
        QMetaObject::invokeMethod(FGrid, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
}

// Needs a result and a template, and otherwise leaves both memo and overlay as they are. It always
// ends by redrawing the overlay.
void TMainForm::UpdateReviewMemo() {
    TScanItem* item = CurrentScanItem();
    if (!item || !item->Recognition || !item->Template) return;
    QStringList lines;
    for (const std::string& line : ReviewNotes(*item->Template, *item->Recognition)) lines << Q(line);
    FMemo->setPlainText(lines.join('\n'));
    RefreshOverlay();
}

// Without a picture, a result or cell outlines, the plain scan is shown. Otherwise it draws on a
// copy, so FScanPicture stays clean and each redraw starts fresh.
void TMainForm::RefreshOverlay() {
    TScanItem* item = CurrentScanItem();
    if (FScanPicture.isNull() || !item || !item->Recognition || item->Cells.empty()) {
        FImage->setPixmap(FScanPicture);
        return;
    }
    const std::optional<TRowRef> current = CurrentRowRef();  // its cell is tinted
    QPixmap shown = FScanPicture.copy();
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with image width but is at least 2 px. A 5100 px wide scan gives 10.2 px.
    const double stroke = std::max(2.0, shown.width() / 500.0);
    const TBallotRecognition& r = *item->Recognition;
    for (const TCellOutline& cell : item->Cells) {
        // An outline of kind 'W' maps to a write-in and any other kind to a candidate. Outlines
        // with no matching result row are skipped.
        const TRowRef ref{cell.Kind == 'W' ? rkWriteIn : rkCandidate, cell.Index};
        if (!RowExists(r, ref)) continue;
        const auto at = static_cast<std::size_t>(cell.Index);
        TMarkState mark = msBlank;
        double confidence = 1.0;
        if (ref.Kind == rkCandidate) {
            mark = r.Candidates[at].Mark;
            confidence = r.Candidates[at].Confidence;
        } else {
            const TWriteInVoteResult& w = r.WriteIns[at];
            mark = w.Mark;
            // A write-in's mark cell uses the mark confidence. Its name cell uses the name
            // confidence only when ink was found, so an empty name cell counts as 1.0 and is not
            // flagged.
            confidence = !cell.NameCell ? w.MarkConfidence : w.HasNameInk ? w.NameConfidence : 1.0;
        }
        // Name cells are purple whatever the mark.
        const QColor colour = cell.NameCell ? QColor(120, 0, 200) : MarkColour(mark);
        // A low cell is unknown or below 0.8 confidence. It is drawn dashed at 2.5 times the
        // stroke, so 4 px becomes 10 px.
        const bool low = mark == msUnknown || confidence < 0.8;
        QPolygonF outline;
        for (int i = 0; i < 4; ++i) outline << QPointF(cell.X[i], cell.Y[i]);
        // Both outlines of a write-in share its ref, so the mark and name cells are tinted
        // together when that row is current.
        painter.setBrush(current && *current == ref ? QBrush(QColor(255, 230, 0, 90)) : QBrush(Qt::NoBrush));
        painter.setPen(QPen(colour, low ? stroke * 2.5 : stroke, low ? Qt::DashLine : Qt::SolidLine));
        painter.drawPolygon(outline);
    }
    // The painter is ended before the copy is handed to the label.
    painter.end();
    FImage->setPixmap(shown);
}

// Writes only the mark column of the current grid row. The session holds the value whichever item
// is selected later.
void TMainForm::SetCurrentRowMark(TMarkState mark) {
    TScanItem* item = CurrentScanItem();
    const std::optional<TRowRef> ref = CurrentRowRef();
    if (!item || !ref) return;
    FSession.SetMark(*item, *ref, mark);
    FFillingGrid = true;
    FGrid->item(FGrid->currentRow(), 2)->setText(Q(MarkStateToText(mark)));
    FFillingGrid = false;
    UpdateReviewMemo();
}

// After the session cycles the mark, the new mark is read back from the result, so the cell shows
// the stored state.
void TMainForm::CycleMark(int row) {
    TScanItem* item = CurrentScanItem();
    if (!item || row < 0 || row >= static_cast<int>(FGridRows.size())) return;
    const TRowRef ref = FGridRows[static_cast<std::size_t>(row)];
    FSession.CycleMark(*item, ref);
    const TBallotRecognition& r = *item->Recognition;
    const TMarkState now = ref.Kind == rkCandidate ? r.Candidates[static_cast<std::size_t>(ref.Index)].Mark
                                                   : r.WriteIns[static_cast<std::size_t>(ref.Index)].Mark;
    FFillingGrid = true;
    FGrid->item(row, 2)->setText(Q(MarkStateToText(now)));
    FFillingGrid = false;
    UpdateReviewMemo();
}

void TMainForm::CycleCurrentMark() {
    // Does nothing when the current grid row has no result row.
    if (CurrentRowRef()) CycleMark(FGrid->currentRow());
}

// Keyboard review in the grid: O, X, space and ? set the current row's mark;
// Enter commits the ballot; N and P go to the next and previous queue item.
bool TMainForm::GridKey(int key) {
    // Returns true for handled keys and false for any other key.
    switch (key) {
        case Qt::Key_O: SetCurrentRowMark(msApprove); return true;
        case Qt::Key_X: SetCurrentRowMark(msReject); return true;
        case Qt::Key_Space: SetCurrentRowMark(msBlank); return true;
        case Qt::Key_Question: SetCurrentRowMark(msUnknown); return true;
        case Qt::Key_N: SelectNextItem(1); return true;
        case Qt::Key_P: SelectNextItem(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: CommitCurrent(); return true;
        default: return false;
    }
}

// Redraws the grid with the new filter. With no result, the grid is left as it was.
void TMainForm::FilterChanged() {
    TScanItem* item = CurrentScanItem();
    if (item && item->Recognition) ShowRecognition(*item);
}

// Reports only success in the status bar. Errors and skips are left to the caller.
TCommitOutcome TMainForm::CommitItem(TScanItem& item, TCommitMode mode) {
    const TCommitOutcome done = FSession.Commit(item, *FDatabase, mode);
    if (done.Committed)
        SetStatus(Format("已入库：%s（明细号 %d）。", done.Decision.BallotType.c_str(), done.DetailID));
    return done;
}

// Checks run in order: no result, already committed, database closed, review needed. Only then
// does the commit happen. The first two messages therefore appear even when the database is
// closed. A null item always yields cvNoResult, so item is non-null at the commit.
void TMainForm::CommitCurrent() {
    if (RefuseWhileBusy()) return;
    TakeOpenEdit();
    TScanItem* item = CurrentScanItem();
    const TCommitDecision decision = item ? DecideCommit(*item, cmOperator) : TCommitDecision{cvNoResult, "", "当前没有识别结果。"};
    if (decision.Verdict == cvNoResult) return FPrompts->Warning(decision.Reason);
    if (decision.Verdict == cvCommitted) return FPrompts->Information(decision.Reason);
    if (!FDatabase->IsOpen()) return FPrompts->Warning(kDatabaseNotOpen);
    if (decision.Verdict == cvReview) return FPrompts->Warning(decision.Reason);
    const TCommitOutcome done = CommitItem(*item, cmOperator);
    if (!done.Error.empty()) return FPrompts->Error(done.Error);
    RefreshQueueList();
    UpdateReviewMemo();
}

// Commits every item the unattended rule allows, each as the operator left
// it; the others wait for review. Open typing in the grid is taken first.
void TMainForm::AutoCommit() {
    if (RefuseWhileBusy()) return;
    // The database is checked once before the loop rather than per item.
    if (!FDatabase->IsOpen()) return FPrompts->Warning(kDatabaseNotOpen);
    TakeOpenEdit();
    int committed = 0, skipped = 0, failed = 0;
    std::string firstError;
    {
        const TBusyGuard busy(FBusy, QueueControls());
        const int count = FSession.Count();
        const TProgressShown progress(FProgress, count);
        // The bound is fixed at the start, and each item is fetched by position. A missing item
        // ends the run.
        for (int i = 0; i < count; ++i) {
            TScanItem* item = FSession.At(i);
            if (!item) break;
            FProgress->setValue(i);
            SetStatus(Format("正在自动入库 %d / %d ……", i + 1, FSession.Count()));
            // Already committed items are counted in none of the three totals.
            if (item->IsCommitted()) continue;
            const TCommitOutcome done = CommitItem(*item, cmAutomatic);
            // An outcome without an error that did not commit is counted as waiting for review.
            // Only the first error text is kept for the summary.
            if (done.Committed) ++committed;
            else if (done.Error.empty()) ++skipped;
            else {
                if (firstError.empty()) firstError = done.Error;
                ++failed;
            }
            // Events run after each item so progress and status repaint while the queue controls
            // stay disabled.
            QCoreApplication::processEvents();
        }
    }
    RefreshQueueList();
    ShowCurrentItem();
    std::string status = Format("自动入库完成：入库 %d 张，需人工复核 %d 张，失败 %d 张。", committed, skipped, failed);
    if (!firstError.empty()) status += "首个错误：" + firstError;
    SetStatus(status);
}

}  // namespace korvex
