// The recognition pipeline on ballots made by the ballot forge: generated
// standard templates and foreign-layout ballots, drawn with a pen, turned,
// skewed, noised and saved like scans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ocr/tests/BuiltEngine.h"
#include "ExternalBallot.h"
#include "ForgeRun.h"
#include "model/tests/TempFolder.h"
#include "imaging/MarkClassifier.h"
#include "recognition/uRecognizer.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotFonts.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;
using korvex::testing::BuiltEngine;
using namespace korvex::forge;
namespace fs = std::filesystem;

namespace {

// Expected text when the corner blocks are found but no template file in the folder carries the
// scanned code; the case table below compares ErrorText to it exactly, so it must match the
// recognizer's message character for character.
const char* kNoTemplate = "识别模板码：已找到定位块，但无法识别模板码，或本机没有对应模板文件。";

std::string ReadText(const std::string& file) { return TempFolder::Read(file); }

// Binary mode writes the text as given, with no line-ending conversion, and the temporary stream
// is closed at the end of the statement, so the file is complete before the next recognition reads
// it.
void WriteText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The file with the value of its first "key=" line replaced.
void RewriteIniValue(const std::string& file, const std::string& key, const std::string& value) {
    std::string text = ReadText(file);
    // The leading "\n" matches the key only at the start of a line, so a key such as "Title" never
    // matches inside "SubTitle=". A key on the very first line of the file is not found.
    const std::size_t at = text.find("\n" + key + "=");
    // A fatal assertion in a helper returns from the helper only; the failure is still recorded on
    // the running test.
    ASSERT_NE(at, std::string::npos) << key << " not in " << file;
    // The value starts after the newline, the key and the "=": for "TemplateCode" (12 characters),
    // begin is at + 14.
    const std::size_t begin = at + 1 + key.size() + 1;
    // Stopping at either CR or LF keeps a CRLF line ending in place. On a last line without a
    // newline, end is npos and replace takes the rest of the text.
    const std::size_t end = text.find_first_of("\r\n", begin);
    text.replace(begin, end - begin, value);
    WriteText(file, text);
}

// Each forged cell must come back as the mark the voter meant, decided.
void ExpectMarks(const TBallotTemplate& t, const TBallotFill& fill, const TBallotRecognition& r, const std::string& what) {
    // The counts are asserted before the loop indexes both vectors by the template's candidate
    // count.
    ASSERT_EQ(r.Candidates.size(), t.Candidates.size()) << what;
    for (std::size_t i = 0; i < t.Candidates.size(); ++i) {
        const TCandidateVoteResult& c = r.Candidates[i];
        EXPECT_EQ(c.CandidateID, t.Candidates[i].ID) << what << ", candidate " << i;
        EXPECT_EQ(c.CandidateName, t.Candidates[i].Name) << what << ", candidate " << i;
        // A careless style, such as a pencil or open circle, is compared with the mark the voter
        // meant, not with its drawing.
        EXPECT_EQ(c.Mark, IntendedMark(fill.Candidates[i])) << what << ", candidate " << i;
        // 0.8 is the bar a mark must clear to count as decided here.
        EXPECT_GE(c.Confidence, 0.8) << what << ", candidate " << i;
    }
    // Only the write-in marks are checked here; names are compared only in the OCR test.
    ASSERT_EQ(r.WriteIns.size(), t.WriteIns.size()) << what;
    for (std::size_t j = 0; j < t.WriteIns.size(); ++j)
        EXPECT_EQ(r.WriteIns[j].Mark, IntendedMark(fill.WriteIns[j].Mark)) << what << ", write-in " << j;
}

class ForgedBallots : public ::testing::Test {
protected:
    // Runs once for the whole suite. The offscreen platform is set, overwriting any value, before
    // the GUI application exists, so rendering and saving scans need no display.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EnsureGuiApplication();
    }
    void SetUp() override {
        templates_ = dir_.File("Templates");
        // The OCR command names a file never created here, so any OCR attempt fails. The ballots
        // these tests forge have no write-in names, except in the test that rewrites this file.
        config_ = dir_.Write("Korvex.ini", "[OCR]\nCommand=" + dir_.File("no-ocr") + "\n");
        // A fixed template ID keeps the template code, and with it the printed code grid, the same
        // on every run.
        standard_ = GenerateStandardTemplateWithID(ForgeCandidateNames(7), "业主委员会选举选票", 4, 2,
                                                   "20261210-120000-5EED0007");
        // The template file is named by its ID; the lookup tests expect this exact path back.
        templateFile_ = templates_ + "/" + standard_->TemplateID + ".ini";
        SaveTemplate(*standard_, templateFile_);
    }

    // One scan of the fill in the given quarter turn; the forge adds skew, shift, noise and blur.
    TForgedScan Forge(const TBallotTemplate& t, const QImage& blank, const std::string& line, int quarterTurns,
                      int dpi = 300, const std::string& format = "png", double perspective = 0.0) {
        TForgeOptions o;
        o.OutputFolder = dir_.File("scans");
        // The seed depends on the serial, so each scan in a test is distinct, yet a rerun produces
        // the same scans.
        o.Seed = 1000 + static_cast<std::uint64_t>(serial_);
        o.Dpi = dpi;
        o.QuarterTurns = quarterTurns;
        o.Perspective = perspective;
        o.Format = format;
        // The serial prefix keeps file names distinct in the shared scans folder; the increment
        // here also moves the next seed.
        o.Prefix = "scan" + std::to_string(serial_++) + "_";
        // One fill goes in, so ForgeScans returns one scan and front() takes it.
        return ForgeScans(t, blank, {ParseFillLine(line, t)}, o).front();
    }
    TForgedScan ForgeStandard(const std::string& line, int quarterTurns = 0, int dpi = 300,
                              const std::string& format = "png") {
        return Forge(*standard_, RenderBallotBitmap(*standard_), line, quarterTurns, dpi, format);
    }
    // Must name the same folder as OutputFolder in Forge, or the recognizer is handed a missing
    // file.
    std::string ScanPath(const TForgedScan& s) const { return dir_.File("scans") + "/" + s.FileName; }

    TempFolder dir_;
    std::string templates_, config_, templateFile_;
    std::unique_ptr<TBallotTemplate> standard_;
    // Counts the scans forged by this test; it sets each scan's seed and file prefix.
    int serial_ = 0;
};

}  // namespace

TEST_F(ForgedBallots, StandardBallotInEveryQuarterTurn) {
    const struct {
        int turns, dpi;
        const char* format;
    } cases[] = {{0, 300, "bmp"}, {1, 600, "png"}, {2, 300, "jpg"}, {3, 300, "png"}};
    for (const auto& c : cases) {
        // A label such as "180° jpg" tags every failure message.
        const std::string what = std::to_string(90 * c.turns) + "° " + c.format;
        // Seven symbols, one per candidate, then one part per write-in slot, each with a name
        // before the colon and a mark after it. Here both slots are empty.
        const TForgedScan scan = ForgeStandard("OX-XO-O | :- | :-", c.turns, c.dpi, c.format);
        // An empty manual path makes the recognizer find the template by the code printed on the
        // page.
        const TRecognitionOutcome o = RecognizeBallot(ScanPath(scan), templates_, config_, "");
        ASSERT_TRUE(o.Success) << what << ": " << o.ErrorText;
        // Rotation is reported in degrees, 90 per clockwise quarter turn.
        EXPECT_EQ(o.Recognition->Rotation, 90 * c.turns) << what;
        EXPECT_EQ(o.Recognition->TemplateID, standard_->TemplateID) << what;
        EXPECT_EQ(o.Recognition->TemplateCode, standard_->TemplateCode) << what;
        ExpectMarks(*standard_, scan.Fill, *o.Recognition, what);
        // Every mark decided and no write-in: nothing to review.
        EXPECT_FALSE(o.Recognition->NeedReview) << what;
        // The first candidate's mark cell lies where the forge put it.
        const QPointF corner = scan.PageToScan.map(QPointF(standard_->Candidates[0].MarkRect.Left,
                                                           standard_->Candidates[0].MarkRect.Top));
        // Checked before Cells[0] is read.
        ASSERT_FALSE(o.Cells.empty());
        // The tolerance grows with resolution: 3 px at 300 dpi, 6 px at 600 dpi.
        EXPECT_NEAR(o.Cells[0].X[0], corner.x(), c.dpi / 100.0) << what;
        EXPECT_NEAR(o.Cells[0].Y[0], corner.y(), c.dpi / 100.0) << what;
    }
}

TEST_F(ForgedBallots, SkewedScansAtEveryResolutionAndTurn) {
    // Skews beyond 2° push blocks out of the plain search regions; at 150 dpi
    // a region turned a quarter takes in part of the code grid.
    const struct {
        int turns, dpi;
        double skew;
    } cases[] = {{1, 150, 3.0}, {3, 150, -3.0}, {0, 200, 2.8}, {2, 240, -2.9}, {1, 400, 3.0}, {0, 600, -3.0}};
    const QImage blank = RenderBallotBitmap(*standard_);
    for (const auto& c : cases) {
        const std::string what = std::to_string(90 * c.turns) + "° " + std::to_string(c.dpi) + " dpi " + std::to_string(c.skew) + "°";
        TForgeOptions o;
        // A separate folder keeps these scans apart from those of Forge().
        o.OutputFolder = dir_.File("skewed");
        o.Seed = 77 + static_cast<std::uint64_t>(serial_);
        o.Dpi = c.dpi;
        o.QuarterTurns = c.turns;
        o.MaxSkewDegrees = c.skew;
        o.ExactSkew = true;
        o.Prefix = "skewed" + std::to_string(serial_++) + "_";
        const TForgedScan scan = ForgeScans(*standard_, blank, {ParseFillLine("OX-XO-O | :- | :-", *standard_)}, o).front();
        const TRecognitionOutcome r = RecognizeBallot(o.OutputFolder + "/" + scan.FileName, templates_, config_, "");
        ASSERT_TRUE(r.Success) << what << ": " << r.ErrorText;
        EXPECT_EQ(r.Recognition->Rotation, 90 * c.turns) << what;
        ExpectMarks(*standard_, scan.Fill, *r.Recognition, what);
        // Candidate 6 is the last of the seven. Its bottom-right page corner is compared with cell
        // corner 2, the corner opposite corner 0 used in the upright test.
        const QPointF corner = scan.PageToScan.map(QPointF(standard_->Candidates[6].MarkRect.Right,
                                                           standard_->Candidates[6].MarkRect.Bottom));
        EXPECT_NEAR(r.Cells[6].X[2], corner.x(), c.dpi / 100.0) << what;
        EXPECT_NEAR(r.Cells[6].Y[2], corner.y(), c.dpi / 100.0) << what;
    }
}

TEST_F(ForgedBallots, RoughScansReadWithoutAWrongMarkOrAFailedBallot) {
    // Rough scans (skew up to 3°, offsets, stretch, 1-bit / grey / colour,
    // JPEG, dust, lid strips, shadows, creases) of careless voters (pencil,
    // erasures, open circles, uneven crosses, marks over the border, stray
    // dots): a mark may go to review, but none is decided wrongly.
    const auto t = GenerateStandardTemplateWithID(ForgeCandidateNames(24), "业主委员会选举选票", 12, 2,
                                                  "20261210-120000-5EED0024");
    // Saved next to the fixture's standard template, so the lookup must pick this one by code
    // among two files.
    SaveTemplate(*t, templates_ + "/" + t->TemplateID + ".ini");
    const QImage blank = RenderBallotBitmap(*t);
    int ballots = 0, marks = 0, undecided = 0;
    // Three resolutions of six fills each give the 18 ballots checked at the end.
    for (const int dpi : {150, 200, 300}) {
        TForgeOptions o;
        o.OutputFolder = dir_.File("rough" + std::to_string(dpi));
        o.Seed = 500 + static_cast<std::uint64_t>(dpi);
        o.Dpi = dpi;
        o.Rough = true;
        // The fill generator uses the same seed as the forge, so a rerun repeats both fills and
        // scans.
        TForgeRandom rng(o.Seed);
        std::vector<TBallotFill> fills;
        for (int i = 0; i < 6; ++i) fills.push_back(RandomFill(*t, rng, 0.25, true));
        for (const TForgedScan& s : ForgeScans(*t, blank, fills, o)) {
            // The forge picks each scan's colour mode and format, and the label reports both.
            const std::string what = s.FileName + " at " + std::to_string(dpi) + " dpi, " + s.Output.Mode + " " + s.Output.Format;
            const TRecognitionOutcome r = RecognizeBallot(o.OutputFolder + "/" + s.FileName, templates_, config_, "");
            ++ballots;
            ASSERT_TRUE(r.Success) << what << ": " << r.ErrorText;
            // The expected rotation comes from the turn the forge chose for this scan.
            EXPECT_EQ(r.Recognition->Rotation, 90 * s.Scan.QuarterTurns) << what;
            // A mark counts as undecided when it is msUnknown or its confidence is below
            // kReviewConfidence. The ballot must then be flagged for review; a decided mark must
            // equal the intended one.
            auto check = [&](TMarkStyle style, TMarkState mark, double confidence, const std::string& cell) {
                ++marks;
                if (mark == msUnknown || confidence < kReviewConfidence) {
                    ++undecided;
                    EXPECT_TRUE(r.Recognition->NeedReview) << what << cell;
                    return;
                }
                EXPECT_EQ(mark, IntendedMark(style)) << what << cell << " drawn " << MarkStyleName(style);
            };
            for (std::size_t i = 0; i < s.Fill.Candidates.size(); ++i)
                check(s.Fill.Candidates[i], r.Recognition->Candidates[i].Mark, r.Recognition->Candidates[i].Confidence,
                      ", candidate " + std::to_string(i + 1));
            for (std::size_t j = 0; j < s.Fill.WriteIns.size(); ++j)
                check(s.Fill.WriteIns[j].Mark, r.Recognition->WriteIns[j].Mark, r.Recognition->WriteIns[j].MarkConfidence,
                      ", write-in " + std::to_string(j + 1));
        }
    }
    // Guards that the forge returned one scan per fill: 3 × 6.
    EXPECT_EQ(ballots, 18);
    // 26 per ballot: 24 candidate marks plus the 2 write-in marks the loops count.
    EXPECT_EQ(marks, 18 * 26);
    // With 468 marks, integer division allows at most 23 undecided, about 5%.
    EXPECT_LE(undecided, marks / 20);  // most faults are read through, not sent to review
}

TEST_F(ForgedBallots, TemplateFilesFoundByTheirCode) {
    const TForgedScan upright = ForgeStandard("XO-O--X | :- | :-");
    const TForgedScan turned = ForgeStandard("XO-O--X | :- | :-", 2);
    // A second template under a different ID, used only when the standard file is removed.
    const auto other = GenerateStandardTemplateWithID(ForgeCandidateNames(7), "别的选票", 4, 2, "20261210-120000-0DD0CAFE");
    const struct {
        const char* what;
        const TForgedScan* scan;
        std::function<void()> arrange;
        std::string manual;
        std::string error;        // empty: recognised
        // Defaulted to empty so the error cases can leave it out.
        std::string title = "";   // of the template used, when recognised
    } cases[] = {
        {"a valid code whose file is missing, in every orientation tried", &turned,
         [&] {
             // The folder then holds a template, but none with the scanned code.
             fs::remove(templateFile_);
             SaveTemplate(*other, templates_ + "/" + other->TemplateID + ".ini");
         },
         "", kNoTemplate},
        {"two files with one code: refused, naming both", &upright,
         [&] {
             // The copy keeps the standard template's code; only its title and first name differ,
             // so the test can tell which file was used.
             TBallotTemplate copy = *standard_;
             copy.Title = "名字靠前的副本";
             copy.Candidates[0].Name = "副本候选人";
             // The expected message lists this file before the standard one.
             SaveTemplate(copy, templates_ + "/0-copy.ini");
         },
         "", "识别模板码：模板码 " + TemplateCodeText(standard_->TemplateCode) + " 同时出现在多个模板文件中：" + templates_ +
                 "/0-copy.ini、" + templateFile_ + "。无法确定按哪一个识别，请删除或改正多余的模板文件。"},
        {"the code written in lower case", &turned,
         [&] {
             std::string code = TemplateCodeText(standard_->TemplateCode);
             for (char& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
             // Inside the lambda a failed assertion returns from the lambda only. It guards that
             // lowering the code changed it, so the case really tests case-insensitive matching.
             ASSERT_NE(code, TemplateCodeText(standard_->TemplateCode)) << "the code has no letter";
             RewriteIniValue(templateFile_, "TemplateCode", code);
         },
         "", "", "业主委员会选举选票"},
        {"a manual path of blanks only: the standard path", &upright, [] {}, " \t  ", "", "业主委员会选举选票"},
        {"a manual standard template", &upright, [] {}, templateFile_, "加载外部固定模板：手工选择的识别模板不是外部固定模板。"},
    };
    for (const auto& c : cases) {
        // Each case starts from a folder holding only the standard template, so files added by an
        // earlier case cannot leak into the next.
        fs::remove_all(templates_);
        SaveTemplate(*standard_, templateFile_);
        c.arrange();
        const TRecognitionOutcome o = RecognizeBallot(ScanPath(*c.scan), templates_, config_, c.manual);
        // A failed recognition must return no Recognition and no Template, only the error text.
        if (!c.error.empty()) {
            EXPECT_FALSE(o.Success) << c.what;
            EXPECT_EQ(o.ErrorText, c.error) << c.what;
            EXPECT_EQ(o.Recognition, nullptr) << c.what;
            EXPECT_EQ(o.Template, nullptr) << c.what;
            continue;
        }
        ASSERT_TRUE(o.Success) << c.what << ": " << o.ErrorText;
        // The title shows which template file was used.
        EXPECT_EQ(o.Template->Title, c.title) << c.what;
        EXPECT_EQ(o.Recognition->TemplateCode, standard_->TemplateCode) << c.what;
        EXPECT_EQ(o.Recognition->Rotation, 90 * c.scan->Scan.QuarterTurns) << c.what;
        EXPECT_EQ(o.Recognition->Candidates[0].CandidateName, o.Template->Candidates[0].Name) << c.what;
        // Both scans mark the first candidate with X, so it must read as a reject.
        EXPECT_EQ(o.Recognition->Candidates[0].Mark, msReject) << c.what;
    }
}

TEST_F(ForgedBallots, ExternalModeOneByEitherName) {
    const TExternalBallot ballot = MakeExternalBallot(ForgeCandidateNames(6), "1", 1, "村民委员会选举选票", "EXT-MODE-ONE");
    const std::string file = SaveExternalBallot(ballot, templates_);
    // The ballot's own reference image serves as the blank page. It gets one quarter turn and a
    // slight perspective distortion.
    const TForgedScan scan = Forge(ballot.Template, ballot.Reference, "OX-XOO | :-", 1, 300, "png", 0.01);
    // Three spellings of mode one; each must read the marks as a standard ballot without review.
    for (const char* mode : {"1", "1-标准O×", "1-标准o×"}) {
        RewriteIniValue(file, "OptionMode", mode);
        // Blanks around the manual path are trimmed, as in the blank-only case above.
        const TRecognitionOutcome o = RecognizeBallot(ScanPath(scan), templates_, config_, "  " + file + " ");
        ASSERT_TRUE(o.Success) << mode << ": " << o.ErrorText;
        // The template keeps the mode exactly as written in the file.
        EXPECT_EQ(o.Template->ExternalOptionMode, mode);
        EXPECT_EQ(o.Recognition->Rotation, 90);
        EXPECT_EQ(o.Recognition->TemplateID, "EXT-MODE-ONE");
        ExpectMarks(ballot.Template, scan.Fill, *o.Recognition, mode);
        EXPECT_FALSE(o.Recognition->NeedReview) << mode;
    }
    // A zone mode reads the same cells as answer boxes, and cannot decide them.
    RewriteIniValue(file, "OptionMode", "3.2");
    // Passed without blanks; only the mode differs from the loop above.
    const TRecognitionOutcome zone = RecognizeBallot(ScanPath(scan), templates_, config_, file);
    ASSERT_TRUE(zone.Success) << zone.ErrorText;
    EXPECT_TRUE(zone.Recognition->NeedReview);
}

TEST_F(ForgedBallots, ScrivaneReadsAHandwrittenWriteIn) {
    std::string whyNot;
    // Returns an empty path with a reason when no engine is built; the test is then skipped rather
    // than failed.
    const std::string engine = BuiltEngine(whyNot);
    if (engine.empty()) GTEST_SKIP() << whyNot;
    // Overwrites the fixture's failing OCR command with the built engine.
    WriteText(config_, "[OCR]\nCommand=" + engine + "\n");
    // The single X among the candidates allows exactly one written name; the first slot is circled
    // with a name, the second left empty.
    const TForgedScan scan = ForgeStandard("XO--O-- | 欧阳娜娜:O | :-", 3);
    const TRecognitionOutcome o = RecognizeBallot(ScanPath(scan), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    ExpectMarks(*standard_, scan.Fill, *o.Recognition, "write-in ballot");
    const TWriteInVoteResult& w = o.Recognition->WriteIns[0];
    EXPECT_TRUE(w.NameOCRAttempted);
    EXPECT_TRUE(w.HasNameInk);
    EXPECT_EQ(w.NameOCRError, "");
    EXPECT_EQ(w.Name, "欧阳娜娜");
    EXPECT_GT(w.NameConfidence, 0.0);
    // The backend string names the engine path that was run.
    EXPECT_EQ(w.NameOCRBackend, "原生 Scrivane：" + engine);
    // The empty second slot never reaches OCR.
    EXPECT_FALSE(o.Recognition->WriteIns[1].NameOCRAttempted);
}
