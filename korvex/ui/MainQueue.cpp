// The scan queue of the main window: adding, scanning, recognising, deleting
// and clearing items, and the image view of the current item. The batches let
// window events through between items; the controls that change the queue are
// disabled meanwhile, and every item is looked up again by position after the
// events ran.
#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>

#include "database/uBallotDB.h"
#include "model/ProgramFolder.h"
#include "model/TextUtil.h"
#include "recognition/uRecognizer.h"
#include "scanner/SaneBackend.h"
#include "scanner/uWiaScanner.h"
#include "ui/ActionGuards.h"
#include "ui/ImageLayout.h"
#include "ui/ScanDialogs.h"
#include "ui/ScanPicture.h"
#include "ui/WidgetHelpers.h"
#include "ui/uMain.h"

namespace korvex {
namespace fs = std::filesystem;

// Does nothing while a batch runs or when the dialog returns no files. The busy check is repeated
// in AddImageFiles because that method can also be called directly.
void TMainForm::AddImages() {
    if (RefuseWhileBusy()) return;
    const auto files = FPrompts->OpenFiles("扫描图片|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|所有文件|*.*");
    if (files.empty()) return;
    AddImageFiles(files);
}

// Adds each file's items from NewScanItems in file order. It then rebuilds the list and shows
// whichever row is current afterwards.
void TMainForm::AddImageFiles(const std::vector<std::string>& files) {
    if (RefuseWhileBusy()) return;
    for (const std::string& f : files) FSession.Add(NewScanItems(f));
    RefreshQueueList();
    ShowCurrentItem();
}

// Rebuilds every line from the session, numbering from 1. QSignalBlocker keeps the clear and the
// reselect from emitting list signals. The old row is kept when it is still in range; otherwise
// the first row is chosen. For example, row 5 with only 3 items left selects row 0.
void TMainForm::RefreshQueueList() {
    const int selected = FList->currentRow();
    const QSignalBlocker block(FList);
    FList->clear();
    for (int i = 0; i < FSession.Count(); ++i) FList->addItem(Q(QueueLine(i + 1, *FSession.At(i))));
    if (selected >= 0 && selected < FList->count()) FList->setCurrentRow(selected);
    else if (FList->count() > 0) FList->setCurrentRow(0);
}

// Maps the list's current row to a session item by position. The row is -1 when nothing is
// current, and every caller here treats a null result as having no current item.
TScanItem* TMainForm::CurrentScanItem() const { return FSession.At(FList->currentRow()); }

// Recognises the item's own file and page against the selected template and config. It returns
// success and puts the error text in the status bar on failure.
bool TMainForm::RecognizeItem(TScanItem& item) {
    TRecognitionOutcome outcome =
        RecognizeBallot(item.FileName, TemplatesFolder(), ConfigFile(), SelectedTemplateFile(), item.PageIndex);
    // The same paper scanned again goes to review.
    if (outcome.Success && FDatabase->IsOpen()) FDatabase->MarkSuspectedDuplicate(*outcome.Recognition);
    // Success and error text are read here because the next line moves the outcome into the
    // session.
    const bool ok = outcome.Success;
    const std::string error = outcome.ErrorText;
    FSession.TakeRecognition(item, std::move(outcome));
    if (!ok) SetStatus(error);
    return ok;
}

void TMainForm::RecognizeCurrent() {
    if (RefuseWhileBusy()) return;
    RefreshOCRState();
    TScanItem* item = CurrentScanItem();
    if (!item) return;
    if (FSession.AsksBeforeRecognizing(*item) &&
        !FPrompts->Confirm("本张选票已有人工修改，重新识别会丢弃这些修改。\r\n\r\n是否仍要重新识别？"))
        return;
    {
        // The wait cursor lives only for this block, so it is gone before the list and picture are
        // rebuilt.
        const TWaitCursor wait;
        RecognizeItem(*item);
    }
    RefreshQueueList();
    ShowCurrentItem();
}

// Corrected, uncommitted items keep their corrections: the batch leaves them
// for "识别当前", which asks.
void TMainForm::RecognizeAll() {
    if (RefuseWhileBusy()) return;
    RefreshOCRState();
    if (FSession.Count() == 0) return;
    int kept = 0;
    {
        // The guard disables the queue controls for the whole loop, so the events run below cannot
        // start another batch.
        const TBusyGuard busy(FBusy, QueueControls());
        const TWaitCursor wait;
        // The loop bound is fixed here, while the status text reads the live count.
        const int count = FSession.Count();
        const TProgressShown progress(FProgress, count);
        for (int i = 0; i < count; ++i) {
            const TScanItem* item = FSession.At(i);
            // A missing item ends the batch rather than skipping a position.
            if (!item) break;
            // Committed items are neither recognised nor counted as kept.
            if (item->IsCommitted()) continue;
            if (FSession.SkipsInBatch(*item)) {
                ++kept;
                continue;
            }
            // The progress value is the 0-based index, so the third of five items shows 2.
            FProgress->setValue(i);
            SetStatus(Format("正在识别 %d / %d ……", i + 1, FSession.Count()));
            // Lets the status and progress repaint before the slow recognition. The item is
            // therefore fetched again by position afterwards instead of reusing the earlier
            // pointer.
            QCoreApplication::processEvents();
            if (TScanItem* still = FSession.At(i)) RecognizeItem(*still);
        }
    }
    RefreshQueueList();
    ShowCurrentItem();
    if (kept > 0) SetStatus(Format("批量识别完成。已人工修改的 %d 张未重新识别，修改已保留。", kept));
    else SetStatus("批量识别完成。");
}

void TMainForm::ScanAndRecognize() {
    if (RefuseWhileBusy()) return;
    // The guard covers the whole method, including the catch path, so the controls come back
    // however the scan ends.
    const TBusyGuard busy(FBusy, QueueControls());
    // New items occupy positions start through start+added-1, which the recognition loop below
    // relies on.
    const int start = FSession.Count();
    const std::string folder =
        (fs::path(ProgramPath("Scans")) / QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString()).string();
    try {
        SetStatus("正在调用WIA扫描仪（600 DPI）……");
        TScanBatch batch;
        // An injected backend and dialogs are used when present. Otherwise a local SANE backend
        // and Qt dialogs are used, and they live only for this call.
        if (FScanBackend) {
            TQtScanDialogs defaultDialogs(this);
            batch = ScanBatch(*FScanBackend, FScanDialogs ? *FScanDialogs : defaultDialogs, folder, 600, 500);
        } else {
            TSaneBackend sane;
            TQtScanDialogs dialogs(this);
            batch = ScanBatch(sane, FScanDialogs ? *FScanDialogs : dialogs, folder, 600, 500);
        }
        // Each scanned file becomes one queue item added on its own.
        for (const std::string& f : batch.Files) {
            std::vector<std::unique_ptr<TScanItem>> one;
            one.push_back(NewScanItem(f));
            FSession.Add(std::move(one));
        }
        // Clamped so a shrunken queue never gives a negative count.
        const int added = std::max(0, FSession.Count() - start);
        RefreshQueueList();
        // The pages before a failed one are kept and recognised; the operator
        // learns where the batch stopped.
        if (batch.Ending == TScanBatch::seInterrupted)
            FPrompts->Error(Format("WIA扫描失败：第 %d 页：%s%s此前扫描的 %d 张图片已保存并加入扫描队列。",
                                   batch.FailedPage, batch.Message.c_str(), "\r\n", added));
        {
            const TProgressShown progress(FProgress, added);
            // k is 1-based. With start 4 and added 3, positions 4, 5 and 6 are recognised and
            // shown as 1/3 to 3/3.
            for (int k = 1; k <= added; ++k) {
                FProgress->setValue(k - 1);
                SetStatus(Format("扫描完成，正在自动识别 %d / %d ……", k, added));
                QCoreApplication::processEvents();
                TScanItem* item = FSession.At(start + k - 1);
                if (!item) break;
                RecognizeItem(*item);
            }
        }
        RefreshQueueList();
        ShowCurrentItem();
        // The counts report scanned files, not recognition successes.
        if (batch.Ending == TScanBatch::seCancelled)
            SetStatus(Format("WIA扫描已取消，共取得 %zu 张图片。", batch.Files.size()));
        else if (batch.Ending == TScanBatch::seInterrupted)
            SetStatus(Format("WIA扫描在第 %d 页中断，共取得 %zu 张图片。", batch.FailedPage, batch.Files.size()));
        else
            SetStatus(Format("WIA扫描并识别完成，共取得 %zu 张图片。", batch.Files.size()));
    } catch (const std::exception& e) {
        RefreshQueueList();  // the items already added stay
        FPrompts->Error(std::string("WIA扫描失败：") + e.what());
    }
}

// Removes every selected row, not only the current one. Image files on disk are left in place.
void TMainForm::DeleteSelected() {
    if (RefuseWhileBusy()) return;
    if (FSession.Count() == 0) return;
    std::vector<int> rows;
    for (const QModelIndex& index : FList->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.empty()) {
        FPrompts->Information("请先在扫描队列中选择要删除的项目。");
        return;
    }
    // The list is rebuilt here rather than through RefreshQueueList so the selection stays near
    // the old position. With 5 items, current row 4 and rows 3 and 4 deleted, row min(4, 2) = 2 is
    // selected, where RefreshQueueList would jump to row 0.
    const int position = FList->currentRow();
    const int removed = FSession.Remove(rows);
    {
        const QSignalBlocker block(FList);
        FList->clear();
        for (int i = 0; i < FSession.Count(); ++i) FList->addItem(Q(QueueLine(i + 1, *FSession.At(i))));
        if (FSession.Count() > 0) FList->setCurrentRow(std::max(0, std::min(position, FSession.Count() - 1)));
    }
    // Called explicitly because signals were blocked during the rebuild.
    ShowCurrentItem();
    SetStatus(Format("已从扫描队列删除 %d 项；磁盘图片未删除。", removed));
}

void TMainForm::ClearQueue() {
    if (RefuseWhileBusy()) return;
    if (FSession.Count() == 0) return;
    if (!FPrompts->Confirm(Format("确认清空扫描队列中的 %d 项？%s磁盘上的扫描图片不会删除。", FSession.Count(), "\r\n"))) return;
    // Only session entries are cleared; the scan files stay on disk.
    FSession.Clear();
    {
        const QSignalBlocker block(FList);
        FList->clear();
    }
    // The picture is nulled before ResetZoom so the layout sizes the image as 0×0.
    FScanPicture = QPixmap();
    FImage->setPixmap(FScanPicture);
    ResetZoom();
    ClearRecognitionView();
    SetStatus("扫描队列已清空；磁盘图片未删除。");
}

// Loads the current item's picture, then resets zoom and scroll. It then either fills the grid or
// clears it. ShowRecognition ends in UpdateReviewMemo, which redraws the overlay onto the freshly
// set picture.
void TMainForm::ShowCurrentItem() {
    TScanItem* item = CurrentScanItem();
    FScanPicture = item ? LoadScanPicture(*item) : QPixmap();  // an unreadable file shows nothing
    FImage->setPixmap(FScanPicture);
    ResetZoom();
    if (item && item->Recognition) ShowRecognition(*item);
    else ClearRecognitionView();
}

// --- image view ---------------------------------------------------------------

void TMainForm::ResetZoom() {
    // Returns to factor 1.0 and scrolls to the top-left before laying out again.
    FZoomFactor = 1.0;
    FImageScroll->horizontalScrollBar()->setValue(0);
    FImageScroll->verticalScrollBar()->setValue(0);
    LayoutImage();
}

void TMainForm::ZoomInClicked() {
    // Zooming does nothing when no picture is loaded.
    if (FScanPicture.isNull() || FScanPicture.width() <= 0) return;
    FZoomFactor = ZoomIn(FZoomFactor);
    LayoutImage();
}

void TMainForm::ZoomOutClicked() {
    if (FScanPicture.isNull() || FScanPicture.width() <= 0) return;
    FZoomFactor = ZoomOut(FZoomFactor);
    LayoutImage();
}

// Delegates the placement to the free function korvex::LayoutImage, passing a 0×0 size for a null
// picture. The canvas is grown to at least the viewport and large enough to hold the placed image,
// so the scroll area's range covers all of it.
void TMainForm::LayoutImage() {
    const QPixmap& p = FScanPicture;
    const QSize client = FImageScroll->viewport()->size();
    const TImagePlacement place =
        korvex::LayoutImage(p.isNull() ? 0 : p.width(), p.isNull() ? 0 : p.height(), client.width(), client.height(), FZoomFactor);
    FImage->setGeometry(place.Left, place.Top, place.Width, place.Height);
    FImageCanvas->resize(std::max(client.width(), place.Left + place.Width),
                         std::max(client.height(), place.Top + place.Height));
    FLblZoom->setText(Q(place.ZoomLabel));
}

}  // namespace korvex
