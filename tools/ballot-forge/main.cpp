// ballot-forge: filled ballot scans with ground truth, for tests, benchmarks and the demo.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExternalBallot.h"
#include "ForgeRun.h"
#include "model/Errors.h"
#include "model/TextUtil.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotFonts.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;
using namespace korvex::forge;

namespace {

// The usage text is written to stderr when the command is missing or unknown.
const char* kUsage =
    "usage:\n"
    "  ballot-forge template --out DIR --candidates N [--slots K] [--max-select M] [--title T] [--id ID]\n"
    "      writes ID.ini and ID_preview.bmp (a standard template)\n"
    "  ballot-forge standard --template FILE.ini --out DIR (--marks FILE | --random N) [scan options]\n"
    "  ballot-forge external --out DIR --candidates N [--mode 1|2.x|3.x] [--slots K] (--marks FILE | --random N)\n"
    "      writes the reference image, the external template and filled scans\n"
    "scan options: --seed S --dpi 150|300|600 --rotate 0|90|180|270|random --skew MAXDEG --shift MAXMM\n"
    "              --noise SIGMA --blur 0..0.3 --format bmp|png|jpg --quality Q --hard SHARE\n"
    "              --rough 1: the faults of rough scans and careless voters, drawn per ballot\n"
    "                         (dpi 150..600 unless --dpi is given; --pencil SHARE, default 0.3)\n"
    "marks file: one ballot per line, e.g. \"OX-O@ | 张三:O | :-\"\n"
    "  O circle, X cross, - blank, . specks, @ scribbled circle, + cross over the border, o/x faint\n";

using TArgs = std::map<std::string, std::string>;

// The arguments after the command must come in --key value pairs. Each key is stored without its
// dashes, and a repeated key keeps its last value. A value is taken as it is even if it starts
// with --. A trailing key with no value, or a word without --, throws.
TArgs ParseArgs(int argc, char** argv, int first) {
    TArgs args;
    for (int i = first; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) throw EKorvexError("无效的参数：" + key);
        args[key.substr(2)] = argv[++i];
    }
    return args;
}

// Throws EKorvexError naming the missing option.
std::string Need(const TArgs& args, const std::string& key) {
    auto it = args.find(key);
    if (it == args.end()) throw EKorvexError("缺少参数 --" + key);
    return it->second;
}

std::string Get(const TArgs& args, const std::string& key, const std::string& fallback) {
    auto it = args.find(key);
    return it == args.end() ? fallback : it->second;
}

// The value must be a whole decimal 32-bit integer or this throws. An absent key returns the
// fallback.
int GetInt(const TArgs& args, const std::string& key, int fallback) {
    auto it = args.find(key);
    if (it == args.end()) return fallback;
    auto v = ParseDecimalInt32(it->second);
    if (!v) throw EKorvexError("参数 --" + key + " 不是整数：" + it->second);
    return *v;
}

double GetReal(const TArgs& args, const std::string& key, double fallback) {
    auto it = args.find(key);
    if (it == args.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // strtod must consume the whole string, so an empty value or trailing text such as "1.5x"
    // throws.
    if (end == it->second.c_str() || *end != '\0') throw EKorvexError("参数 --" + key + " 不是数：" + it->second);
    return v;
}

TForgeOptions ScanOptions(const TArgs& args) {
    TForgeOptions o;
    o.OutputFolder = Need(args, "out");
    // The seed is read as an unsigned 64-bit decimal and is 1 when absent.
    o.Seed = std::strtoull(Get(args, "seed", "1").c_str(), nullptr, 10);
    o.Dpi = GetInt(args, "dpi", 300);
    const std::string rotate = Get(args, "rotate", "random");
    // "random" becomes -1, outside the fixed turns 0..3.
    if (rotate == "random") o.QuarterTurns = -1;
    else {
        const int degrees = GetInt(args, "rotate", 0);
        if (degrees % 90 != 0) throw EKorvexError("--rotate 只允许 0、90、180、270 或 random");
        // Degrees become quarter turns modulo 4, negative values included: −90 gives 3 and 450
        // gives 1. The text is parsed again as an integer, so "90.0" throws.
        o.QuarterTurns = ((degrees / 90) % 4 + 4) % 4;
    }
    o.MaxSkewDegrees = GetReal(args, "skew", 1.5);
    o.MaxShiftMm = GetReal(args, "shift", 3.0);
    o.NoiseSigma = GetReal(args, "noise", 6.0);
    o.Blur = GetReal(args, "blur", 0.12);
    o.Format = Get(args, "format", "png");
    o.Quality = GetInt(args, "quality", 90);
    o.Rough = GetInt(args, "rough", 0) != 0;
    // With --rough and no --dpi, Dpi is 0, which RandomizeRoughScan replaces with a drawn
    // resolution. An explicit --dpi is kept.
    if (o.Rough && !args.count("dpi")) o.Dpi = 0;
    o.PencilShare = GetReal(args, "pencil", 0.3);
    return o;
}

std::vector<TBallotFill> Fills(const TArgs& args, const TBallotTemplate& t, std::uint64_t seed) {
    // --marks takes priority over --random.
    if (args.count("marks")) return ReadFillFile(args.at("marks"), t);
    const int count = GetInt(args, "random", 0);
    if (count <= 0) throw EKorvexError("需要 --marks FILE 或 --random N（N > 0）");
    const bool rough = GetInt(args, "rough", 0) != 0;
    // The share of hard cases defaults to 0.25 for rough runs and 0.1 otherwise.
    const double hard = GetReal(args, "hard", rough ? 0.25 : 0.1);
    std::vector<TBallotFill> fills;
    // The fills use their own stream derived from the run seed. The same seed, template, count and
    // flags therefore give the same fills.
    TForgeRandom rng(StreamSeed(seed, 0xF111));
    for (int i = 0; i < count; ++i) fills.push_back(RandomFill(t, rng, hard, rough));
    return fills;
}

int CommandTemplate(const TArgs& args) {
    const std::string out = Need(args, "out");
    // The defaults are 12 candidates, at most 5 selected and 2 write-in slots.
    const auto candidates = ForgeCandidateNames(GetInt(args, "candidates", 12));
    const std::string id = Get(args, "id", NewStandardTemplateID());
    auto t = GenerateStandardTemplateWithID(candidates, Get(args, "title", "业主委员会选举选票"),
                                            GetInt(args, "max-select", 5), GetInt(args, "slots", 2), id);
    // The .ini is named after the template ID inside --out, and its path is the only line printed
    // to stdout.
    const std::string ini = (std::filesystem::path(out) / (t->TemplateID + ".ini")).string();
    SaveTemplate(*t, ini);
    SaveBallotPreview(*t, out);
    std::printf("%s\n", ini.c_str());
    return 0;
}

int CommandStandard(const TArgs& args) {
    const auto t = LoadTemplate(Need(args, "template"));
    // A template of any other kind, such as an external one, is refused.
    if (t->TemplateKind != tkStandard) throw EKorvexError("不是标准模板：" + args.at("template"));
    const TForgeOptions o = ScanOptions(args);
    // Standard ballots are scanned from the bitmap rendered from the template itself.
    const auto scans = ForgeScans(*t, RenderBallotBitmap(*t), Fills(args, *t, o.Seed), o);
    std::printf("%zu scans and truth.json in %s\n", scans.size(), o.OutputFolder.c_str());
    return 0;
}

int CommandExternal(const TArgs& args) {
    TForgeOptions o = ScanOptions(args);
    // External ballots default to 1° of skew unless --skew is given, and to a keystone of 0.01.
    if (!args.count("skew")) o.MaxSkewDegrees = 1.0;
    o.Perspective = GetReal(args, "perspective", 0.01);
    const TExternalBallot ballot = MakeExternalBallot(ForgeCandidateNames(GetInt(args, "candidates", 8)),
                                                      Get(args, "mode", "1"), GetInt(args, "slots", 1),
                                                      Get(args, "title", "村民委员会选举选票"),
                                                      Get(args, "id", "EXT-" + NewStandardTemplateID()));
    // The template and its reference image are saved before any scan is forged, and the ini path
    // is printed first.
    const std::string ini = SaveExternalBallot(ballot, o.OutputFolder);
    const auto scans = ForgeScans(ballot.Template, ballot.Reference, Fills(args, ballot.Template, o.Seed), o);
    std::printf("%s\n%zu scans and truth.json in %s\n", ini.c_str(), scans.size(), o.OutputFolder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no command, the program prints usage and exits with 2.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        // The GUI application is set up inside the try block, so a failure there is reported like
        // any other error.
        EnsureGuiApplication();
        const std::string command = argv[1];
        const TArgs args = ParseArgs(argc, argv, 2);
        if (command == "template") return CommandTemplate(args);
        if (command == "standard") return CommandStandard(args);
        if (command == "external") return CommandExternal(args);
        // An unknown command also exits with 2. Any exception prints "ballot-forge: " and its
        // message, then exits with 1.
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ballot-forge: %s\n", e.what());
        return 1;
    }
}
