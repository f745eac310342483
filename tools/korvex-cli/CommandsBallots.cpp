/*
 * Recognises ballot images, commits them to the counting database, and drives a SANE scanner from
 * the command line. Files expand into one TBallotImage per page, and each is recognised against
 * the program's templates and configuration. Recognize prints one line per image as tab-separated
 * text or as JSON. Commit passes each outcome through a TReviewSession, which commits it
 * unattended, refuses it, or lists why it needs review. Scan saves a batch into a folder named by
 * the local time and can then hand the files to Recognize. Exit code 3 means at least one image
 * failed or was refused; an interrupted scan gives 1.
 */
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "CliSupport.h"
#include "Commands.h"
#include "database/uBallotDB.h"
#include "model/Errors.h"
#include "model/ProgramFolder.h"
#include "model/JsonText.h"
#include "model/TextUtil.h"
#include "ocr/uExternalOCR.h"
#include "recognition/ReviewRules.h"
#include "recognition/uRecognizer.h"
#include "review/ReviewSession.h"
#include "scanner/DeviceListing.h"
#include "scanner/SaneBackend.h"
#include "scanner/uWiaScanner.h"

namespace korvex::cli {
namespace {

std::string StatusOf(const TRecognitionOutcome& o) {
    if (!o.Success) return kStatusFailed;
    // NeedReview is read only after Success is known, because a failed outcome is handled without
    // touching its Recognition.
    return o.Recognition->NeedReview ? kStatusNeedsReview : kStatusRecognized;
}

// Four decimals keep JSON numbers at a fixed width, e.g. 0.5 becomes "0.5000".
std::string Number(double v) { return Format("%.4f", v); }

std::string JsonLine(const std::string& file, int page, const TRecognitionOutcome& o) {
    std::string j = "{\"file\": " + JsonString(file) + ", \"page\": " + std::to_string(page) +
                    ", \"status\": " + JsonString(StatusOf(o)) +
                    ", \"error\": " + JsonString(o.ErrorText);
    // A failed image carries every field too, empty, so that each line has the same shape.
    if (!o.Success)
        return j + ", \"template_id\": \"\", \"rotation\": 0, \"deskew\": " + Number(0) +
               ", \"need_review\": false, \"candidates\": [], \"writeins\": []}";
    {
        const TBallotRecognition& r = *o.Recognition;
        j += ", \"template_id\": " + JsonString(r.TemplateID) + ", \"rotation\": " + std::to_string(r.Rotation) +
             ", \"deskew\": " + Number(r.DeskewAngle) + ", \"need_review\": " + (r.NeedReview ? "true" : "false");
        j += ", \"candidates\": [";
        for (std::size_t i = 0; i < r.Candidates.size(); ++i) {
            const TCandidateVoteResult& c = r.Candidates[i];
            // The separator goes before every entry except the first, so three candidates give
            // "{…}, {…}, {…}".
            j += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(c.CandidateID) + ", \"name\": " +
                 JsonString(c.CandidateName) + ", \"mark\": " + JsonString(MarkStateToText(c.Mark)) +
                 ", \"confidence\": " + Number(c.Confidence) + "}";
        }
        j += "], \"writeins\": [";
        for (std::size_t i = 0; i < r.WriteIns.size(); ++i) {
            const TWriteInVoteResult& w = r.WriteIns[i];
            // The slot number comes from the template's write-in at the same index. When the
            // template has fewer write-ins, the one-based index is used, so the third write-in on
            // a two-slot template reports slot 3.
            const int slot = i < o.Template->WriteIns.size() ? o.Template->WriteIns[i].SlotNo : static_cast<int>(i + 1);
            j += (i ? ", " : "") + std::string("{\"slot\": ") + std::to_string(slot) + ", \"name\": " +
                 JsonString(w.Name) + ", \"mark\": " + JsonString(MarkStateToText(w.Mark)) +
                 ", \"mark_confidence\": " + Number(w.MarkConfidence) + ", \"name_confidence\": " +
                 Number(w.NameConfidence) + ", \"ocr_attempted\": " + (w.NameOCRAttempted ? "true" : "false") +
                 ", \"error\": " + JsonString(w.NameOCRError) + "}";
        }
        j += "]";
    }
    return j + "}";
}

std::string MarksSummary(const TBallotRecognition& r) {
    std::string s;
    // Candidates are joined by single spaces as name=mark.
    for (const TCandidateVoteResult& c : r.Candidates) s += (s.empty() ? "" : " ") + c.CandidateName + "=" + MarkStateToText(c.Mark);
    for (const TWriteInVoteResult& w : r.WriteIns)
        if (w.Mark != msBlank || !TrimBlanks(w.Name).empty()) s += " 另选[" + w.Name + "]=" + MarkStateToText(w.Mark);
    return s;
}

// One ballot image: a file, or one page of a multi-page file.
struct TBallotImage {
    std::string File;
    // Zero-based page index; Label and the JSON add one, so Page 1 of Pages 3 shows "（第 2/3 页）".
    int Page = 0;
    int Pages = 1;
    // The file, and for a page of a multi-page file "（第 k/n 页）".
    std::string Label() const { return Pages > 1 ? File + Format("（第 %d/%d 页）", Page + 1, Pages) : File; }
};

// Every page of every file, in order; a file that cannot be read counts as one
// image, refused with the reason when recognised.
std::vector<TBallotImage> BallotImages(const std::vector<std::string>& files) {
    std::vector<TBallotImage> images;
    for (const std::string& file : files)
        for (const auto& item : NewScanItems(file)) images.push_back({file, item->PageIndex, item->PageCount});
    return images;
}

TRecognitionOutcome RecognizeImage(const TBallotImage& image, const TArgs& a) {
    // An empty template name is passed when --template is absent.
    return RecognizeBallot(image.File, TemplatesFolder(), ConfigFile(), a.Value("--template").value_or(""), image.Page);
}

// Dialogs answered without asking: the named device (or the first), its settings as they are.
class TAutoScanDialogs : public IScanDialogs {
public:
    explicit TAutoScanDialogs(std::string device) : device_(std::move(device)) {}
    std::optional<std::string> SelectDevice(const std::vector<TScanDeviceInfo>& devices) override {
        // A named device is returned as given, even when the listing does not contain it.
        if (!device_.empty()) return device_;
        return devices.front().Name;
    }
    // The device's settings are accepted without change.
    bool ShowSettings(IScanDevice&) override { return true; }
    bool ScanProgress(int page, std::size_t received, std::size_t expected) override {
        // The percentage uses integer division: 300 of 1200 bytes shows 25%.
        if (expected > 0)
            Progress(Format("正在扫描第 %d 页 / scanning page %d: %zu%%", page, page, received * 100 / expected));
        else
            Progress(Format("正在扫描第 %d 页 / scanning page %d", page, page));
        // Every progress callback answers true.
        return true;
    }

private:
    std::string device_;
};

}  // namespace

int Recognize(const std::vector<std::string>& args) {
    // --template takes a value and --json is a flag; any other "--name" raises EUsageError.
    const TArgs a(args, {"--template"}, {"--json"});
    if (a.Rest().empty()) throw EUsageError("请给出要识别的图片。/ no image given.");
    const bool json = a.Flag("--json");
    const std::vector<TBallotImage> images = BallotImages(a.Rest());
    int failed = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TBallotImage& image = images[i];
        // The progress line is cleared right after recognition, so the result line printed next
        // starts on a clean line.
        Progress(Format("正在识别 %zu / %zu ……", i + 1, images.size()));
        const TRecognitionOutcome o = RecognizeImage(image, a);
        EndProgress();
        failed += o.Success ? 0 : 1;
        const std::string label = image.Label();
        // JSON pages are one-based, which matches the page numbers in the text label.
        if (json) std::printf("%s\n", JsonLine(image.File, image.Page + 1, o).c_str());
        else if (o.Success) std::printf("%s\t%s\t%s\n", StatusOf(o).c_str(), label.c_str(), MarksSummary(*o.Recognition).c_str());
        else std::printf("%s\t%s\t%s\n", StatusOf(o).c_str(), label.c_str(), o.ErrorText.c_str());
        // Each result is flushed as soon as it is written, so a pipe sees lines while later images
        // are still being recognised.
        std::fflush(stdout);
    }
    // A failed image does not stop the loop; the exit code reports that one or more images failed.
    return failed == 0 ? 0 : 3;
}

// Each image is recognised and then committed through the review session's
// rule for unattended commits: what it sends to review is listed with its notes.
int Commit(const std::vector<std::string>& args) {
    // Commit accepts no flags, so --json here is refused as an unknown option.
    const TArgs a(args, {"--template"});
    if (a.Rest().empty()) throw EUsageError("请给出要入库的图片。/ no image given.");
    auto db = OpenDatabase();
    int committed = 0, review = 0, refused = 0;
    const std::vector<TBallotImage> images = BallotImages(a.Rest());
    TReviewSession session;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string file = images[i].Label();
        Progress(Format("正在识别并入库 %zu / %zu ……", i + 1, images.size()));
        TRecognitionOutcome o = RecognizeImage(images[i], a);
        EndProgress();
        // The same paper scanned again goes to review.
        if (o.Success && o.Recognition) db->MarkSuspectedDuplicate(*o.Recognition);
        // The error text is copied now because o is moved into the session before the failure is
        // printed.
        const std::string error = o.ErrorText;
        std::vector<std::unique_ptr<TScanItem>> added;
        added.push_back(NewScanItem(images[i].File));
        // The reference stays valid after the vector is moved into the session, because moving a
        // unique_ptr does not move the object it owns.
        TScanItem& item = *added.back();
        item.PageIndex = images[i].Page;
        item.PageCount = images[i].Pages;
        session.Add(std::move(added));
        session.TakeRecognition(item, std::move(o));
        // The session sets the item's status from the outcome; a failed recognition is counted as
        // refused and never reaches Commit.
        if (SameText(item.Status, kStatusFailed)) {
            ++refused;
            std::printf("识别失败\t%s\t%s\n", file.c_str(), error.c_str());
            continue;
        }
        // The result has three ends: committed with a detail number, refused with an error, or
        // neither, which means the item awaits review.
        const TCommitOutcome done = session.Commit(item, *db, cmAutomatic);
        if (done.Committed) {
            ++committed;
            std::printf("已入库\t%s\t%s\t明细号 %d\n", file.c_str(), done.Decision.BallotType.c_str(), done.DetailID);
        } else if (!done.Error.empty()) {
            ++refused;
            std::printf("入库失败\t%s\t%s\n", file.c_str(), done.Error.c_str());
        } else {
            ++review;
            std::printf("待复核\t%s\n", file.c_str());
            // The notes come from the item's template and recognition, which the session filled in
            // above.
            for (const std::string& note : ReviewNotes(*item.Template, *item.Recognition)) std::printf("\t%s\n", note.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("入库 %d 张，待复核 %d 张，失败 %d 张。/ committed %d, review %d, refused %d\n", committed, review,
                refused, committed, review, refused);
    // Images left for review do not change the exit code; only refused images make it 3.
    return refused == 0 ? 0 : 3;
}

// Every device with the options that matter for choosing one.
int ListScanners(IScanBackend& backend, const std::string& only) {
    const std::vector<TScanDeviceInfo> devices = backend.ListDevices();
    // An empty listing raises before the device filter is applied.
    if (devices.empty()) throw EKorvexError("没有找到可用的扫描仪。请检查扫描仪是否已连接并已安装 SANE 驱动。");
    bool listed = false;
    for (const TScanDeviceInfo& d : devices) {
        if (!only.empty() && d.Name != only) continue;
        listed = true;
        std::printf("%s\t%s\n", d.Name.c_str(), DeviceTitle(d).c_str());
        try {
            // Each device is opened separately, so one device that cannot be opened only prints
            // its error under its own line.
            const std::unique_ptr<IScanDevice> device = backend.Open(d.Name);
            for (const std::string& line : DescribeDeviceOptions(*device)) std::printf("%s\n", line.c_str());
        } catch (const EKorvexError& e) {
            std::printf("  %s\n", e.what());  // busy or gone: the others are still listed
        }
        std::fflush(stdout);
    }
    // A device name that matched no listed device is reported after the loop.
    if (!listed) throw EKorvexError("没有名为 " + only + " 的扫描仪。");
    return 0;
}

int Scan(const std::vector<std::string>& args) {
    const TArgs a(args, {"--device", "--dpi", "--max-pages"}, {"--recognize", "--list"});
    a.RefuseRest();
    TSaneBackend sane;
    if (a.Flag("--list")) {
        // --list accepts only --device; any scanning option with it is a usage error.
        if (a.Value("--dpi") || a.Value("--max-pages") || a.Flag("--recognize"))
            throw EUsageError("--list 只能与 --device 一起使用。/ --list takes only --device.");
        return ListScanners(sane, a.Value("--device").value_or(""));
    }
    // Each batch gets a new folder under Scans, named year-month-day_hour-minute-second in local
    // time.
    const std::string folder = (std::filesystem::path(ProgramPath("Scans")) / LocalTimeText("%Y%m%d_%H%M%S")).string();
    TAutoScanDialogs dialogs(a.Value("--device").value_or(""));
    // Without options the scan uses 600 dpi and stops after at most 200 pages.
    const TScanBatch batch = ScanBatch(sane, dialogs, folder, a.IntValue("--dpi", 600), a.IntValue("--max-pages", 200));
    // Clears the last scanning progress line before the file list is printed.
    EndProgress();
    for (const std::string& f : batch.Files) std::printf("%s\n", f.c_str());
    std::fflush(stdout);
    // A batch cut short keeps its pages (listed above) and says where it stopped.
    if (batch.Ending == TScanBatch::seInterrupted)
        std::fprintf(stderr, "korvex-cli: 扫描在第 %d 页中断 / the scan stopped at page %d: %s\n", batch.FailedPage,
                     batch.FailedPage, batch.Message.c_str());
    // Recognition's code replaces status only when the scan was not interrupted, so an interrupted
    // scan returns 1 even when recognition also fails.
    int status = batch.Ending == TScanBatch::seInterrupted ? 1 : 0;
    if (a.Flag("--recognize") && !batch.Files.empty()) {
        // The files are passed as positional arguments without --json, so the results print as
        // text lines.
        const int recognized = Recognize(batch.Files);
        if (status == 0) status = recognized;
    }
    return status;
}

int OcrSelfTest(const std::vector<std::string>& args) {
    // The self-test takes no options or arguments.
    TArgs(args, {}).RefuseRest();
    TExternalOCR ocr(ConfigFile());
    std::string detail;
    const bool ok = ocr.SelfTest(detail);
    // The detail is printed whether the test passed or failed, before any error is raised.
    std::printf("%s\n", detail.c_str());
    // The error message prefers the OCR's last error and falls back to the detail when that is
    // empty.
    if (!ok) throw EKorvexError(ocr.LastError().empty() ? detail : ocr.LastError());
    return 0;
}

}  // namespace korvex::cli
