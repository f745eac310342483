/*
 * Drives TMainForm end to end through its public slots and accessors, with ScriptedPrompts
 * answering every dialog and each test running in its own program folder named by KORVEX_HOME. The
 * window opens its database while it is being constructed, so each test creates qm.mdb, or a
 * server database chosen in Korvex.ini, before calling Open(). Recognition is mostly bypassed:
 * GiveResult fills a queue item the way recognition would, ShowCurrentItem loads it into the
 * review grid, and CommitCurrent writes it to the database. Printing and scanning are plugged in
 * through SetPrinter and SetScanner.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QTableWidget>
#include <cstdlib>
#include <fstream>

#include "QtTestApp.h"
#include "ScriptedPrompts.h"
#include "../../database/tests/PgTestServer.h"
#include "database/NewDatabase.h"
#include "database/uBallotDB.h"
#include "model/Errors.h"
#include "model/tests/TempFolder.h"
#include "templates/uBallotTemplate.h"
#include "scanner/SaneBackend.h"
#include "ui/uMain.h"

using namespace korvex;
using namespace korvex::testing;
using korvex::testing::PgTestServer;

namespace {

// A program folder of its own for each test.
class MainWindow : public ::testing::Test {
protected:
    // KORVEX_HOME is overwritten (the final 1) so that every window in this test looks for qm.mdb,
    // Korvex.ini, Templates and Scans in this test's temporary folder. TearDown removes it again.
    void SetUp() override {
        QtTestApp();
        ::setenv("KORVEX_HOME", home_.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KORVEX_HOME"); }

    // The window takes ownership of the prompts, and prompts_ keeps only a raw pointer to them. A
    // second Open() repoints prompts_ at the new window's prompts, and the pointer is valid only
    // while that window lives. Clearing the queue selection with row -1 makes every test choose
    // its item explicitly.
    std::unique_ptr<TMainForm> Open() {
        auto prompts = std::make_unique<ScriptedPrompts>();
        prompts_ = prompts.get();
        auto window = std::make_unique<TMainForm>(std::move(prompts));
        window->QueueList()->setCurrentRow(-1);
        return window;
    }

    // Creates qm.mdb in the program folder with these candidate names. It must run before Open(),
    // because the window opens the database at start.
    void MakeDatabase(const std::vector<std::string>& names) { CreateCountingDatabase(home_.File("qm.mdb"), names); }

    TempFolder home_;
    ScriptedPrompts* prompts_ = nullptr;
};

// Builds a template whose candidates get IDs 1..n in the order of names, plus slotCount empty
// write-in slots numbered from 1.
TBallotTemplate Template(const std::vector<std::string>& names, int maxSelect, int slotCount) {
    TBallotTemplate t;
    t.TemplateID = "20261210-101500-ABCDEF12";
    t.MaxSelect = maxSelect;
    t.WriteInSlots = slotCount;
    for (std::size_t i = 0; i < names.size(); ++i) t.Candidates.push_back({static_cast<int>(i + 1), names[i], {}, {}});
    for (int s = 1; s <= slotCount; ++s) t.WriteIns.push_back({s, {}, {}});
    return t;
}

// A queue item as recognition leaves it, without running the pipeline.
void GiveResult(TScanItem& item, const TBallotTemplate& t, const std::vector<TMarkState>& marks,
                const std::string& scanUID) {
    // The item gets its own copy of the template. The recognition holds one entry per template
    // candidate, with marks[i] and confidence 0.95; marks.at throws if marks is shorter than the
    // candidate list. Write-ins are left at their defaults. Status becomes recognised, which is
    // the state that commit and review work on.
    item.Template = std::make_unique<TBallotTemplate>(t);
    item.Recognition = std::make_unique<TBallotRecognition>();
    item.Recognition->ScanUID = scanUID;
    item.Recognition->TemplateID = t.TemplateID;
    for (std::size_t i = 0; i < t.Candidates.size(); ++i)
        item.Recognition->Candidates.push_back({t.Candidates[i].ID, t.Candidates[i].Name, marks.at(i), 0.95});
    item.Recognition->WriteIns.resize(t.WriteIns.size());
    item.Status = kStatusRecognized;
}

// Reads a cell's text. The cell must already have an item.
std::string Cell(QTableWidget* grid, int row, int column) { return grid->item(row, column)->text().toStdString(); }

}  // namespace

// With no qm.mdb the window reports the full expected path in one error and keeps the database
// closed. The limit label still shows the default of 5.
TEST_F(MainWindow, StartsWithoutDatabase) {
    auto window = Open();
    EXPECT_EQ(window->windowTitle().toStdString(), "Varnel选举扫描计票工具");
    EXPECT_EQ(window->StatusText(), "未找到数据库：程序目录下缺少 qm.mdb。");
    ASSERT_EQ(prompts_->errors.size(), 1u);
    EXPECT_EQ(prompts_->errors[0], "程序目录下没有找到 qm.mdb：\r\n" + home_.File("qm.mdb") +
                                       "\r\n\r\n请把 qm.mdb 与 Korvex.exe 放在同一目录后重新启动程序。");
    EXPECT_FALSE(window->Database().IsOpen());
    EXPECT_EQ(window->MaxSelectLabel()->text().toStdString(), "应选人数：≤5");
    EXPECT_GE(window->minimumWidth(), 1100);
}

// An empty file opens as a SQLite database that has no [abc] table. The error names abc and the
// status reports the failure, yet the database stays open.
TEST_F(MainWindow, DatabaseWithoutCandidateTableCountsOpen) {
    home_.Write("qm.mdb", "");  // an empty file is an empty database: no [abc]
    auto window = Open();
    ASSERT_EQ(prompts_->errors.size(), 1u);
    EXPECT_EQ(prompts_->errors[0].rfind("自动打开程序目录下的 qm.mdb 失败：\r\n", 0), 0u);
    EXPECT_NE(prompts_->errors[0].find("abc"), std::string::npos) << prompts_->errors[0];
    EXPECT_EQ(window->StatusText().rfind("qm.mdb 自动打开失败：", 0), 0u);
    EXPECT_TRUE(window->Database().IsOpen());
}

// [Database] Engine=PostgreSQL: the window opens the server's database, with
// no qm.mdb in the folder, and says so as it does for the file.
TEST_F(MainWindow, StartsOnThePostgreSQLServerOfTheSetting) {
    // A fresh database on the shared test server with two candidates. Korvex.ini selects
    // PostgreSQL and sets BDY=2, so the status shows 2 candidates and a limit of 2.
    const std::string server = PgTestServer::Shared().NewDatabase();
    CreateCountingDatabaseOnServer(server, {"甲", "乙"});
    home_.Write("Korvex.ini", "[Database]\r\nEngine=PostgreSQL\r\nConnection=" + server + "\r\n[SYSTEM]\r\nBDY=2\r\n");
    auto window = Open();
    EXPECT_TRUE(prompts_->errors.empty()) << prompts_->errors.front();
    ASSERT_TRUE(window->Database().IsOpen());
    EXPECT_TRUE(window->Database().Conn().IsServer());
    EXPECT_EQ(window->StatusText().rfind("已自动打开 qm.mdb；正式候选人 2 人；最多可选 2 人；OCR：", 0), 0u)
        << window->StatusText();
    // A table list other than just [abc] shows that [detail] was created when the window started.
    EXPECT_NE(window->Database().Conn().TableNames(), std::vector<std::string>{"abc"}) << "[detail] was made at start";

    // This host names a path in the test folder that does not exist, on an unused port, so the
    // connection fails. From here on, prompts_ refers to the second window's prompts.
    home_.Write("Korvex.ini", "[Database]\r\nEngine=PostgreSQL\r\nConnection=host=" + home_.File("none") +
                                  " port=5999 dbname=none user=postgres\r\n");
    auto unreachable = Open();
    ASSERT_EQ(prompts_->errors.size(), 1u);
    EXPECT_EQ(prompts_->errors[0].rfind("自动打开程序目录下的 qm.mdb 失败：\r\n无法连接计票数据库服务器。\r\n", 0), 0u)
        << prompts_->errors[0];
    EXPECT_FALSE(unreachable->Database().IsOpen());
}

// Any Engine other than SQLite or PostgreSQL is refused, and the message quotes the value given.
// The database stays closed even though qm.mdb is there.
TEST_F(MainWindow, UnknownDatabaseEngineIsReportedAtStart) {
    MakeDatabase({"甲"});
    home_.Write("Korvex.ini", "[Database]\r\nEngine=Access\r\n");
    auto window = Open();
    ASSERT_EQ(prompts_->errors.size(), 1u);
    EXPECT_EQ(prompts_->errors[0], "自动打开程序目录下的 qm.mdb 失败：\r\nKorvex.ini 的 [Database] Engine 只能是 SQLite 或 PostgreSQL：Access");
    EXPECT_EQ(window->StatusText(), "qm.mdb 自动打开失败：Korvex.ini 的 [Database] Engine 只能是 SQLite 或 PostgreSQL：Access");
    EXPECT_FALSE(window->Database().IsOpen());
}

// Both a standard and an external template are saved under Templates. The combo has a fixed first
// entry followed by external templates only. An external entry shows its trimmed title and the
// last dash-separated part of its TemplateID in brackets.
TEST_F(MainWindow, OpensDatabaseAndListsOnlyExternalTemplates) {
    MakeDatabase({"甲", "乙", "丙"});
    TBallotTemplate standard = Template({"甲"}, 2, 0);
    SaveTemplate(standard, home_.File("Templates/standard.ini"));
    TBallotTemplate external = Template({"甲"}, 2, 0);
    external.TemplateKind = tkExternal;
    external.TemplateID = "EXT-20261210-101500-9F8E7D6C";
    external.Title = "外来选票";
    const std::string file = home_.File("Templates/external.ini");
    SaveTemplate(external, file);
    // A title edited by hand with blanks around it is listed without them.
    std::string text = TempFolder::Read(file);
    text.replace(text.find("Title=外来选票"), std::string("Title=外来选票").size(), "Title=  外来选票 ");
    home_.Write("Templates/external.ini", text);
    auto window = Open();
    EXPECT_TRUE(prompts_->errors.empty());
    EXPECT_TRUE(window->Database().IsOpen());
    EXPECT_EQ(window->StatusText().rfind("已自动打开 qm.mdb；正式候选人 3 人；最多可选 5 人；OCR：", 0), 0u)
        << window->StatusText();
    QComboBox* list = window->RecognitionTemplateCombo();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0).toStdString(), "自产选票：自动识别模板码");
    EXPECT_EQ(list->itemText(1).toStdString(), "外部：外来选票 [9F8E7D6C]");
    // The fixed first entry maps to an empty file name, meaning the template is chosen from the
    // ballot's template code.
    EXPECT_EQ(window->SelectedTemplateFile(), "");
    list->setCurrentIndex(1);
    EXPECT_EQ(window->SelectedTemplateFile(), home_.File("Templates/external.ini"));
    window->FillRecognitionTemplates();  // the selection survives a refill
    EXPECT_EQ(list->currentIndex(), 1);
}

// Five missing images are queued, and item 1 is marked committed beforehand. The progress message
// counts positions across the whole queue, including skipped items. Item index 2 therefore shows
// "3 / 5", and "2 / 5" never appears because item 1 is skipped.
TEST_F(MainWindow, RecognizeAllSkipsCommittedItemsAndReportsProgress) {
    auto window = Open();
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) files.push_back(home_.File("missing" + std::to_string(i) + ".bmp"));
    window->AddImageFiles(files);
    const_cast<TScanItem&>(*window->Items()[1]).Status = kStatusCommitted;
    std::vector<std::string> messages;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& m) { messages.push_back(m.toStdString()); });
    window->RecognizeAll();
    EXPECT_EQ(window->Items()[1]->Status, "已入库");
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(window->Items()[i]->Status, "识别失败");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "正在识别 3 / 5 ……"), messages.end());
    EXPECT_EQ(std::find(messages.begin(), messages.end(), "正在识别 2 / 5 ……"), messages.end());
    EXPECT_EQ(window->StatusText(), "批量识别完成。");
    // A queue line is a four-digit number, two spaces, the status, two spaces and the file name.
    EXPECT_EQ(window->QueueList()->item(0)->text().toStdString(), "0001  识别失败  missing0.bmp");
}

// When the image is missing, recognition fails but keeps the earlier result. Recognition stays set
// and the grid keeps showing it.
TEST_F(MainWindow, FailedRecognitionKeepsTheOldResult) {
    auto window = Open();
    window->AddImageFiles({home_.File("gone.bmp")});
    TScanItem& item = const_cast<TScanItem&>(*window->Items()[0]);
    GiveResult(item, Template({"甲"}, 1, 0), {msApprove}, "UID");
    window->QueueList()->setCurrentRow(0);
    window->RecognizeCurrent();
    EXPECT_EQ(item.Status, "识别失败");
    ASSERT_NE(item.Recognition, nullptr);
    EXPECT_EQ(window->StatusText(), "检查图片：扫描图片不存在。");
    EXPECT_EQ(Cell(window->Grid(), 0, 1), "甲");  // the old result is still shown
}

// Deleting with nothing selected only informs. Deleting the last row moves the current row to the
// new last row, and the images on disk are not deleted.
TEST_F(MainWindow, DeleteAndClear) {
    auto window = Open();
    window->AddImageFiles({home_.File("a.bmp"), home_.File("b.bmp"), home_.File("c.bmp")});
    window->QueueList()->clearSelection();
    window->DeleteSelected();
    EXPECT_EQ(prompts_->informations.back(), "请先在扫描队列中选择要删除的项目。");
    window->QueueList()->setCurrentRow(2);
    window->DeleteSelected();
    ASSERT_EQ(window->Items().size(), 2u);
    EXPECT_EQ(window->QueueList()->currentRow(), 1);
    EXPECT_EQ(window->StatusText(), "已从扫描队列删除 1 项；磁盘图片未删除。");
    // Answers are used in order: the first ClearQueue is refused, and the second is accepted and
    // empties the queue.
    prompts_->confirmAnswers = {false, true};
    window->ClearQueue();
    EXPECT_EQ(window->Items().size(), 2u);
    window->ClearQueue();
    EXPECT_TRUE(window->Items().empty());
    EXPECT_EQ(prompts_->confirmations.back(), "确认清空扫描队列中的 2 项？\r\n磁盘上的扫描图片不会删除。");
    EXPECT_EQ(window->StatusText(), "扫描队列已清空；磁盘图片未删除。");
}

// The zoom buttons do nothing while no picture is shown. Ten steps in stop at 8.0 and seven steps
// out from the reset stop at 0.25, so both ends are clamped.
TEST_F(MainWindow, ZoomStepsNeedAPicture) {
    auto window = Open();
    window->ZoomInClicked();
    EXPECT_EQ(window->ZoomFactor(), 1.0);  // nothing shown
    QImage page(400, 600, QImage::Format_RGB888);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString(home_.File("page.png"))));
    window->AddImageFiles({home_.File("page.png")});
    for (int i = 0; i < 10; ++i) window->ZoomInClicked();
    EXPECT_EQ(window->ZoomFactor(), 8.0);
    EXPECT_EQ(window->ZoomLabel()->text().toStdString(), "缩放：800%（相对适应窗口）");
    window->ResetZoom();
    for (int i = 0; i < 7; ++i) window->ZoomOutClicked();
    EXPECT_EQ(window->ZoomFactor(), 0.25);
}

// Three candidates plus one write-in slot give four rows. Columns hold kind, name, mark and
// confidence, with 0.95 shown as 95.0%. GridRowOf maps a (kind, index) pair to its row, so
// write-in 0 sits on row 3, after the candidates.
TEST_F(MainWindow, ReviewGridFiltersAndMarkCorrection) {
    auto window = Open();
    window->AddImageFiles({home_.File("a.bmp")});
    TScanItem& item = const_cast<TScanItem&>(*window->Items()[0]);
    GiveResult(item, Template({"甲", "乙", "丙"}, 2, 1), {msApprove, msBlank, msReject}, "UID-A");
    window->QueueList()->setCurrentRow(0);
    window->ShowCurrentItem();
    QTableWidget* grid = window->Grid();
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->columnCount(), 4);  // what a row shows is kept as values, not in hidden columns
    EXPECT_EQ(window->GridRowOf({rkWriteIn, 0}), 3);
    EXPECT_EQ(window->GridRowOf({rkCandidate, 2}), 2);
    EXPECT_EQ(Cell(grid, 0, 0), "候选人");
    EXPECT_EQ(Cell(grid, 0, 2), "O");
    EXPECT_EQ(Cell(grid, 0, 3), "95.0%");
    EXPECT_EQ(Cell(grid, 3, 0), "另选人");
    // A typed lower-case o is taken as O when a filter changes.
    grid->item(1, 2)->setText("o");
    // Changing a filter first reads the grid's marks back into the recognition, so the typed o
    // becomes msApprove. Once 乙 is approved, only the empty write-in is blank, and hiding it
    // leaves three rows.
    window->NonBlankFilter()->setChecked(true);
    EXPECT_EQ(item.Recognition->Candidates[1].Mark, msApprove);
    EXPECT_EQ(grid->rowCount(), 3);  // the blank write-in is hidden
    window->NonBlankFilter()->setChecked(false);
    // CycleMark steps row 2 from reject to blank. The memo then counts two approvals, 甲 and 乙, and
    // suggests a valid ballot.
    window->CycleMark(2);  // X → blank
    EXPECT_EQ(Cell(grid, 2, 2), "空白");
    EXPECT_EQ(item.Recognition->Candidates[2].Mark, msBlank);
    const std::string memo = window->Memo()->toPlainText().toStdString();
    EXPECT_NE(memo.find("系统建议票型：有效票"), std::string::npos) << memo;
    EXPECT_NE(memo.find("当前赞成：2"), std::string::npos) << memo;
}

// Both queue items point at the same file and carry the same ScanUID, so the second commit has to
// be refused by the database itself.
TEST_F(MainWindow, CommitChecksAndDuplicateGuard) {
    MakeDatabase({"甲", "乙", "丙"});
    auto window = Open();
    window->CommitCurrent();
    EXPECT_EQ(prompts_->warnings.back(), "当前没有识别结果。");
    window->AddImageFiles({home_.File("a.bmp"), home_.File("a.bmp")});
    const TBallotTemplate t = Template({"甲", "乙", "丙"}, 2, 1);
    for (int i = 0; i < 2; ++i)
        GiveResult(const_cast<TScanItem&>(*window->Items()[i]), t, {msApprove, msReject, msBlank}, "SAME-UID");
    TScanItem& first = const_cast<TScanItem&>(*window->Items()[0]);
    window->QueueList()->setCurrentRow(0);
    window->ShowCurrentItem();
    QTableWidget* grid = window->Grid();
    // A typed 0 is "?" and blocks.
    grid->item(0, 2)->setText("0");
    // A typed 0 is read as the unconfirmed "?" mark, which blocks the commit.
    window->CommitCurrent();
    EXPECT_EQ(prompts_->warnings.back(), "存在未确认符号“?”，请先人工修正。");
    grid->item(0, 2)->setText("O");
    // An approved write-in equal to a printed candidate blocks.
    grid->item(3, 1)->setText(" 乙 ");
    grid->item(3, 2)->setText("O");
    window->CommitCurrent();
    EXPECT_EQ(prompts_->warnings.back(), "另选人信息不完整、重名或重复，请先人工修正。");
    grid->item(3, 1)->setText("张三");
    window->CommitCurrent();
    EXPECT_EQ(first.Status, "已入库") << (prompts_->errors.empty() ? "" : prompts_->errors.back());
    // The status starts after "0001" and two spaces (6 bytes). The three CJK characters take 9
    // UTF-8 bytes.
    EXPECT_EQ(window->QueueList()->item(0)->text().toStdString().substr(6, 9), "已入库");
    window->CommitCurrent();
    // Committing an item that is already committed only informs.
    EXPECT_EQ(prompts_->informations.back(), "本张已入库。");
    // The same image from another queue item is refused by the database.
    window->QueueList()->setCurrentRow(1);
    window->ShowCurrentItem();
    // The database refuses the same ScanUID, the second item stays recognised, and only one detail
    // row exists.
    window->CommitCurrent();
    ASSERT_FALSE(prompts_->errors.empty());
    EXPECT_EQ(prompts_->errors.back(), "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_EQ(window->Items()[1]->Status, "已识别");
    EXPECT_EQ(window->Database().GetDetailCount(), 1);
}

// The two outlines are 100 by 100 squares with left edges at x 50 and 250. Pixels sampled on those
// left edges show the approve outline in green and the reject outline in red.
TEST_F(MainWindow, OverlayOutlinesCellsByMarkAndKeysSetMarks) {
    MakeDatabase({"甲", "乙"});
    QImage page(400, 300, QImage::Format_RGB888);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString(home_.File("scan.png"))));
    auto window = Open();
    window->AddImageFiles({home_.File("scan.png")});
    TScanItem& item = const_cast<TScanItem&>(*window->Items()[0]);
    GiveResult(item, Template({"甲", "乙"}, 2, 0), {msApprove, msReject}, "UID-O");
    item.Recognition->Candidates[1].Confidence = 0.5;
    const auto cell = [](int index, double left) {
        TCellOutline c;
        c.Index = index;
        const double xs[4] = {left, left + 100, left + 100, left}, ys[4] = {100, 100, 200, 200};
        for (int i = 0; i < 4; ++i) c.X[i] = xs[i], c.Y[i] = ys[i];
        return c;
    };
    item.Cells = {cell(0, 50), cell(1, 250)};
    window->QueueList()->setCurrentRow(0);
    window->ShowCurrentItem();
    const QImage shown = window->Picture()->pixmap().toImage();
    const QColor approve = shown.pixelColor(50, 150), reject = shown.pixelColor(250, 150);
    EXPECT_GT(approve.green(), 120);
    EXPECT_LT(approve.red(), 60);
    EXPECT_GT(reject.red(), 180);
    EXPECT_LT(reject.green(), 60);
    // The grid's current row (the first) is tinted on the image; the other cell's inside is untouched.
    window->Grid()->setCurrentCell(0, 0);
    window->RefreshOverlay();
    const QImage current = window->Picture()->pixmap().toImage();
    EXPECT_LT(current.pixelColor(100, 150).blue(), 230);
    EXPECT_EQ(current.pixelColor(300, 150), QColor(Qt::white));

    // Keys in the grid: X on the first row, then Enter commits.
    window->Grid()->setCurrentCell(0, 0);
    // The X key on the current grid row sets that candidate to msReject, and Return commits the
    // item. The progress bar is hidden afterwards.
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(window->Grid(), &x);
    EXPECT_EQ(Cell(window->Grid(), 0, 2), "X");
    EXPECT_EQ(item.Recognition->Candidates[0].Mark, msReject);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window->Grid(), &enter);
    EXPECT_EQ(item.Status, "已入库");
    EXPECT_TRUE(window->Progress()->isHidden());
}

TEST_F(MainWindow, MaximumSelectionAndClearing) {
    MakeDatabase({"甲", "乙"});
    auto window = Open();
    // Answers are used in order. 0, 1000 and abc are each warned as outside 1 to 999, and " 12 "
    // is trimmed, accepted and written as BDY. A cancelled box writes the current 12 again, and an
    // empty answer does nothing.
    prompts_->inputAnswers = {std::string("0"), std::string("1000"), std::string("abc"), std::string(" 12 "),
                              std::nullopt, std::string("")};
    for (int i = 0; i < 3; ++i) {
        window->SetMaxSelectAction();
        EXPECT_EQ(prompts_->warnings.back(), "请输入 1～999 的整数。");
    }
    EXPECT_EQ(prompts_->warnings.size(), 3u);
    window->SetMaxSelectAction();
    EXPECT_EQ(window->Database().ReadMaxSelect(5), 12);
    EXPECT_EQ(window->MaxSelectLabel()->text().toStdString(), "应选人数：≤12");
    EXPECT_EQ(window->StatusText(), "应选人数已写入 Korvex.ini：[SYSTEM] BDY=12");
    window->SetMaxSelectAction();  // cancelled: the current value is stored again
    EXPECT_EQ(window->Database().ReadMaxSelect(5), 12);
    window->SetMaxSelectAction();  // an empty answer does nothing
    EXPECT_EQ(prompts_->warnings.size(), 3u);

    // Clearing asks first; Yes removes the ballots.
    window->AddImageFiles({home_.File("a.bmp")});
    GiveResult(const_cast<TScanItem&>(*window->Items()[0]), Template({"甲", "乙"}, 2, 0), {msApprove, msBlank}, "U1");
    window->QueueList()->setCurrentRow(0);
    window->ShowCurrentItem();
    window->CommitCurrent();
    ASSERT_EQ(window->Database().GetDetailCount(), 1);
    // The first confirmation for clearing results is refused. The second is accepted and removes
    // the detail rows.
    prompts_->confirmAnswers = {false, true};
    window->ClearResultsAction();
    EXPECT_EQ(window->Database().GetDetailCount(), 1);
    window->ClearResultsAction();
    EXPECT_EQ(prompts_->confirmations.back(), "清空另选人，计票明细？");
    EXPECT_EQ(window->Database().GetDetailCount(), 0);
}

// The inner scope destroys the window without a database before the next Open() repoints prompts_.
TEST_F(MainWindow, ExportsThroughTheSaveDialog) {
    {
        auto closed = Open();  // no qm.mdb
        prompts_->fileAnswers = {home_.File("closed.xls")};
        closed->ExportAction(0);
        EXPECT_EQ(prompts_->errors.back(), "导出出错：数据库尚未打开。");
    }
    MakeDatabase({"甲", "乙"});
    auto window = Open();
    // The first save dialog is cancelled and reports nothing. The second succeeds only after the
    // out folder exists, and it writes more than 512 bytes.
    prompts_->fileAnswers = {std::nullopt, home_.File("out/汇总.xls")};
    window->ExportAction(1);  // cancelled: nothing
    EXPECT_TRUE(prompts_->informations.empty());
    std::filesystem::create_directories(home_.File("out"));
    window->ExportAction(1);
    ASSERT_EQ(prompts_->informations.size(), 1u) << (prompts_->errors.empty() ? "" : prompts_->errors.back());
    EXPECT_EQ(prompts_->informations[0], "数据已成功导出：\r\n" + home_.File("out/汇总.xls"));
    EXPECT_GT(std::filesystem::file_size(home_.File("out/汇总.xls")), 512u);
}

// Without a database, each action refuses with its own message. Printing refuses first because no
// ballot has been generated.
TEST_F(MainWindow, BallotAndEditorActionsRefuseWithoutDatabase) {
    auto window = Open();
    window->PrintBallotAction();
    EXPECT_EQ(prompts_->warnings.back(), "请先生成标准选票。");
    window->GenerateBallotAction();
    EXPECT_EQ(prompts_->warnings.back(), "程序目录下的 qm.mdb 尚未成功打开，请检查文件是否存在后重新启动程序。");
    window->NewExternalTemplateAction();
    EXPECT_EQ(prompts_->warnings.back(), "程序目录下的 qm.mdb 尚未成功打开。外部模板需要把票面候选人与当前数据库候选人绑定。");
    window->EditExternalTemplateAction();
    EXPECT_EQ(prompts_->informations.back(), "请先在“识别模板”下拉框选择一个外部模板。");
    window->EditCandidatesAction();
    EXPECT_EQ(prompts_->warnings.back(), "数据库尚未打开。");
    EXPECT_EQ(window->GeneratedTemplate(), nullptr);
}

// Generating with two write-in slots writes the template ini and a preview bitmap under Templates,
// both named by TemplateID. The preview shown is 2480 pixels wide.
TEST_F(MainWindow, GenerateThenPrintAndCandidateEditingClearsResults) {
    MakeDatabase({"甲", "乙", "丙"});
    auto window = Open();
    window->WriteInSlotsCombo()->setCurrentText("2");
    window->TitleEdit()->setText("第一届选举");
    window->GenerateBallotAction();
    ASSERT_NE(window->GeneratedTemplate(), nullptr);
    const TBallotTemplate& t = *window->GeneratedTemplate();
    EXPECT_EQ(t.WriteInSlots, 2);
    EXPECT_EQ(t.Candidates.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(home_.File("Templates/" + t.TemplateID + ".ini")));
    EXPECT_TRUE(std::filesystem::exists(home_.File("Templates/" + t.TemplateID + "_preview.bmp")));
    EXPECT_EQ(window->StatusText(), "已生成模板：" + t.TemplateID + "（另选人数 2）");
    EXPECT_EQ(prompts_->informations.back().rfind("标准选票和识别模板已生成（另选人数 2）：\r\n", 0), 0u);
    EXPECT_EQ(window->Picture()->pixmap().width(), 2480);

    std::vector<int> printed;
    window->SetPrinter([&](const TBallotTemplate&, int copies) { printed.push_back(copies); });
    // A cancelled box prints one copy and 3 prints three, while x and 0 print nothing, which
    // leaves {1, 3}.
    prompts_->inputAnswers = {std::nullopt, std::string("3"), std::string("x"), std::string("0")};
    for (int i = 0; i < 4; ++i) window->PrintBallotAction();
    EXPECT_EQ(printed, (std::vector<int>{1, 3}));  // a cancelled box prints one copy
    // An EKorvexError thrown by the printer is reported as a print failure that carries its
    // message.
    window->SetPrinter([](const TBallotTemplate&, int) { throw EKorvexError("没有找到默认打印机。"); });
    prompts_->inputAnswers = {std::string("1")};
    window->PrintBallotAction();
    EXPECT_EQ(prompts_->errors.back(), "打印失败：没有找到默认打印机。");

    // Candidate editing: the editor is closed at once; details and write-ins go all the same.
    window->AddImageFiles({home_.File("a.bmp")});
    TScanItem& item = const_cast<TScanItem&>(*window->Items()[0]);
    GiveResult(item, Template({"甲", "乙", "丙"}, 2, 1), {msApprove, msReject, msBlank}, "UID-E");
    item.Recognition->WriteIns[0].Mark = msApprove;
    item.Recognition->WriteIns[0].Name = "张三";
    window->QueueList()->setCurrentRow(0);
    window->ShowCurrentItem();
    window->CommitCurrent();
    ASSERT_EQ(window->Database().GetDetailCount(), 1);
    // The committed write-in 张三 adds a fourth entry to the three printed candidates.
    ASSERT_EQ(window->Database().LoadCandidates(true).size(), 4u);
    prompts_->confirmAnswers = {false, true};
    window->EditCandidatesAction();  // "No": nothing happens
    EXPECT_EQ(window->Database().GetDetailCount(), 1);
    // The editor runs modally, so the call blocks. This zero-delay timer fires inside the modal
    // loop and closes the editor so that EditCandidatesAction can return. Details, write-ins and
    // the generated template are cleared all the same.
    QTimer::singleShot(0, [] {
        if (QWidget* editor = QApplication::activeModalWidget()) editor->close();
    });
    window->EditCandidatesAction();
    EXPECT_EQ(window->Database().GetDetailCount(), 0);
    EXPECT_EQ(window->Database().LoadCandidates(true).size(), 3u);
    EXPECT_EQ(window->GeneratedTemplate(), nullptr);
}

// "WIA批量扫描" through SANE's virtual test device: a feeder batch of ten
// pages is queued and every page goes through recognition. The operator's
// settings (50 dpi here) carry to every page, which keeps the pages small.
TEST_F(MainWindow, BatchScanQueuesAndRecognisesThePages) {
    // A private SANE configuration: dll.conf loads only the test backend, which has one colour
    // device feeding from the document feeder. SANE_CONFIG_DIR is set before the backend is
    // created.
    const std::string conf = home_.File("sane");
    std::filesystem::create_directories(conf);
    std::ofstream(conf + "/dll.conf") << "test\n";
    std::ofstream(conf + "/test.conf") << "number_of_devices 1\nmode Color\ndepth 8\nresolution 300\n"
                                          "geometry_min 0.0\ngeometry_max 300.0\ngeometry_quant 1.0\n"
                                          "scan-source \"Automatic Document Feeder\"\ntest-picture \"Grid\"\n";
    ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
    // Picks test:0 without asking and lowers the resolution to 50 dpi. The settings step succeeds
    // only if SetOption accepts the value.
    struct LowResolutionDialogs : IScanDialogs {
        std::optional<std::string> SelectDevice(const std::vector<TScanDeviceInfo>&) override { return "test:0"; }
        bool ShowSettings(IScanDevice& device) override { return device.SetOption("resolution", 50.0); }
    };
    auto window = Open();
    window->SetScanner(std::make_unique<TSaneBackend>(), std::make_unique<LowResolutionDialogs>());
    window->ScanAndRecognize();
    // All ten feeder pages are queued as files numbered up to scan_000010.bmp in a folder inside
    // Scans. Each one fails recognition because it is a test pattern.
    ASSERT_EQ(window->Items().size(), 10u) << (prompts_->errors.empty() ? "" : prompts_->errors.back());
    for (const auto& item : window->Items()) {
        EXPECT_EQ(item->Status, "识别失败");  // a test pattern, not a ballot: recognised and refused
        EXPECT_TRUE(std::filesystem::exists(item->FileName));
    }
    EXPECT_EQ(std::filesystem::path(window->Items()[9]->FileName).filename(), "scan_000010.bmp");
    EXPECT_EQ(std::filesystem::path(window->Items()[0]->FileName).parent_path().parent_path(), home_.File("Scans"));
    EXPECT_EQ(window->StatusText(), "WIA扫描并识别完成，共取得 10 张图片。");
}
