// Review in the window through the review session: typed corrections reach
// the database through "自动入库", belong to their queue item, are not lost to
// re-recognition or closing without a question, statuses follow the database,
// and the review runs from the keyboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include "QtTestApp.h"
#include "ScriptedPrompts.h"
#include "database/NewDatabase.h"
#include "database/uBallotDB.h"
#include "model/tests/TempFolder.h"
#include "ui/uMain.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

class WindowReview : public ::testing::Test {
protected:
    void SetUp() override {
        QtTestApp();
        ::setenv("KORVEX_HOME", home_.Path().c_str(), 1);
        CreateCountingDatabase(home_.File("qm.mdb"), {"甲", "乙", "丙"});
        auto prompts = std::make_unique<ScriptedPrompts>();
        prompts_ = prompts.get();
        window_ = std::make_unique<TMainForm>(std::move(prompts));
    }
    void TearDown() override {
        window_.reset();
        ::unsetenv("KORVEX_HOME");
    }
    // Queues items recognised as 甲 O, 乙 X, 丙 X with one empty write-in slot.
    void QueueRecognised(int count) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) files.push_back(home_.File("scan" + std::to_string(i) + ".bmp"));
        window_->AddImageFiles(files);
        TBallotTemplate t;
        t.TemplateID = "20261210-101500-ABCDEF12";
        t.MaxSelect = 2;
        t.WriteInSlots = 1;
        const char* names[] = {"甲", "乙", "丙"};
        for (int i = 0; i < 3; ++i) t.Candidates.push_back({i + 1, names[i], {}, {}});
        t.WriteIns.push_back({1, {}, {}});
        for (int n = 0; n < count; ++n) {
            TScanItem& item = Item(n);
            item.Template = std::make_unique<TBallotTemplate>(t);
            item.Recognition = std::make_unique<TBallotRecognition>();
            item.Recognition->ScanUID = "UID-" + std::to_string(n);
            item.Recognition->TemplateID = t.TemplateID;
            for (int i = 0; i < 3; ++i)
                item.Recognition->Candidates.push_back({i + 1, names[i], i == 0 ? msApprove : msReject, 0.95});
            item.Recognition->WriteIns.resize(1);
            item.Status = kStatusRecognized;
        }
        Select(0);
        window_->ShowCurrentItem();  // the results were given after the item was shown
    }
    TScanItem& Item(int i) { return const_cast<TScanItem&>(*window_->Items().at(static_cast<std::size_t>(i))); }
    // As a click in the queue list selects: the list's own signal shows the item.
    void Select(int i) { window_->QueueList()->setCurrentRow(i); }
    QTableWidget* Grid() { return window_->Grid(); }
    int Row(TRowKind kind, int index) { return window_->GridRowOf({kind, index}); }
    void Type(TRowKind kind, int index, int column, const char* text) {
        const int row = Row(kind, index);
        ASSERT_GE(row, 0);
        Grid()->item(row, column)->setText(QString::fromUtf8(text));
    }
    std::string Shown(TRowKind kind, int index, int column) {
        const int row = Row(kind, index);
        return row < 0 ? "(hidden)" : Grid()->item(row, column)->text().toStdString();
    }
    void Key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(Grid(), &press);
    }
    QPushButton* ButtonNamed(const char* caption) {
        for (QPushButton* b : window_->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(caption)) return b;
        return nullptr;
    }
    std::vector<std::string> DetailRows() {
        std::vector<std::string> rows;
        const std::vector<TCandidateInfo> all = window_->Database().LoadCandidates(true);
        for (auto q = window_->Database().Conn().OpenQuery("select * from [detail] order by [id]"); !q->Eof(); q->Next()) {
            std::string row = q->AsText("票类型");
            for (const TCandidateInfo& c : all) row += "|" + (q->IsNull(c.Name) ? std::string("NULL") : q->AsText(c.Name));
            rows.push_back(row);
        }
        return rows;
    }

    TempFolder home_;
    ScriptedPrompts* prompts_ = nullptr;
    std::unique_ptr<TMainForm> window_;
};

// The operator types a write-in name and its mark, and is still typing a mark
// into an open cell editor when "自动入库" is clicked: all of it is counted.
TEST_F(WindowReview, AutoCommitCountsTheTypedCorrections) {
    QueueRecognised(2);
    Type(rkWriteIn, 0, 1, " 张三 ");
    Type(rkWriteIn, 0, 2, "o");
    const int row = Row(rkCandidate, 0);
    Grid()->setCurrentCell(row, 2);
    Grid()->editItem(Grid()->item(row, 2));
    auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(Grid()->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText("X");
    ButtonNamed("自动入库")->click();
    EXPECT_EQ(DetailRows(), (std::vector<std::string>{"有效票|X|X|X|O", "有效票|O|X|X| "}));
    EXPECT_EQ(Item(0).Status, "已入库");
    EXPECT_EQ(Item(1).Status, "已入库");
    // The grid shows what was counted, not the raw recognition.
    Select(0);
    EXPECT_EQ(Shown(rkWriteIn, 0, 1), "张三");
    EXPECT_EQ(Shown(rkCandidate, 0, 2), "X");
    EXPECT_TRUE(prompts_->errors.empty()) << prompts_->errors.back();
}

TEST_F(WindowReview, CorrectionsSurviveAChangeOfSelection) {
    QueueRecognised(2);
    Type(rkCandidate, 1, 2, "空白");
    Type(rkWriteIn, 0, 1, "李四");
    Select(1);
    Type(rkCandidate, 0, 2, "?");
    Select(0);
    EXPECT_EQ(Shown(rkCandidate, 1, 2), "空白");
    EXPECT_EQ(Shown(rkWriteIn, 0, 1), "李四");
    EXPECT_EQ(Item(0).Recognition->Candidates[1].Mark, msBlank);
    EXPECT_EQ(Item(1).Recognition->Candidates[0].Mark, msUnknown);
    EXPECT_EQ(window_->Session().PendingCorrections(), 2);
    // A typed 0 is shown as what it is stored as.
    Type(rkCandidate, 2, 2, "0");
    EXPECT_EQ(Shown(rkCandidate, 2, 2), "?");
    // Only a write-in's name can be typed into.
    EXPECT_FALSE(Grid()->item(Row(rkCandidate, 0), 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(Grid()->item(Row(rkWriteIn, 0), 1)->flags() & Qt::ItemIsEditable);
}

TEST_F(WindowReview, ReRecognitionOfACorrectedItemAsksOrKeeps) {
    QueueRecognised(2);
    Type(rkCandidate, 1, 2, "O");
    prompts_->confirmAnswers = {false};
    window_->RecognizeCurrent();
    ASSERT_EQ(prompts_->confirmations.size(), 1u);
    EXPECT_EQ(prompts_->confirmations[0], "本张选票已有人工修改，重新识别会丢弃这些修改。\r\n\r\n是否仍要重新识别？");
    EXPECT_EQ(Item(0).Status, "已识别");
    window_->RecognizeAll();
    EXPECT_EQ(Item(0).Status, "已识别");  // kept
    EXPECT_EQ(Item(0).Recognition->Candidates[1].Mark, msApprove);
    EXPECT_EQ(Item(1).Status, "识别失败");  // no such file: read again and refused
    EXPECT_EQ(window_->StatusText(), "批量识别完成。已人工修改的 1 张未重新识别，修改已保留。");
    prompts_->confirmAnswers = {true};
    window_->RecognizeCurrent();
    EXPECT_EQ(Item(0).Status, "识别失败");
}

TEST_F(WindowReview, ClosingWithUncommittedCorrectionsAsks) {
    QueueRecognised(2);
    window_->show();
    window_->close();  // nothing corrected: no question
    EXPECT_TRUE(prompts_->confirmations.empty());
    EXPECT_FALSE(window_->isVisible());
    window_->show();
    Type(rkCandidate, 2, 2, "空白");
    prompts_->confirmAnswers = {false, true};
    window_->close();
    ASSERT_EQ(prompts_->confirmations.size(), 1u);
    EXPECT_EQ(prompts_->confirmations[0], "有 1 张选票已人工修改但尚未入库，关闭后这些修改将丢失。\r\n\r\n确定要关闭吗？");
    EXPECT_TRUE(window_->isVisible());
    window_->close();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowReview, StatusesFollowClearingTheResults) {
    QueueRecognised(2);
    window_->CommitCurrent();
    ASSERT_EQ(Item(0).Status, "已入库");
    prompts_->confirmAnswers = {true};
    window_->ClearResultsAction();
    EXPECT_EQ(window_->Database().GetDetailCount(), 0);
    EXPECT_EQ(Item(0).Status, "已识别");
    EXPECT_EQ(window_->QueueList()->item(0)->text().toStdString().substr(6, 9), "已识别");
    window_->CommitCurrent();  // it can be counted again
    EXPECT_EQ(Item(0).Status, "已入库");
    EXPECT_EQ(window_->Database().GetDetailCount(), 1);
}

// O, X, space and ? set the current row's mark, N and P move through the
// queue, Enter commits; F1's list names every key.
TEST_F(WindowReview, KeyboardReview) {
    QueueRecognised(2);
    Grid()->setCurrentCell(Row(rkCandidate, 1), 0);
    const std::pair<int, const char*> keys[] = {{Qt::Key_O, "O"}, {Qt::Key_Space, "空白"}, {Qt::Key_Question, "?"},
                                                {Qt::Key_X, "X"}};
    for (const auto& [key, shown] : keys) {
        Key(key);
        EXPECT_EQ(Shown(rkCandidate, 1, 2), shown);
        EXPECT_EQ(MarkStateToText(Item(0).Recognition->Candidates[1].Mark), shown);
    }
    Key(Qt::Key_N);
    EXPECT_EQ(window_->QueueList()->currentRow(), 1);
    Key(Qt::Key_N);  // the last item stays
    EXPECT_EQ(window_->QueueList()->currentRow(), 1);
    Key(Qt::Key_Space);  // on the first row of the newly shown ballot
    EXPECT_EQ(Item(1).Recognition->Candidates[0].Mark, msBlank);
    Key(Qt::Key_P);
    EXPECT_EQ(window_->QueueList()->currentRow(), 0);
    Key(Qt::Key_Return);
    EXPECT_EQ(Item(0).Status, "已入库");
    EXPECT_EQ(DetailRows(), std::vector<std::string>{"有效票|O|X|X"});

    QAction* help = nullptr;
    for (QAction* a : window_->PopupMenu()->actions())
        if (a->text() == QStringLiteral("快捷键说明")) help = a;
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->trigger();
    ASSERT_FALSE(prompts_->informations.empty());
    const std::string list = prompts_->informations.back();
    for (const char* named : {"O：", "X：", "空格：", "?：", "Enter：", "N：", "P：", "Ctrl+PgDown：", "Ctrl+PgUp："})
        EXPECT_NE(list.find(named), std::string::npos) << named;
}

}  // namespace
