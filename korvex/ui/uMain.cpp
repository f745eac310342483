// The main window's construction: its controls, context menu and keyboard
// shortcuts, each wired to its action through one error boundary. The actions
// live beside it: MainQueue.cpp (queue and image), MainReview.cpp (review grid,
// overlay and commit), MainActions.cpp (start-up routines and window actions).
#include "ui/uMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "database/uBallotDB.h"
#include "templates/TemplateCatalog.h"
#include "model/ProgramFolder.h"
#include "model/TextUtil.h"
#include "scanner/uWiaScanner.h"
#include "ui/ActionGuards.h"
#include "ui/ScanDialogs.h"
#include "ui/WidgetHelpers.h"

namespace korvex {

// The order of these steps matters. BuildPopupMenu reads the FPopupOwners list that BuildControls
// and BuildReviewPanel fill. It also appends the menu to FQueueControls, so the controls must
// already exist. A null prompts argument falls back to TQtOperatorPrompts parented to this window.
// A new database object is always created here.
TMainForm::TMainForm(std::unique_ptr<IOperatorPrompts> prompts)
    : FPrompts(prompts ? std::move(prompts) : std::make_unique<TQtOperatorPrompts>(this)),
      FDatabase(std::make_unique<TQMDatabase>()) {
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    resize(1380, 860);
    setMinimumSize(1100, 700);
    BuildControls();
    BuildPopupMenu();
    BuildShortcuts();
    FillRecognitionTemplates();
    // The title box starts with this default ballot title, and the operator can change it before
    // generating a ballot.
    FEdTitle->setText(QStringLiteral("选票"));
    UpdateMaxSelectLabel();
    RefreshOCRState();
    OpenDatabaseAtStartup();
    // Template code clashes in the Templates folder are only reported through a warning.
    // Construction still finishes when the text is non-empty.
    if (const std::string clashes = TemplateCodeClashText(TemplatesFolder()); !clashes.empty()) FPrompts->Warning(clashes);
}

// These members are emptied explicitly while the window's child widgets still exist, because Qt
// deletes child widgets only after this body returns. The session is cleared before the database
// is released.
TMainForm::~TMainForm() {
    FGeneratedTemplate.reset();
    FRecognitionTemplateFiles.clear();
    FSession.Clear();
    FDatabase.reset();
}

// Takes ownership of both objects and replaces any backend and dialogs set earlier.
void TMainForm::SetScanner(std::unique_ptr<IScanBackend> backend, std::unique_ptr<IScanDialogs> dialogs) {
    FScanBackend = std::move(backend);
    FScanDialogs = std::move(dialogs);
}

// Both paths are resolved through ProgramPath, so templates and the ini file sit beside the
// program rather than in the working directory.
std::string TMainForm::TemplatesFolder() const { return ProgramPath("Templates"); }
std::string TMainForm::ConfigFile() const { return ProgramPath("Korvex.ini"); }

// Every button, menu item, shortcut and grid key handler passes through here. Each action goes to
// RunAction together with the operator prompts.
void TMainForm::Run(const std::function<void()>& action) { RunAction(*FPrompts, action); }

// Callers return at once on true. The status line tells the operator why nothing happened, and
// FBusy itself is not changed here.
bool TMainForm::RefuseWhileBusy() {
    if (FBusy) SetStatus("正在批量处理，请等当前操作结束后再试。");
    return FBusy;
}

// Returns a copy of the list. It holds FTop, queueBar, the review panel's filters, grid and bottom
// panel, plus the popup menu added in BuildPopupMenu.
std::vector<QWidget*> TMainForm::QueueControls() const { return FQueueControls; }

void TMainForm::BuildControls() {
    // Each button runs its action inside the boundary.
    const auto act = [this](void (TMainForm::*method)()) {
        return [this, method] { Run([this, method] { (this->*method)(); }); };
    };
    auto* central = Panel(this);
    setCentralWidget(central);
    FStatus = new QStatusBar(this);
    setStatusBar(FStatus);
    // The bar is a permanent status bar widget, so SetStatus messages do not cover it. It stays
    // hidden until an action shows it.
    FProgress = new QProgressBar(FStatus);
    FProgress->setMaximumWidth(240);
    FProgress->hide();
    FStatus->addPermanentWidget(FProgress);

    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The top strip has a fixed height, and its children are placed at absolute positions with no
    // layout inside it. Moving a control therefore means editing its coordinates.
    FTop = Panel(central);
    FTop->setFixedHeight(146);
    outer->addWidget(FTop);
    Label(FTop, "选票标题：", 12, 15, 65, 24);
    FEdTitle = new QLineEdit(FTop);
    FEdTitle->setGeometry(82, 10, 180, 28);
    Label(FTop, "另选人数：", 280, 15, 65, 24);
    FCmbWriteInSlots = new QComboBox(FTop);
    // Offers 0 to 4 write-in slots. The first item added becomes current, so the combo starts at
    // 0.
    for (const char* n : {"0", "1", "2", "3", "4"}) FCmbWriteInSlots->addItem(n);
    FCmbWriteInSlots->setGeometry(347, 10, 55, 28);
    connect(Button(FTop, "生成标准选票", 420, 8, 115, 31), &QPushButton::clicked, this, act(&TMainForm::GenerateBallotAction));
    connect(Button(FTop, "打印选票", 543, 8, 90, 31), &QPushButton::clicked, this, act(&TMainForm::PrintBallotAction));
    // This text is only a placeholder, because the constructor calls UpdateMaxSelectLabel right
    // after the controls are built.
    FLblMaxSelect = Label(FTop, "应选人数：≤5", 650, 15, 110, 24);
    QFont bold = FLblMaxSelect->font();
    bold.setBold(true);
    FLblMaxSelect->setFont(bold);
    connect(Button(FTop, "加入扫描图片", 12, 55, 115, 31), &QPushButton::clicked, this, act(&TMainForm::AddImages));
    connect(Button(FTop, "WIA批量扫描", 135, 55, 115, 31), &QPushButton::clicked, this, act(&TMainForm::ScanAndRecognize));
    connect(Button(FTop, "识别当前", 270, 55, 95, 31), &QPushButton::clicked, this, act(&TMainForm::RecognizeCurrent));
    connect(Button(FTop, "全部识别", 373, 55, 95, 31), &QPushButton::clicked, this, act(&TMainForm::RecognizeAll));
    connect(Button(FTop, "自动入库", 480, 55, 105, 31), &QPushButton::clicked, this, act(&TMainForm::AutoCommit));
    Label(FTop, "识别模板：", 12, 108, 65, 24);
    FCmbRecognitionTemplate = new QComboBox(FTop);
    FCmbRecognitionTemplate->setGeometry(78, 102, 465, 30);
    connect(Button(FTop, "新建外部模板", 552, 101, 120, 31), &QPushButton::clicked, this,
            act(&TMainForm::NewExternalTemplateAction));
    connect(Button(FTop, "编辑当前外部模板", 680, 101, 145, 31), &QPushButton::clicked, this,
            act(&TMainForm::EditExternalTemplateAction));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    auto* left = Panel(central);
    left->setFixedWidth(245);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* queueBar = Panel(left);
    queueBar->setFixedHeight(64);
    auto* caption = new QLabel(QStringLiteral("扫描队列"), queueBar);
    caption->setAlignment(Qt::AlignCenter);
    caption->setFrameShape(QFrame::Panel);
    caption->setGeometry(0, 0, 245, 28);
    connect(Button(queueBar, "删除选中", 8, 31, 105, 29), &QPushButton::clicked, this, act(&TMainForm::DeleteSelected));
    connect(Button(queueBar, "清空队列", 123, 31, 105, 29), &QPushButton::clicked, this, act(&TMainForm::ClearQueue));
    FList = new QListWidget(left);
    // Extended selection lets DeleteSelected remove several queue rows at once. The row number
    // from the signal is ignored, because ShowCurrentItem reads the current item itself.
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(FList, &QListWidget::currentRowChanged, this, [this](int) { Run([this] { ShowCurrentItem(); }); });
    leftLayout->addWidget(queueBar);
    leftLayout->addWidget(FList, 1);

    auto* center = new QFrame(central);
    center->setFrameShape(QFrame::Panel);
    center->setFrameShadow(QFrame::Sunken);
    auto* centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(1, 1, 1, 1);
    centerLayout->setSpacing(0);
    auto* imageBar = Panel(center);
    imageBar->setFixedHeight(38);
    connect(Button(imageBar, "放大", 8, 4, 70, 29), &QPushButton::clicked, this, act(&TMainForm::ZoomInClicked));
    connect(Button(imageBar, "缩小", 84, 4, 70, 29), &QPushButton::clicked, this, act(&TMainForm::ZoomOutClicked));
    connect(Button(imageBar, "还原", 160, 4, 70, 29), &QPushButton::clicked, this, act(&TMainForm::ResetZoom));
    FLblZoom = Label(imageBar, "缩放：100%（适应窗口）", 244, 10, 180, 22);
    FImageScroll = new QScrollArea(center);
    // The canvas is not resized to the viewport, so a zoomed image larger than the view gets
    // scroll bars. FImage stretches its pixmap to whatever size it is given.
    FImageScroll->setWidgetResizable(false);
    FImageCanvas = new QWidget;
    FImage = new QLabel(FImageCanvas);
    FImage->setScaledContents(true);
    FImageScroll->setWidget(FImageCanvas);
    // Viewport resizes reach eventFilter, which re-lays out the image so the fit-to-window zoom
    // follows the window size.
    FImageScroll->viewport()->installEventFilter(this);
    centerLayout->addWidget(imageBar);
    centerLayout->addWidget(FImageScroll, 1);

    auto* right = Panel(central);
    right->setFixedWidth(520);
    BuildReviewPanel(right);

    body->addWidget(left);
    body->addWidget(center, 1);
    body->addWidget(right);

    // Every widget in this list opens the shared context menu on right click, and BuildPopupMenu
    // wires them all. FQueueControls lists the controls that are disabled during a long action.
    FPopupOwners.insert(FPopupOwners.end(), {central, FTop, left, right, center, queueBar, imageBar, FImageScroll,
                                             FList, FImage});
    FQueueControls.insert(FQueueControls.end(), {FTop, queueBar});
    // Runs last, because it touches the grid and memo that BuildReviewPanel has just created.
    ClearRecognitionView();
}

// The right-hand side: filters, the result grid, the review notes and the commit buttons.
void TMainForm::BuildReviewPanel(QWidget* right) {
    // The panel uses a plain vertical layout. The grid takes all spare height between the fixed 38
    // px filter strip and the fixed 200 px button strip.
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto* filters = Panel(right);
    filters->setFixedHeight(38);
    FChkNonBlank = new QCheckBox(QStringLiteral("只显示非空白"), filters);
    FChkNonBlank->setGeometry(10, 9, 135, 24);
    FChkLowConfidence = new QCheckBox(QStringLiteral("只显示置信度 < 0.8"), filters);
    FChkLowConfidence->setGeometry(165, 9, 170, 24);
    connect(FChkNonBlank, &QCheckBox::toggled, this, [this](bool) { Run([this] { FilterChanged(); }); });
    connect(FChkLowConfidence, &QCheckBox::toggled, this, [this](bool) { Run([this] { FilterChanged(); }); });
    FGrid = new QTableWidget(right);
    FGrid->setColumnCount(4);
    FGrid->setHorizontalHeaderLabels({"类别", "姓名", "标记", "置信度"});
    // The columns total 458 px inside the 520 px panel, which leaves room for the vertical scroll
    // bar.
    const int widths[] = {78, 190, 80, 110};
    for (int c = 0; c < 4; ++c) FGrid->setColumnWidth(c, widths[c]);
    FGrid->verticalHeader()->setVisible(false);
    connect(FGrid, &QTableWidget::cellPressed, this, [this](int row, int column) {
        // Only a left-button press on the mark column cycles the mark. A right click there opens
        // the context menu and leaves the mark unchanged.
        if (column == 2 && (QApplication::mouseButtons() & Qt::LeftButton)) Run([this, row] { CycleMark(row); });
    });
    connect(FGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // FFillingGrid is set while the grid is being filled by code. Without this check, every
        // filled cell would be taken as an operator edit.
        if (!FFillingGrid) Run([this, row, column] { GridCellEdited(row, column); });
    });
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
        // Skipped during a fill, so the overlay is redrawn once afterwards rather than for each
        // row as it is inserted.
        if (!FFillingGrid) Run([this] { RefreshOverlay(); });
    });
    // The grid's key presses go through eventFilter, which hands them to GridKey.
    FGrid->installEventFilter(this);
    auto* bottomRight = Panel(right);
    bottomRight->setFixedHeight(200);
    FMemo = new QPlainTextEdit(bottomRight);
    FMemo->setReadOnly(true);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setGeometry(10, 8, 495, 132);
    connect(Button(bottomRight, "人工确认并入库", 12, 150, 150, 34), &QPushButton::clicked, this,
            [this] { Run([this] { CommitCurrent(); }); });
    connect(Button(bottomRight, "切换当前标记", 175, 150, 125, 34), &QPushButton::clicked, this,
            [this] { Run([this] { CycleCurrentMark(); }); });
    rightLayout->addWidget(filters);
    rightLayout->addWidget(FGrid, 1);
    rightLayout->addWidget(bottomRight);
    FPopupOwners.insert(FPopupOwners.end(), {bottomRight, filters, FGrid, FMemo});
    FQueueControls.insert(FQueueControls.end(), {filters, FGrid, bottomRight});
}

void TMainForm::BuildPopupMenu() {
    FPopup = new QMenu(this);
    // A tag is stored as the action's data only when it is 0 or more. Only the summary and report
    // pairs carry tags, which are 0 by number and 1 by votes. The helper returns the action so a
    // caller can set its shortcut.
    const auto add = [this](QMenu* menu, const char* caption, std::function<void()> action, int tag = -1) {
        QAction* item = menu->addAction(QString::fromUtf8(caption));
        if (tag >= 0) item->setData(tag);
        connect(item, &QAction::triggered, this, [this, action] { Run(action); });
        return item;
    };
    add(FPopup, "候选人编辑", [this] { EditCandidatesAction(); });
    add(FPopup, "设置应选人数", [this] { SetMaxSelectAction(); });
    add(FPopup, "清零", [this] { ClearResultsAction(); });
    QMenu* exportMenu = FPopup->addMenu(QStringLiteral("导出"));
    QMenu* summary = exportMenu->addMenu(QStringLiteral("汇总"));
    // The numbers passed here follow ExportAction's kinds: 0 and 1 for the summaries, 2 and 3 for
    // the details.
    add(summary, "按序号", [this] { ExportAction(0); }, 0);
    add(summary, "按得票数", [this] { ExportAction(1); }, 1);
    QMenu* detail = exportMenu->addMenu(QStringLiteral("明细"));
    add(detail, "唱票明细", [this] { ExportAction(2); });
    add(detail, "明细统计", [this] { ExportAction(3); });
    QMenu* report = exportMenu->addMenu(QStringLiteral("生成报告"));
    add(report, "按序号", [this] { ReportAction(false); }, 0);
    add(report, "按得票数", [this] { ReportAction(true); }, 1);
    add(exportMenu, "生成选票", [this] { WordBallotAction(); });
    add(FPopup, "检测OCR", [this] { OcrSelfTestAction(); });
    FPopup->addSeparator();
    QAction* help = add(FPopup, "快捷键说明", [this] { ShowShortcuts(); });
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // Each owner asks for a custom menu, and the menu opens at the click point mapped to global
    // screen coordinates.
    for (QWidget* w : FPopupOwners) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { FPopup->popup(w->mapToGlobal(at)); });
    }
    // The menu's actions that change the ballots wait for a long action too.
    FQueueControls.push_back(FPopup);
}

// Moving through the queue without the mouse, and the shortcut list on F1.
void TMainForm::BuildShortcuts() {
    // Each action is owned by and added to the window, with window shortcut context. The keys
    // therefore work wherever focus sits in the window, with no menu entry needed.
    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* a = new QAction(this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, action] { Run(action); });
        addAction(a);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { SelectNextItem(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { SelectNextItem(-1); });
    shortcut(QKeySequence(Qt::Key_F1), [this] { ShowShortcuts(); });
}

std::string TMainForm::ShortcutText() {
    // Lines are separated with \r\n, the same break used by the other operator texts in this
    // window.
    return "快捷键（在识别结果表格中）：\r\n"
           "O：标为赞成 O\r\n"
           "X：标为反对 X\r\n"
           "空格：标为空白\r\n"
           "?：标为未确认 ?\r\n"
           "Enter：人工确认并入库\r\n"
           "N：下一张；P：上一张\r\n"
           "\r\n"
           "任何时候：\r\n"
           "Ctrl+PgDown：下一张；Ctrl+PgUp：上一张\r\n"
           "F1：快捷键说明";
}

void TMainForm::ShowShortcuts() { FPrompts->Information(ShortcutText()); }

void TMainForm::SelectNextItem(int step) {
    // An empty queue is left untouched. Otherwise the row is clamped: with 5 items on row 4, a
    // step of +1 stays on 4. With no current row (-1), a step of -1 becomes -2 and is clamped to
    // 0.
    if (FList->count() == 0) return;
    const int row = std::clamp(FList->currentRow() + step, 0, FList->count() - 1);
    FList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    // Focus moves to the grid's mark column on its first row, so the O, X and space keys act on
    // the newly shown ballot at once.
    FGrid->setFocus();
    if (FGrid->rowCount() > 0) FGrid->setCurrentCell(0, 2);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The resize still falls through to the base filter after the image is laid out.
    if (FImageScroll && watched == FImageScroll->viewport() && event->type() == QEvent::Resize) LayoutImage();
    // While a cell is being edited its editor gets the keys, not the grid.
    if (watched == FGrid && event->type() == QEvent::KeyPress) {
        bool taken = false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // taken starts false, so any key that GridKey does not claim goes on to the grid's normal
        // handling.
        Run([&] { taken = GridKey(key); });
        if (taken) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A close during a long action is refused with a status line, and no dialog is shown.
    if (FBusy) {
        SetStatus("正在批量处理，请等当前操作结束后再关闭。");
        event->ignore();
        return;
    }
    const int pending = FSession.PendingCorrections();
    // Asks only when corrected ballots are still uncommitted, for example "有 3 张…". Declining
    // keeps the window open.
    if (pending > 0 &&
        !FPrompts->Confirm(Format("有 %d 张选票已人工修改但尚未入库，关闭后这些修改将丢失。\r\n\r\n确定要关闭吗？", pending))) {
        event->ignore();
        return;
    }
    event->accept();
}

// StatusText reads back the status bar's current message, which is empty once that message has
// been cleared.
void TMainForm::SetStatus(const std::string& text) { FStatus->showMessage(Q(text)); }
std::string TMainForm::StatusText() const { return FStatus->currentMessage().toStdString(); }

}  // namespace korvex
