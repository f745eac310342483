// The main window's start-up routines (database, recognition templates, OCR
// state) and its other actions: ballot generation and printing, external
// templates, candidates, the maximum selection, clearing, exports, documents
// and the OCR self-test.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <filesystem>

#include "database/DatabaseSetting.h"
#include "database/uBallotDB.h"
#include "export/uQMExport.h"
#include "model/Errors.h"
#include "model/ProgramFolder.h"
#include "model/TextUtil.h"
#include "ocr/uExternalOCR.h"
#include "templates/IniDocument.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotPrinting.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"
#include "ui/ActionGuards.h"
#include "ui/WidgetHelpers.h"
#include "ui/uExternalTemplateEditor.h"
#include "ui/uMain.h"
#include "ui/unt_edit.h"

namespace korvex {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseNotOpen = "程序目录下的 qm.mdb 尚未成功打开，请检查文件是否存在后重新启动程序。";

// Caption of an external template in the recognition-template list: its
// title (or file name) and the last eight characters of its identifier.
std::string ExternalCaption(const TIniDocument& doc, const fs::path& file) {
    // Find tells a missing Title (shown by file name) from one that is present; a present but
    // blank title is shown blank.
    const auto title = doc.Find("Template", "Title");
    const std::string shown = title ? TrimmedCopy(*title) : file.filename().string();
    const QString id = Q(TrimmedCopy(doc.ReadString("Template", "TemplateID", "")));
    if (id.isEmpty()) return "外部：" + shown;
    // Keeps the last eight UTF-16 units of the identifier; for example, "外部：标题 [1A2B3C4D]".
    return "外部：" + shown + " [" + (id.size() > 8 ? id.right(8) : id).toStdString() + "]";
}

}  // namespace

void TMainForm::OpenDatabaseAtStartup() {
    const std::string path = ProgramPath("qm.mdb");
    TDatabaseSetting setting;
    try {
        // A settings file that cannot be read is reported, and the database is left as it was.
        setting = ReadDatabaseSetting(ProgramPath("Korvex.ini"));
    } catch (const std::exception& e) {
        SetStatus(std::string("qm.mdb 自动打开失败：") + e.what());
        FPrompts->Error(std::string("自动打开程序目录下的 qm.mdb 失败：\r\n") + e.what());
        return;
    }
    // The SQLite engine needs qm.mdb to exist in the program folder. Other engines are opened
    // through their setting without this check.
    if (setting.Engine == TDatabaseEngine::deSQLite && !fs::exists(path)) {
        SetStatus("未找到数据库：程序目录下缺少 qm.mdb。");
        FPrompts->Error("程序目录下没有找到 qm.mdb：\r\n" + path + "\r\n\r\n请把 qm.mdb 与 Korvex.exe 放在同一目录后重新启动程序。");
        return;
    }
    try {
        // The database object of the configured engine; nothing holds the old one yet.
        if (setting.Engine != TDatabaseEngine::deSQLite) FDatabase = NewCountingDatabase(setting);
        FDatabase->Open(DatabaseLocation(setting, path));
        FDatabase->EnsureDetailTable();
        const std::size_t formal = FDatabase->LoadCandidates(false).size();
        const int maxSelect = FDatabase->ReadMaxSelect(5);
        // The OCR part repeats whatever RefreshOCRState or the self-test last stored.
        SetStatus(Format("已自动打开 qm.mdb；正式候选人 %zu 人；最多可选 %d 人；", formal, maxSelect) + OCRStatusText() +
                  "。");
    } catch (const std::exception& e) {
        SetStatus(std::string("qm.mdb 自动打开失败：") + e.what());
        FPrompts->Error(std::string("自动打开程序目录下的 qm.mdb 失败：\r\n") + e.what());
    }
}

void TMainForm::FillRecognitionTemplates() {
    // Read before the list is cleared, so the same file can be selected again afterwards.
    const std::string remembered = SelectedTemplateFile();
    FCmbRecognitionTemplate->clear();
    FRecognitionTemplateFiles.clear();
    FCmbRecognitionTemplate->addItem(QStringLiteral("自产选票：自动识别模板码"));
    // Entry 0 is the self-produced ballot with an empty path, keeping each combo index equal to
    // its index in FRecognitionTemplateFiles.
    FRecognitionTemplateFiles.emplace_back();
    std::error_code ec;
    fs::create_directories(TemplatesFolder(), ec);
    std::vector<fs::path> files;
    // If the folder cannot be listed, the error_code leaves the loop empty and only entry 0
    // remains.
    for (const auto& entry : fs::directory_iterator(TemplatesFolder(), ec))
        if (entry.is_regular_file() && SameText(entry.path().extension().string(), ".ini")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // a stable order, whatever the file system lists
    for (const fs::path& file : files) {
        try {
            const TIniDocument doc = TIniDocument::LoadFile(file.string());
            // Only external templates are listed, with Type compared after trimming and ignoring
            // case, the same way the template reader compares it.
            if (!SameText(TrimBlanks(doc.ReadString("Template", "Type", "Standard")), "External")) continue;
            FCmbRecognitionTemplate->addItem(Q(ExternalCaption(doc, file)));
            // Stored as an absolute path, which is what the reselection below and
            // NewExternalTemplateAction compare against.
            FRecognitionTemplateFiles.push_back(fs::absolute(file).string());
        } catch (const EKorvexError&) {
            // an unreadable file is simply not listed
        }
    }
    FCmbRecognitionTemplate->setCurrentIndex(0);
    // Path comparison ignores case; if the remembered file is gone, the selection stays on entry
    // 0.
    if (!remembered.empty())
        for (std::size_t i = 1; i < FRecognitionTemplateFiles.size(); ++i)
            if (SameText(FRecognitionTemplateFiles[i], remembered)) {
                FCmbRecognitionTemplate->setCurrentIndex(static_cast<int>(i));
                break;
            }
}

std::string TMainForm::SelectedTemplateFile() const {
    const int index = FCmbRecognitionTemplate->currentIndex();
    // Index 0 (the self-produced entry) and -1 (an empty combo) both answer "".
    if (index <= 0 || index >= static_cast<int>(FRecognitionTemplateFiles.size())) return "";
    return FRecognitionTemplateFiles[static_cast<std::size_t>(index)];
}

void TMainForm::RefreshOCRState() {
    FOCRAvailable = false;
    // Cleared first, so that a description from an earlier check cannot outlive this one.
    FOCRDescription.clear();
    TExternalOCR ocr(ConfigFile());
    FOCRAvailable = ocr.IsAvailable(FOCRDescription);
}

std::string TMainForm::OCRStatusText() const {
    if (FOCRAvailable) return "OCR：已就绪";
    // A description that is only blanks counts as no description.
    if (!TrimBlanks(FOCRDescription).empty()) return "OCR：未就绪（" + FOCRDescription + "）";
    return "OCR：未配置；另选人姓名将人工复核";
}

void TMainForm::UpdateMaxSelectLabel() {
    FLblMaxSelect->setText(Q("应选人数：≤" + std::to_string(FDatabase->ReadMaxSelect(5))));
}

void TMainForm::SetMaxSelectAction() {
    const std::string current = std::to_string(FDatabase->ReadMaxSelect(5));
    // A cancelled box answers its default, which is then stored again.
    const std::string answer =
        FPrompts->InputText("设置应选人数", "最多可选人数（保存到 Korvex.ini [SYSTEM] BDY）：", current).value_or(current);
    if (answer.empty()) return;
    const auto value = ParseDecimalInt32(TrimBlanks(answer));
    // Example: " 12 " is trimmed and stored as 12. "0", "1000" and "abc" bring the warning and
    // change nothing.
    if (!value || *value < 1 || *value > 999) {
        FPrompts->Warning("请输入 1～999 的整数。");
        return;
    }
    FDatabase->WriteMaxSelect(*value);
    UpdateMaxSelectLabel();
    SetStatus("应选人数已写入 Korvex.ini：[SYSTEM] BDY=" + std::to_string(*value));
}

void TMainForm::ClearResultsAction() {
    if (RefuseWhileBusy()) return;
    // Confirmed before anything is cleared; a refusal leaves results and queue untouched.
    if (!FPrompts->Confirm("清空另选人，计票明细？")) return;
    FDatabase->ClearVotingResults(true);
    AfterDatabaseChange();
}

// The queue's statuses follow the database after it lost ballots.
void TMainForm::AfterDatabaseChange() {
    // A return of 0 means no queued ballot changed status, so the list and memo are left as they
    // are.
    if (FSession.FollowDatabase(*FDatabase) == 0) return;
    RefreshQueueList();
    UpdateReviewMemo();
}

void TMainForm::OcrSelfTestAction() {
    TExternalOCR ocr(ConfigFile());
    std::string detail;
    bool ok = false;
    {
        // Scoped so that the cursor is restored before any message box appears.
        const TWaitCursor wait;
        ok = ocr.SelfTest(detail);
    }
    if (ok) {
        FOCRAvailable = true;
        // After a pass the backend's description replaces the detail text; after a failure the
        // detail text itself explains why.
        FOCRDescription = ocr.BackendDescription();
        FPrompts->Information("OCR 自检通过。\r\n" + detail);
    } else {
        FOCRAvailable = false;
        FOCRDescription = detail;
        FPrompts->Warning("OCR 自检失败，但固定候选人的 O/X/空白识别仍可正常使用。\r\n\r\n" + detail);
    }
}

int TMainForm::SelectedWriteInSlots() const {
    // Any text that is not a decimal integer counts as 0 slots.
    return ParseDecimalInt32(FCmbWriteInSlots->currentText().toStdString()).value_or(0);
}

void TMainForm::ExportAction(int kind) {
    static const char* const kProposed[] = {"计票结果_序号.xls", "计票结果_票数.xls", "计票明细.xls", "明细统计.xls"};
    // kind indexes kProposed, so only 0–3 go on.
    if (kind < 0 || kind > 3) return;
    const auto file = FPrompts->SaveFile("Excel 97-2003 文件|*.xls", "xls", kProposed[kind]);
    if (!file) return;
    try {
        // Kinds 0 and 1 differ only in ExportSummary's bool argument, false and true.
        switch (kind) {
            case 0: ExportSummary(*FDatabase, *file, false); break;
            case 1: ExportSummary(*FDatabase, *file, true); break;
            case 2: ExportDetail(*FDatabase, *file); break;
            default: ExportDetailStatistics(*FDatabase, *file); break;
        }
        FPrompts->Information("数据已成功导出：\r\n" + *file);
    } catch (const std::exception& e) {
        FPrompts->Error(std::string("导出出错：") + e.what());
    }
}

void TMainForm::ReportAction(bool byVotes) {
    try {
        const TSavedDocument saved = ElectionReport(*FDatabase, FEdTitle->text().toStdString(), byVotes);
        // A notice is shown only when there is one to show.
        if (!saved.Notice.empty()) FPrompts->Information(saved.Notice);  // no viewer: say where the file is
    } catch (const std::exception& e) {
        FPrompts->Error(std::string("生成报告失败：") + e.what() + "\r\n请确认本机已安装 Microsoft Word。");
    }
}

void TMainForm::WordBallotAction() {
    try {
        const TSavedDocument saved = WordBallot(*FDatabase, FEdTitle->text().toStdString(), FDatabase->ReadMaxSelect(5),
                                                SelectedWriteInSlots());
        if (!saved.Notice.empty()) FPrompts->Information(saved.Notice);
    } catch (const std::exception& e) {
        FPrompts->Error(std::string("生成Word选票失败：") + e.what() + "\r\n请确认本机已安装 Microsoft Word。");
    }
}

void TMainForm::GenerateBallotAction() {
    if (!FDatabase->IsOpen()) {
        FPrompts->Warning(kDatabaseNotOpen);
        return;
    }
    const int slotCount = SelectedWriteInSlots();
    const std::vector<TCandidateInfo> formal = FDatabase->LoadCandidates(false);
    // Reset first, so a generation that throws leaves no older template around for printing.
    FGeneratedTemplate.reset();
    FGeneratedTemplate =
        GenerateStandardTemplate(formal, FEdTitle->text().toStdString(), FDatabase->ReadMaxSelect(5), slotCount);
    std::error_code ec;
    fs::create_directories(TemplatesFolder(), ec);
    // The file is named after the new TemplateID, so each generated ballot gets its own template
    // file.
    const std::string ini = (fs::path(TemplatesFolder()) / (FGeneratedTemplate->TemplateID + ".ini")).string();
    SaveTemplate(*FGeneratedTemplate, ini);
    const std::string preview = SaveBallotPreview(*FGeneratedTemplate, TemplatesFolder());
    FScanPicture = QPixmap();
    // The preview image replaces the current scan in the view.
    FScanPicture.load(Q(preview));
    FImage->setPixmap(FScanPicture);
    ResetZoom();
    SetStatus(Format("已生成模板：%s（另选人数 %d）", FGeneratedTemplate->TemplateID.c_str(), FGeneratedTemplate->WriteInSlots));
    FPrompts->Information(Format("标准选票和识别模板已生成（另选人数 %d）：", FGeneratedTemplate->WriteInSlots) + "\r\n" + ini +
                          "\r\n" + preview);
}

void TMainForm::PrintBallotAction() {
    if (!FGeneratedTemplate) {
        FPrompts->Warning("请先生成标准选票。");
        return;
    }
    const std::string answer = FPrompts->InputText("打印", "打印份数：", "1").value_or("1");  // cancel gives the default
    const auto copies = ParseDecimalInt32(answer);
    // A non-number, zero or a negative count prints nothing and shows no message.
    if (!copies || *copies <= 0) return;
    try {
        // FPrinter, when set, takes the place of PrintBallot.
        if (FPrinter) FPrinter(*FGeneratedTemplate, *copies);
        else PrintBallot(*FGeneratedTemplate, *copies);
    } catch (const std::exception& e) {
        FPrompts->Error(std::string("打印失败：") + e.what());
    }
}

void TMainForm::NewExternalTemplateAction() {
    if (!FDatabase->IsOpen()) {
        FPrompts->Warning("程序目录下的 qm.mdb 尚未成功打开。外部模板需要把票面候选人与当前数据库候选人绑定。");
        return;
    }
    // The slot choice is read before any dialog opens.
    const int slotCount = SelectedWriteInSlots();
    const auto reference =
        FPrompts->OpenFile("图片|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|所有文件|*.*");
    if (!reference) return;
    std::string saved;
    if (!NewExternalTemplate(this, TemplatesFolder(), *reference, slotCount, FDatabase->ReadMaxSelect(5),
                             FEdTitle->text().toStdString(), FDatabase->LoadCandidates(false), *FPrompts, saved,
                             FEditorRunner))
        return;
    FillRecognitionTemplates();
    // Matched against the absolute path, which is the form FillRecognitionTemplates stores.
    for (std::size_t i = 1; i < FRecognitionTemplateFiles.size(); ++i)
        if (SameText(FRecognitionTemplateFiles[i], fs::absolute(saved).string())) {
            FCmbRecognitionTemplate->setCurrentIndex(static_cast<int>(i));
            break;
        }
    SetStatus("外部固定模板已保存：" + fs::path(saved).filename().string());
    FPrompts->Information("外部模板制作完成。以后扫描这类选票时，在“识别模板”下拉框选择它即可。\r\n" + fs::absolute(saved).string());
}

void TMainForm::EditExternalTemplateAction() {
    const std::string selected = SelectedTemplateFile();
    if (selected.empty()) {
        FPrompts->Information("请先在“识别模板”下拉框选择一个外部模板。");
        return;
    }
    if (!FDatabase->IsOpen()) {
        FPrompts->Warning(kDatabaseNotOpen);
        return;
    }
    std::string saved;
    if (!EditExternalTemplate(this, TemplatesFolder(), selected, FDatabase->LoadCandidates(false), *FPrompts, saved,
                              FEditorRunner))
        return;
    // The refill keeps the edited file selected, because FillRecognitionTemplates reselects the
    // file that was selected before.
    FillRecognitionTemplates();
    SetStatus("外部模板已更新：" + fs::path(saved).filename().string());
}

void TMainForm::EditCandidatesAction() {
    if (RefuseWhileBusy()) return;
    if (!FDatabase->IsOpen()) {
        FPrompts->Warning("数据库尚未打开。");
        return;
    }
    const int details = FDatabase->GetDetailCount();
    // Results already counted must be cleared, after confirmation, before the editor opens;
    // declining leaves everything unchanged.
    if (details > 0) {
        if (!FPrompts->Confirm(Format("当前已有 %d 条计票明细。候选人姓名同时也是 detail 字段名，直接修改会破坏已有明细。\r\n\r\n"
                                      "是否先清空计票结果（保留正式候选人）再进入候选人编辑？",
                                      details)))
            return;
        FDatabase->ClearVotingResults(true);
        AfterDatabaseChange();
    }
    EditCandidates(this, *FDatabase, *FPrompts);
    // Whatever happened in the editor, the results restart and the ballot must be generated anew.
    FDatabase->ClearVotingResults(true);
    AfterDatabaseChange();
    // The old template's candidate cells no longer match the list, so it is dropped and printing
    // asks for a new ballot.
    FGeneratedTemplate.reset();
    FillRecognitionTemplates();
    UpdateMaxSelectLabel();
}

}  // namespace korvex
