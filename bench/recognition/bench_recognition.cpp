// Mark accuracy and speed of RecognizeBallot on forged ballots, and write-in
// names read by the built Scrivane engine.
//
// Standard ballots of 7, 24 and 56 candidates (1, 2 and 4 write-in slots) and
// external ballots in option modes 1, 2.2 and 3.1, in every quarter turn, skewed
// up to ±1.5°, at 300 and 600 dpi, as BMP, PNG and JPEG. Each group of scans is
// forged into a temporary folder (not timed), then recognised one by one on the
// main thread pinned to one core, with OCR unavailable; then deleted.
//
// A mark is decided when its state is not "?" and its confidence is at least
// 0.8; a decided mark that is not the one the forge drew is "wrong decided".
// Clean marks are plain circles, crosses and blanks; hard ones are stray
// specks, scribbled circles, crosses over the border and faint pen, which may
// stay undecided but never be decided wrongly.
//
// The rough set: standard ballots of 7, 24 and 56 candidates forged in the
// forge's rough mode (150..600 dpi, skew up to ±3°, offsets, feeder stretch,
// colour / grey / 1-bit, JPEG down to quality 35, blur, noise, dust, lid
// strips, shadows, folds; pencil, erasures, open circles, uneven crosses,
// marks over the border, stray dots). Every mark counts in its undecided
// share, the hard ones included.
//
// Per set: marks, wrong decided marks, undecided share, failed ballots,
// write-in names read exactly (with the engine built), ballots per second.
//
// Usage: bench_recognition [--quick] [--set clean|rough|all] [--rough-ballots N]
//   --quick (or KORVEX_BENCH_QUICK=1): about a tenth of the clean set and a
//   few dozen rough ballots; --rough-ballots: rough ballots of 56 candidates
//   (default 1650, with a tenth as many of 7 and of 24: >= 100 000 marks).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExternalBallot.h"
#include "ForgeRun.h"
#include "imaging/MarkClassifier.h"
#include "model/TextUtil.h"
#include "model/uBallotTypes.h"
#include "recognition/uRecognizer.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotFonts.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;
using namespace korvex::forge;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TKind {
    std::string Name;
    bool External = false;
    int Candidates = 0;
    int Slots = 0;
    std::string Mode;  // external option mode
    int At300 = 0, At600 = 0;  // ballots
};

struct TTally {
    int Ballots = 0, Failed = 0, Misread = 0, NeedReview = 0;
    long Marks = 0, Clean = 0, Hard = 0;
    long WrongDecided = 0, UndecidedClean = 0, UndecidedHard = 0;
    double Seconds = 0;
    void Add(const TTally& o) {
        Ballots += o.Ballots, Failed += o.Failed, Misread += o.Misread, NeedReview += o.NeedReview;
        Marks += o.Marks, Clean += o.Clean, Hard += o.Hard;
        WrongDecided += o.WrongDecided, UndecidedClean += o.UndecidedClean, UndecidedHard += o.UndecidedHard;
        Seconds += o.Seconds;
    }
};

struct TSpeed {
    int Ballots = 0;
    double Seconds = 0;
};

bool IsClean(TMarkStyle s) { return s == TMarkStyle::Blank || s == TMarkStyle::Circle || s == TMarkStyle::Cross; }

void Print(const std::string& name, double value, const char* unit, const char* note = "") {
    if (value == static_cast<double>(static_cast<long>(value)) && std::strcmp(unit, "%") != 0)
        std::printf("%s = %ld %s%s\n", name.c_str(), static_cast<long>(value), unit, note);
    else
        std::printf("%s = %.3f %s%s\n", name.c_str(), value, unit, note);
    std::fflush(stdout);
}

// One template of the kind, saved where recognition finds it; external
// templates come with their reference page.
struct TPrepared {
    std::unique_ptr<TBallotTemplate> Template;
    QImage Blank;
    std::string ManualFile;  // external ballots are recognised by hand-chosen template
};

TPrepared Prepare(const TKind& k, const std::string& templates, int serial) {
    TPrepared p;
    const auto names = ForgeCandidateNames(k.Candidates);
    if (k.External) {
        TExternalBallot b = MakeExternalBallot(names, k.Mode, k.Slots, "村民委员会选举选票", "EXT-BENCH-" + std::to_string(serial));
        p.ManualFile = SaveExternalBallot(b, templates);
        p.Template = std::make_unique<TBallotTemplate>(b.Template);
        p.Blank = b.Reference;
    } else {
        char id[40];
        std::snprintf(id, sizeof id, "20261210-130000-BE%06X", serial);
        p.Template = GenerateStandardTemplateWithID(names, "业主委员会选举选票", std::max(1, k.Candidates / 2), k.Slots, id);
        SaveTemplate(*p.Template, templates + "/" + p.Template->TemplateID + ".ini");
        p.Blank = RenderBallotBitmap(*p.Template);
    }
    return p;
}

void Score(TTally& t, TMarkStyle style, TMarkState mark, double confidence) {
    const bool clean = IsClean(style);
    ++t.Marks;
    ++(clean ? t.Clean : t.Hard);
    const bool decided = mark != msUnknown && confidence >= kReviewConfidence;
    if (!decided) ++(clean ? t.UndecidedClean : t.UndecidedHard);
    else if (mark != IntendedMark(style)) ++t.WrongDecided;
}

// Pins the calling thread to the core it runs on; returns that core.
int PinToOneCore(cpu_set_t& previous) {
    sched_getaffinity(0, sizeof previous, &previous);
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    return cpu;
}

std::string BuiltEngine() {
    const fs::path engine = fs::path(KORVEX_BINARY_DIR) / "scrivane" / "Scrivane";
    for (const fs::path& p : {engine, engine.parent_path() / "libonnxruntime.so.1", engine.parent_path() / "model.onnx",
                              engine.parent_path() / "character_dict.txt"})
        if (!fs::exists(p)) return "";
    return engine.string();
}

// Recognises the forged scans of one folder and scores them into the tally.
void RecogniseScans(const TKind& k, const TPrepared& p, const std::string& folder, const std::vector<TForgedScan>& scans,
                    const std::string& templates, const std::string& config, TTally& tally, TSpeed& speed,
                    TSpeed* speedFormat) {
    cpu_set_t previous;
    PinToOneCore(previous);
    for (const TForgedScan& s : scans) {
        const std::string file = folder + "/" + s.FileName;
        const auto start = Clock::now();
        const TRecognitionOutcome r = RecognizeBallot(file, templates, config, p.ManualFile);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        speed.Seconds += took;
        ++speed.Ballots;
        if (speedFormat) speedFormat->Seconds += took, ++speedFormat->Ballots;
        tally.Seconds += took;
        ++tally.Ballots;
        const std::string where = s.Rough ? Format("%s %s (%d dpi, %s %s q%d, skew %.2f, %s)", k.Name.c_str(), s.FileName.c_str(),
                                                   s.Scan.Dpi, s.Output.Mode.c_str(), s.Output.Format.c_str(),
                                                   s.Output.Quality, s.Scan.SkewDegrees, s.Pencil ? "pencil" : "pen")
                                          : k.Name + " " + s.FileName;
        const bool misread = r.Success && (r.Recognition->TemplateID != p.Template->TemplateID ||
                                           r.Recognition->Rotation != 90 * s.Scan.QuarterTurns);
        if (!r.Success || misread) {
            ++(r.Success ? tally.Misread : tally.Failed);
            std::printf("# %s: %s\n", where.c_str(), r.Success ? "wrong template or rotation" : r.ErrorText.c_str());
            for (TMarkStyle st : s.Fill.Candidates) Score(tally, st, msUnknown, 0);
            for (const TWriteInFill& w : s.Fill.WriteIns) Score(tally, w.Mark, msUnknown, 0);
            continue;
        }
        const TBallotRecognition& rec = *r.Recognition;
        tally.NeedReview += rec.NeedReview ? 1 : 0;
        auto score = [&](const char* what, std::size_t i, TMarkStyle style, TMarkState mark, double confidence) {
            const long before = tally.WrongDecided;
            Score(tally, style, mark, confidence);
            if (tally.WrongDecided != before)
                std::printf("# %s %s %zu: drawn %s, read %s at %.3f\n", where.c_str(), what, i + 1, MarkStyleName(style),
                            MarkStateToText(mark).c_str(), confidence);
        };
        for (std::size_t i = 0; i < s.Fill.Candidates.size(); ++i)
            score("candidate", i, s.Fill.Candidates[i], rec.Candidates[i].Mark, rec.Candidates[i].Confidence);
        for (std::size_t j = 0; j < s.Fill.WriteIns.size(); ++j)
            score("write-in", j, s.Fill.WriteIns[j].Mark, rec.WriteIns[j].Mark, rec.WriteIns[j].MarkConfidence);
    }
    sched_setaffinity(0, sizeof previous, &previous);
}

void PrintKind(const std::string& n, const TTally& tally) {
    Print(n + "_ballots", tally.Ballots, "ballots");
    Print(n + "_marks", tally.Marks, "marks");
    Print(n + "_marks_hard", tally.Hard, "marks");
    Print(n + "_marks_wrong_decided", tally.WrongDecided, "marks");
    Print(n + "_marks_undecided_clean", tally.UndecidedClean, "marks");
    Print(n + "_marks_undecided_clean_share", tally.Clean ? 100.0 * tally.UndecidedClean / tally.Clean : 0.0, "%");
    Print(n + "_marks_undecided_hard", tally.UndecidedHard, "marks");
    Print(n + "_ballots_need_review", tally.NeedReview, "ballots");
    Print(n + "_ballots_failed", tally.Failed + tally.Misread, "ballots");
}

// The figures every set reports, under its name.
void PrintSet(const std::string& set, const TTally& t, double undecidedGoal, double failedGoal) {
    const long undecided = t.UndecidedClean + t.UndecidedHard;
    const double undecidedShare = t.Marks ? 100.0 * undecided / t.Marks : 0.0;
    const double failedShare = t.Ballots ? 100.0 * (t.Failed + t.Misread) / t.Ballots : 0.0;
    Print(set + "_set_ballots", t.Ballots, "ballots");
    Print(set + "_set_marks", t.Marks, "marks");
    Print(set + "_set_marks_wrong_decided", t.WrongDecided, "marks", t.WrongDecided == 0 ? " (goal 0: met)" : " (goal 0: NOT met)");
    Print(set + "_set_marks_undecided", undecided, "marks");
    // The clean set's goal counts its plain circles, crosses and blanks; the
    // rough set's every mark, the voters' faults included.
    const double goalShare = set == "clean" ? (t.Clean ? 100.0 * t.UndecidedClean / t.Clean : 0.0) : undecidedShare;
    Print(set + "_set_marks_undecided_share", undecidedShare, "%", set == "clean" ? " (all marks)" : "");
    if (set == "clean") Print(set + "_set_plain_marks_undecided_share", goalShare, "%");
    Print(set + "_set_goal_undecided_share", goalShare, "%",
          Format(" (goal %s %.1f %%: %s)", set == "clean" ? "<" : "<=", undecidedGoal,
                 (set == "clean" ? goalShare < undecidedGoal : goalShare <= undecidedGoal) ? "met" : "NOT met").c_str());
    Print(set + "_set_ballots_failed", t.Failed + t.Misread, "ballots");
    Print(set + "_set_ballots_failed_share", failedShare, "%",
          Format(" (goal <= %.1f %%: %s)", failedGoal, failedShare <= failedGoal ? "met" : "NOT met").c_str());
    Print(set + "_set_ballots_per_s", t.Seconds > 0 ? t.Ballots / t.Seconds : 0.0, "ballots/s");
}

// Write-in names: ballots with crosses among the candidates and one circled,
// handwritten name, read through the engine; on rough scans too.
void BenchWriteInNames(const fs::path& work, int count, bool rough) {
    const std::string set = rough ? "rough" : "clean";
    const std::string engine = BuiltEngine();
    if (engine.empty()) {
        std::printf("# %s write-in names skipped: the Scrivane engine is not built (%s/scrivane)\n", set.c_str(), KORVEX_BINARY_DIR);
        return;
    }
    static const char* const names[] = {"欧阳娜娜", "张伟", "王小明", "李秀英", "刘德华", "陈建国", "杨丽娟",
                                        "赵敏",     "黄海涛", "周杰",   "吴桂芳", "徐志强", "孙晓梅", "胡文军",
                                        "朱春燕",   "高永刚", "林淑芬", "何立新", "郭振宇", "马红梅"};
    const std::string templates = (work / ("ocr-templates-" + set)).string();
    const std::string config = (work / "ocr-Korvex.ini").string();
    std::ofstream(config) << "[OCR]\nCommand=" << engine << "\n";
    TKind k{"std7", false, 7, 1, "", 0, 0};
    const TPrepared p = Prepare(k, templates, rough ? 0xC0DF : 0xC0DE);
    TForgeRandom rng(rough ? 78 : 77);
    std::vector<TBallotFill> fills;
    for (int i = 0; i < count; ++i) {
        TBallotFill f = RandomFill(*p.Template, rng, 0.0);
        f.Candidates[static_cast<std::size_t>(rng.Int(0, 6))] = TMarkStyle::Cross;  // a reliable X
        f.WriteIns[0] = {names[static_cast<std::size_t>(i) % std::size(names)], TMarkStyle::Circle};
        fills.push_back(f);
    }
    TForgeOptions o;
    o.OutputFolder = (work / ("ocr-scans-" + set)).string();
    o.Seed = rough ? 4243 : 4242;
    o.Format = "png";
    o.Rough = rough;
    if (rough) o.Dpi = 0;
    const auto scans = ForgeScans(*p.Template, p.Blank, fills, o);
    int attempted = 0, exact = 0;
    double seconds = 0;
    for (const TForgedScan& s : scans) {
        const auto start = Clock::now();
        const TRecognitionOutcome r = RecognizeBallot(o.OutputFolder + "/" + s.FileName, templates, config, "");
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!r.Success || !r.Recognition->WriteIns[0].NameOCRAttempted) {
            std::printf("# %s %s: name not read (%s)\n", set.c_str(), s.FileName.c_str(),
                        r.Success ? r.Recognition->WriteIns[0].NameOCRError.c_str() : r.ErrorText.c_str());
            continue;
        }
        ++attempted;
        if (r.Recognition->WriteIns[0].Name == s.Fill.WriteIns[0].Name) ++exact;
        else std::printf("# %s name read as \"%s\", written \"%s\" (%s, %d dpi, %s)\n", set.c_str(),
                         r.Recognition->WriteIns[0].Name.c_str(), s.Fill.WriteIns[0].Name.c_str(), s.FileName.c_str(),
                         s.Scan.Dpi, s.Output.Mode.c_str());
    }
    const std::string n = rough ? "rough_writein_names" : "writein_names";
    Print(n + "_ballots", count, "ballots");
    Print(n + "_attempted", attempted, "names");
    Print(n + "_exact", exact, "names");
    // Exact among the names written: a name never attempted counts as missed.
    const double share = count ? 100.0 * exact / count : 0.0;
    Print(n + "_exact_share", share, "%", rough ? (share >= 92.0 ? " (goal >= 92 %: met)" : " (goal >= 92 %: NOT met)") : "");
    Print(n + "_ballot_with_ocr_ms", count ? 1000.0 * seconds / count : 0.0, "ms");
}

void BenchCleanSet(const fs::path& work, const std::string& templates, const std::string& config, bool quick, int& serial) {
    // Ballots per kind at 300 and 600 dpi; each count is split over BMP, PNG and JPEG.
    std::vector<TKind> kinds = {
        {"std7", false, 7, 1, "", 60, 12},    {"std24", false, 24, 2, "", 60, 12},
        {"std56", false, 56, 4, "", 270, 30}, {"ext1", true, 16, 1, "1", 36, 6},
        {"ext2.2", true, 16, 0, "2.2", 36, 6}, {"ext3.1", true, 16, 0, "3.1", 36, 6},
    };
    if (quick)
        for (TKind& k : kinds) k.At300 = std::max(3, k.At300 / 10), k.At600 = 3;
    TTally total;
    std::map<std::string, TSpeed> speed;  // "std300", "std600", "ext300", "ext600"
    std::map<std::string, TSpeed> speedByFormat;  // "std300_png", ...: where the time goes by file format
    double forgeSeconds = 0;
    for (const TKind& k : kinds) {
        TTally tally;
        const TPrepared p = Prepare(k, templates, ++serial);
        for (const int dpi : {300, 600}) {
            const int ballots = dpi == 300 ? k.At300 : k.At600;
            const char* formats[] = {"bmp", "png", "jpg"};
            for (int f = 0; f < 3; ++f) {
                const int n = ballots / 3 + (f < ballots % 3 ? 1 : 0);
                if (n == 0) continue;
                TForgeOptions o;
                o.OutputFolder = (work / "scans").string();
                o.Seed = 1000u * static_cast<unsigned>(serial) + static_cast<unsigned>(dpi + f);
                o.Dpi = dpi;
                o.Format = formats[f];
                o.MaxSkewDegrees = 1.5;
                if (k.External) o.Perspective = 0.01;
                TForgeRandom fillRng(o.Seed * 31 + 7);
                std::vector<TBallotFill> fills;
                for (int i = 0; i < n; ++i) fills.push_back(RandomFill(*p.Template, fillRng, 0.1));
                const auto forgeStart = Clock::now();
                const auto scans = ForgeScans(*p.Template, p.Blank, fills, o);
                forgeSeconds += std::chrono::duration<double>(Clock::now() - forgeStart).count();
                const std::string speedKey = (k.External ? "ext" : "std") + std::to_string(dpi);
                RecogniseScans(k, p, o.OutputFolder, scans, templates, config, tally, speed[speedKey],
                               &speedByFormat[speedKey + "_" + formats[f]]);
                fs::remove_all(o.OutputFolder);
            }
        }
        PrintKind(k.Name, tally);
        total.Add(tally);
    }

    Print("total_ballots", total.Ballots, "ballots");
    Print("total_marks", total.Marks, "marks", total.Marks >= 20000 ? " (goal >= 20000: met)" : " (goal >= 20000: NOT met)");
    Print("total_marks_clean", total.Clean, "marks");
    Print("total_marks_hard", total.Hard, "marks");
    Print("total_marks_wrong_decided", total.WrongDecided, "marks",
          total.WrongDecided == 0 ? " (goal 0: met)" : " (goal 0: NOT met)");
    const double undecided = total.Clean ? 100.0 * total.UndecidedClean / total.Clean : 0.0;
    Print("total_marks_undecided_clean_share", undecided, "%", undecided < 1.0 ? " (goal < 1 %: met)" : " (goal < 1 %: NOT met)");
    Print("total_marks_undecided_hard_share", total.Hard ? 100.0 * total.UndecidedHard / total.Hard : 0.0, "%");
    Print("total_ballots_need_review", total.NeedReview, "ballots");
    Print("total_ballots_failed", total.Failed, "ballots");
    Print("total_ballots_wrong_template_or_rotation", total.Misread, "ballots");
    for (const auto& [name, sp] : speed) {
        const double rate = sp.Seconds > 0 ? sp.Ballots / sp.Seconds : 0.0;
        const std::string kind = name.substr(0, 3), dpi = name.substr(3);
        std::string note;
        if (kind == "std") {
            const double goal = dpi == "300" ? 10.0 : 3.0;
            note = std::string(" (goal >= ") + (dpi == "300" ? "10" : "3") + ": " + (rate >= goal ? "met" : "NOT met") + ")";
        }
        Print(kind + "_ballots_per_s_" + dpi + "dpi", rate, "ballots/s", note.c_str());
        Print(kind + "_ms_per_ballot_" + dpi + "dpi", sp.Ballots ? 1000.0 * sp.Seconds / sp.Ballots : 0.0, "ms");
    }
    for (const auto& [name, sp] : speedByFormat) {
        const std::string kind = name.substr(0, 3), dpi = name.substr(3, 3), format = name.substr(7);
        Print(kind + "_ms_per_ballot_" + dpi + "dpi_" + format, sp.Ballots ? 1000.0 * sp.Seconds / sp.Ballots : 0.0, "ms");
    }
    Print("forging_time", forgeSeconds, "s", " (not part of the figures above)");
    PrintSet("clean", total, 0.2, 0.5);
}

// Rough standard ballots, forged and recognised in chunks so that the scans
// of a long run never pile up on disk.
void BenchRoughSet(const fs::path& work, const std::string& templates, const std::string& config, int ballots56, int& serial) {
    const int tenth = std::max(1, ballots56 / 10);
    const std::vector<TKind> kinds = {{"std7", false, 7, 1, "", tenth, 0},
                                      {"std24", false, 24, 2, "", tenth, 0},
                                      {"std56", false, 56, 4, "", ballots56, 0}};
    TTally total;
    double forgeSeconds = 0;
    for (const TKind& k : kinds) {
        TTally tally;
        TSpeed speed;
        const TPrepared p = Prepare(k, templates, ++serial);
        for (int done = 0, chunk = 0; done < k.At300; ++chunk) {
            const int n = std::min(40, k.At300 - done);
            TForgeOptions o;
            o.OutputFolder = (work / "rough-scans").string();
            o.Seed = 777000u + 1000u * static_cast<unsigned>(serial) + static_cast<unsigned>(chunk);
            o.Rough = true;
            o.Dpi = 0;
            TForgeRandom fillRng(o.Seed * 31 + 11);
            std::vector<TBallotFill> fills;
            for (int i = 0; i < n; ++i) fills.push_back(RandomFill(*p.Template, fillRng, 0.25, true));
            const auto forgeStart = Clock::now();
            const auto scans = ForgeScans(*p.Template, p.Blank, fills, o);
            forgeSeconds += std::chrono::duration<double>(Clock::now() - forgeStart).count();
            RecogniseScans(k, p, o.OutputFolder, scans, templates, config, tally, speed, nullptr);
            fs::remove_all(o.OutputFolder);
            done += n;
        }
        PrintKind("rough_" + k.Name, tally);
        total.Add(tally);
    }
    Print("rough_forging_time", forgeSeconds, "s", " (not part of the figures above)");
    PrintSet("rough", total, 1.0, 0.5);
    Print("rough_set_marks_hard", total.Hard, "marks");
    Print("rough_set_marks_undecided_hard", total.UndecidedHard, "marks");
    if (total.Marks < 100000) std::printf("# rough set: %ld marks, fewer than the 100000 of the goals\n", total.Marks);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = std::getenv("KORVEX_BENCH_QUICK") != nullptr && std::string(std::getenv("KORVEX_BENCH_QUICK")) != "0";
    std::string set = "all";
    int roughBallots = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") quick = true;
        else if (a == "--set" && i + 1 < argc) set = argv[++i];
        else if (a == "--rough-ballots" && i + 1 < argc) roughBallots = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_recognition [--quick] [--set clean|rough|all] [--rough-ballots N]\n");
            return 2;
        }
    }
    if (roughBallots < 0) roughBallots = quick ? 20 : 1650;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureGuiApplication();

    const fs::path work = fs::temp_directory_path() / ("korvex-bench-recognition-" + NewGuidText());
    fs::create_directories(work);
    const std::string templates = (work / "Templates").string();
    // OCR cannot start: circled write-ins are attempted and fail at once, without a process.
    const std::string config = (work / "Korvex.ini").string();
    std::ofstream(config) << "[OCR]\nCommand=" << (work / "no-ocr").string() << "\n";

    std::printf("# recognition of forged ballots%s; goals: clean: 0 wrong decided marks in >= 20000 marks, "
                "undecided < 1%% of clean marks (< 0.2 %% of all), standard ballots >= 10/s at 300 dpi and >= 3/s at 600 dpi "
                "on one core; rough: 0 wrong decided in >= 100000 marks, undecided <= 1 %%, failed <= 0.5 %%, "
                "write-ins exact >= 92 %%\n",
                quick ? " (quick run: too few marks for the goals)" : "");
    int serial = 0;
    if (set == "clean" || set == "all") {
        BenchCleanSet(work, templates, config, quick, serial);
        BenchWriteInNames(work, quick ? 5 : 20, false);
    }
    if (set == "rough" || set == "all") {
        BenchRoughSet(work, templates, config, roughBallots, serial);
        BenchWriteInNames(work, quick ? 5 : 50, true);
    }
    fs::remove_all(work);
    return 0;
}
