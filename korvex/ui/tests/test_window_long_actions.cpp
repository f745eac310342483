// The queue while "全部识别", "WIA批量扫描" and "自动入库" run: a click on
// "删除选中" or "清空队列" that arrives during the action (a scripted event)
// finds those controls disabled and the actions refusing, and the queue and the
// database stay as the action leaves them.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "QtTestApp.h"
#include "ScriptedPrompts.h"
#include "database/NewDatabase.h"
#include "database/uBallotDB.h"
#include "model/tests/TempFolder.h"
#include "scanner/tests/ScriptedScanner.h"
#include "ui/uMain.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

QPushButton* ButtonNamed(TMainForm& window, const char* caption) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(caption)) return b;
    return nullptr;
}

class LongActions : public ::testing::Test {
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

    // What an impatient operator does mid-action: select everything, click
    // both queue buttons, and the same actions again as stray direct calls.
    void Interfere() {
        ++interferences_;
        busySeen_ = busySeen_ || window_->Busy();
        window_->QueueList()->selectAll();
        for (const char* caption : {"删除选中", "清空队列"}) {
            QPushButton* b = ButtonNamed(*window_, caption);
            ASSERT_NE(b, nullptr) << caption;
            enabledSeen_ = enabledSeen_ || b->isEnabled();
            b->click();
        }
        prompts_->confirmAnswers.push_back(true);  // "清空队列" would be confirmed
        window_->DeleteSelected();
        window_->ClearQueue();
        queueSeen_ = static_cast<int>(window_->Items().size());
    }
    // Interferes at the first moment the action lets events through.
    void InterfereDuringNextAction() {
        QTimer::singleShot(0, window_.get(), [this] { Interfere(); });
    }
    void ExpectQueueIntact(int count) {
        EXPECT_EQ(interferences_ > 0, true);
        EXPECT_TRUE(busySeen_);
        EXPECT_FALSE(enabledSeen_) << "a queue button was enabled during the action";
        EXPECT_TRUE(prompts_->confirmations.empty());
        ASSERT_EQ(static_cast<int>(window_->Items().size()), count);
        EXPECT_EQ(window_->QueueList()->count(), count);
        EXPECT_FALSE(window_->Busy());
        // Afterwards the buttons work again.
        ASSERT_TRUE(ButtonNamed(*window_, "删除选中")->isEnabled());
        window_->QueueList()->selectAll();
        ButtonNamed(*window_, "删除选中")->click();
        EXPECT_TRUE(window_->Items().empty());
        EXPECT_EQ(window_->StatusText(), "已从扫描队列删除 " + std::to_string(count) + " 项；磁盘图片未删除。");
    }
    void GiveResult(int index, const std::string& scanUID) {
        TScanItem& item = const_cast<TScanItem&>(*window_->Items()[static_cast<std::size_t>(index)]);
        TBallotTemplate t;
        t.TemplateID = "20261210-101500-ABCDEF12";
        t.MaxSelect = 2;
        t.WriteInSlots = 1;
        const char* names[] = {"甲", "乙", "丙"};
        for (int i = 0; i < 3; ++i) t.Candidates.push_back({i + 1, names[i], {}, {}});
        t.WriteIns.push_back({1, {}, {}});
        item.Template = std::make_unique<TBallotTemplate>(t);
        item.Recognition = std::make_unique<TBallotRecognition>();
        item.Recognition->ScanUID = scanUID;
        item.Recognition->TemplateID = t.TemplateID;
        for (int i = 0; i < 3; ++i) item.Recognition->Candidates.push_back({i + 1, names[i], i == 0 ? msApprove : msReject, 0.95});
        item.Recognition->WriteIns.resize(1);
        item.Status = kStatusRecognized;
    }

    TempFolder home_;
    ScriptedPrompts* prompts_ = nullptr;
    std::unique_ptr<TMainForm> window_;
    int interferences_ = 0;
    bool busySeen_ = false, enabledSeen_ = false;
    int queueSeen_ = -1;
};

TEST_F(LongActions, DeleteAndClearDuringRecognizeAll) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) files.push_back(home_.File("missing" + std::to_string(i) + ".bmp"));
    window_->AddImageFiles(files);
    InterfereDuringNextAction();
    window_->RecognizeAll();
    EXPECT_EQ(queueSeen_, 4);
    for (const auto& item : window_->Items()) EXPECT_EQ(item->Status, "识别失败");
    EXPECT_EQ(window_->StatusText(), "批量识别完成。");
    ExpectQueueIntact(4);
}

TEST_F(LongActions, DeleteAndClearDuringAutoCommit) {
    window_->AddImageFiles({home_.File("a.bmp"), home_.File("b.bmp"), home_.File("c.bmp")});
    for (int i = 0; i < 3; ++i) GiveResult(i, "UID-" + std::to_string(i));
    InterfereDuringNextAction();
    window_->AutoCommit();
    EXPECT_EQ(queueSeen_, 3);
    for (const auto& item : window_->Items()) EXPECT_EQ(item->Status, "已入库");
    EXPECT_EQ(window_->Database().GetDetailCount(), 3);
    EXPECT_EQ(window_->StatusText(), "自动入库完成：入库 3 张，需人工复核 0 张，失败 0 张。");
    ExpectQueueIntact(3);
    EXPECT_EQ(window_->Database().GetDetailCount(), 3);  // deleting queue items leaves the counted ballots
}

TEST_F(LongActions, DeleteAndClearDuringScanAndRecognize) {
    window_->AddImageFiles({home_.File("before.bmp")});  // an item queued before the scan
    auto backend = std::make_unique<ScriptedBackend>();
    auto device = MakeDevice({"Flatbed", "Automatic Document Feeder"});
    device->pages = {Page(), Page(), Page()};
    backend->toOpen.push_back(std::move(device));
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // While the second page comes in, and again when recognition lets events through.
    dialogs->onProgress = [this](int page, std::size_t received) {
        if (page == 2 && received == 0) Interfere();
        return true;
    };
    window_->SetScanner(std::move(backend), std::move(dialogs));
    InterfereDuringNextAction();
    window_->ScanAndRecognize();
    EXPECT_GE(interferences_, 2);
    ASSERT_EQ(window_->Items().size(), 4u) << (prompts_->errors.empty() ? "" : prompts_->errors.back());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(window_->Items()[static_cast<std::size_t>(i)]->Status, "识别失败");
    EXPECT_EQ(window_->Items()[0]->Status, "待识别");  // the batch recognises only its own pages
    EXPECT_EQ(window_->StatusText(), "WIA扫描并识别完成，共取得 3 张图片。");
    ExpectQueueIntact(4);
}

// Closing the window during a long action waits for it.
TEST_F(LongActions, CloseWaitsForTheAction) {
    window_->AddImageFiles({home_.File("a.bmp"), home_.File("b.bmp")});
    window_->show();
    bool stillVisible = false;
    QTimer::singleShot(0, window_.get(), [this, &stillVisible] {
        window_->close();
        stillVisible = window_->isVisible();
    });
    window_->RecognizeAll();
    EXPECT_TRUE(stillVisible);
    EXPECT_EQ(window_->Items().size(), 2u);
}

}  // namespace
