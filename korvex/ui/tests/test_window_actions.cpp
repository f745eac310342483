// Window actions end to end: a foreign ballot registered in the external
// template editor from the window and read through the window with it, and
// printing the standard ballot into a PDF file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QTableWidget>
#include <filesystem>

#include "ExternalBallot.h"
#include "ForgeBallot.h"
#include "ForgedProgramFolder.h"
#include "database/uBallotDB.h"
#include "templates/uBallotPrinting.h"
#include "templates/uBallotTemplate.h"
#include "ui/ExternalEditorLogic.h"
#include "ui/uExternalTemplateEditor.h"

using namespace korvex;
using namespace korvex::testing;
namespace fs = std::filesystem;

namespace {

// The fixture adds nothing to ForgedProgramFolder; home_, prompts_, MakeDatabase, Open and the OCR
// answers come from there.
class WindowActions : public ForgedProgramFolder {};

// The pages of a PDF file as Qt writes it: one "/Type /Page" object each.
int PdfPageCount(const std::string& file) {
    const std::string text = TempFolder::Read(file);
    // A file without the PDF header gives -1, so a missing or foreign file cannot pass as zero
    // pages.
    if (text.rfind("%PDF-", 0) != 0) return -1;
    int pages = 0;
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0) ++pages;
    return pages;
}

// The operator's drag over one image rectangle at the editor's zoom.
void DragOver(TExternalEditorForm& form, const TRect& r) {
    // Rectangles are in image pixels and the editor takes widget positions, so each coordinate is
    // scaled by the zoom and rounded. At zoom 0.5 a Left of 401 becomes 201.
    const double z = form.Zoom();
    const auto at = [z](int v) { return static_cast<int>(std::lround(v * z)); };
    form.MouseDown({at(r.Left), at(r.Top)}, Qt::LeftButton);
    // A move to the centre between press and release makes the gesture a drag, not a click.
    form.MouseMove({at((r.Left + r.Right) / 2), at((r.Top + r.Bottom) / 2)});
    form.MouseUp({at(r.Right), at(r.Bottom)});
}

}  // namespace

// A ballot printed elsewhere: the operator opens its blank reference from the
// window's "新建外部模板", drags the frame and every cell, saves, and reads
// filled scans (slightly turned, mild keystone) through "全部识别" with the
// new template chosen in the list.
TEST_F(WindowActions, ForeignBallotRegisteredAndReadThroughTheWindow) {
    MakeDatabase({"周国强", "吴晓燕", "郑海波", "孙丽娟"});
    // Only one answer is scripted because only one forged scan has a circled name.
    UseOCRAnswers({"冯志明|0.9"});
    auto window = Open();
    const forge::TExternalBallot ballot =
        forge::MakeExternalBallot(window->Database().LoadCandidates(false), "1", 1, "村民委员会选举选票", "EXT-FORGE");
    const std::string reference = home_.File("blank-ballot.png");
    ASSERT_TRUE(ballot.Reference.save(QString::fromStdString(reference)));

    window->WriteInSlotsCombo()->setCurrentText("1");
    window->TitleEdit()->setText("村民委员会选举选票");
    // The file prompt answers with the blank reference, so the editor opens that image.
    prompts_->fileAnswers = {reference};
    int tasks = 0, unfinished = 0;
    // The runner stands in for the interactive editor: the lambda plays the operator, then saves.
    window->SetEditorRunner([&](TExternalEditorForm& form) {
        form.SetZoom(0.5);
        form.SelectTask(0);
        // The drags cover the frame, each candidate cell, then each write-in's name and mark. That
        // order gives the seven tasks checked below.
        const TBallotTemplate& drawn = ballot.Template;  // where the forge printed the frame and cells
        DragOver(form, drawn.ExternalFrameRect);
        for (const TCandidateTemplate& c : drawn.Candidates) DragOver(form, c.MarkRect);
        for (const TWriteInTemplate& w : drawn.WriteIns) {
            DragOver(form, w.NameRect);
            DragOver(form, w.MarkRect);
        }
        // These are read before Save so they reflect the drawn template. An unfinished index of -1
        // means every task has a rectangle.
        tasks = ExternalTaskCount(form.Template());
        unfinished = FirstUnfinishedTask(form.Template());
        form.Save();
    });
    window->NewExternalTemplateAction();
    EXPECT_EQ(tasks, 7);  // frame, four candidates, the write-in's name and mark
    EXPECT_EQ(unfinished, -1);
    ASSERT_TRUE(prompts_->errors.empty() && prompts_->warnings.empty())
        << (prompts_->warnings.empty() ? prompts_->errors.front() : prompts_->warnings.front());
    const std::string file = window->SelectedTemplateFile();
    ASSERT_FALSE(file.empty()) << "the new template is not chosen";
    const auto registered = LoadTemplate(file);
    EXPECT_EQ(window->RecognitionTemplateCombo()->currentText().toStdString(),
              "外部：村民委员会选举选票 [" + registered->TemplateID.substr(registered->TemplateID.size() - 8) + "]");
    EXPECT_EQ(prompts_->informations.back(),
              "外部模板制作完成。以后扫描这类选票时，在“识别模板”下拉框选择它即可。\r\n" + file);
    EXPECT_TRUE(fs::exists(fs::path(file).parent_path() / "ExternalRefs" / (registered->TemplateID + "_ref.bmp")));
    for (std::size_t i = 0; i < ballot.Template.Candidates.size(); ++i) {
        const TRect& want = ballot.Template.Candidates[i].MarkRect;
        const TRect& got = registered->Candidates[i].MarkRect;
        // Left and bottom may together drift by 2 pixels, which allows for rounding at half zoom.
        EXPECT_LE(std::abs(got.Left - want.Left) + std::abs(got.Bottom - want.Bottom), 2) << i;
    }

    const std::vector<std::string> lines = {"OX-O", "-OXX", "XXO- | 冯志明:O", "OOOX"};
    std::vector<forge::TBallotFill> fills;
    for (const std::string& line : lines) fills.push_back(forge::ParseFillLine(line, ballot.Template));
    const std::vector<std::string> scans = Forge(ballot.Template, ballot.Reference, fills, "Scans/external", 0.01);
    window->AddImageFiles(scans);
    window->RecognizeAll();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const TScanItem& item = *window->Items()[i];
        ASSERT_NE(item.Recognition, nullptr) << i << " " << item.Status << " " << window->StatusText();
        EXPECT_EQ(item.Recognition->TemplateID, registered->TemplateID);
        for (std::size_t c = 0; c < fills[i].Candidates.size(); ++c)
            EXPECT_EQ(item.Recognition->Candidates[c].Mark, forge::IntendedMark(fills[i].Candidates[c]))
                << lines[i] << " candidate " << c;
        EXPECT_EQ(item.Recognition->WriteIns.at(0).Mark, forge::IntendedMark(fills[i].WriteIns.at(0).Mark)) << lines[i];
    }
    EXPECT_EQ(window->Items()[2]->Recognition->WriteIns[0].Name, "冯志明");
    // Only the third scan circles a name, so OCR runs once.
    EXPECT_EQ(OCRCalls(), 1);

    window->QueueList()->setCurrentRow(2);
    window->ShowCurrentItem();
    EXPECT_EQ(Cell(window->Grid(), GridRow(*window, 'W', 0), 1), "冯志明");
    // Only this item is committed, which is why the detail table holds one ballot.
    window->CommitCurrent();
    ASSERT_EQ(window->Items()[2]->Status, "已入库")
        << (prompts_->errors.empty() ? (prompts_->warnings.empty() ? "" : prompts_->warnings.back()) : prompts_->errors.back());
    EXPECT_EQ(window->Database().GetDetailCount(), 1);
    const auto all = window->Database().LoadCandidates(true);
    // The count is four printed candidates plus the committed write-in, which is stored last and
    // flagged as a write-in.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back().Name, "冯志明");
    EXPECT_TRUE(all.back().IsWriteIn);
}

TEST_F(WindowActions, PrintsTheRequestedCopiesIntoAPdf) {
    MakeDatabase({"甲", "乙", "丙"});
    auto window = Open();
    std::vector<std::string> pdfs;
    // The printer hook sends each print job to a new numbered PDF in the program folder instead of
    // a device.
    window->SetPrinter([&](const TBallotTemplate& t, int copies) {
        pdfs.push_back(home_.File("print" + std::to_string(pdfs.size() + 1) + ".pdf"));
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdfs.back()));
        PrintBallotOn(printer, t, copies);
    });
    window->PrintBallotAction();
    // Printing before a standard ballot exists is refused with a warning, and the hook is never
    // called.
    EXPECT_EQ(prompts_->warnings.back(), "请先生成标准选票。");
    EXPECT_TRUE(pdfs.empty());

    window->GenerateBallotAction();
    ASSERT_NE(window->GeneratedTemplate(), nullptr);
    // The first copy-count prompt is cancelled (nullopt) and still prints one copy. The second
    // answers 3, so the two PDFs hold one and three pages.
    prompts_->inputAnswers = {std::nullopt, std::string("3")};
    window->PrintBallotAction();  // the box cancelled: one copy
    window->PrintBallotAction();
    ASSERT_EQ(pdfs.size(), 2u);
    EXPECT_EQ(PdfPageCount(pdfs[0]), 1);
    EXPECT_EQ(PdfPageCount(pdfs[1]), 3);
    EXPECT_TRUE(prompts_->errors.empty());
}
