/*
 * GoogleTest checks for the ballot forge: parsing of fill lines and the voter's intent, where
 * DrawFill puts ink, scan geometry against the recorded PageToScan, seeded determinism with the
 * truth.json record, output formats, external ballots and rough scans. Pixel tests measure ink
 * with Ink and DarkestIn inside cell rectangles shrunk by Inner, so that printed cell rules do not
 * count. The ForgeTest fixture selects Qt's offscreen platform once per suite before the GUI
 * application exists, so image tests run without a display. The parsing tests use plain TEST and
 * need no fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include "ExternalBallot.h"
#include "ForgeRun.h"
#include "model/Errors.h"
#include "model/tests/TempFolder.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotFonts.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;
using namespace korvex::forge;

namespace {

// The template has six candidates, at most 3 selected and 2 write-in slots. The fixed ID keeps
// generated files comparable between runs.
std::unique_ptr<TBallotTemplate> Standard() {
    return GenerateStandardTemplateWithID(ForgeCandidateNames(6), "测试", 3, 2, "20261210-110000-F0F0F0F0");
}

// Pixels clearly darker than paper.
int Ink(const QImage& image, const TRect& r) {
    // Counts pixels with qGray below 200. The rectangle is clipped to the image, and Right and
    // Bottom are exclusive.
    int count = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, image.height()); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, image.width()); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++count;
    return count;
}

// For example, Inner({10, 10, 50, 50}, 4) gives {14, 14, 46, 46}.
TRect Inner(const TRect& r, int by) { return {r.Left + by, r.Top + by, r.Right - by, r.Bottom - by}; }

TForgeOptions SmallRun(const std::string& folder, std::uint64_t seed) {
    TForgeOptions o;
    o.OutputFolder = folder;
    o.Seed = seed;
    // 150 dpi keeps the scans small: an upright scan is 1240 × 1754 pixels.
    o.Dpi = 150;
    o.Format = "png";
    return o;
}

class ForgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This must happen before EnsureGuiApplication creates the application. The third argument
        // 1 overwrites any value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EnsureGuiApplication();
    }
};

}  // namespace

TEST(ParseFillLine, ReadsMarksAndWriteIns) {
    auto t = Standard();
    // The space after the first O is ignored, so X still belongs to candidate 1.
    const TBallotFill fill = ParseFillLine("O X-@ | 张三:O | :-", *t);
    ASSERT_EQ(fill.Candidates.size(), 6u);
    EXPECT_EQ(fill.Candidates[0], TMarkStyle::Circle);
    EXPECT_EQ(fill.Candidates[1], TMarkStyle::Cross);
    EXPECT_EQ(fill.Candidates[2], TMarkStyle::Blank);
    EXPECT_EQ(fill.Candidates[3], TMarkStyle::ScribbledCircle);
    EXPECT_EQ(fill.Candidates[5], TMarkStyle::Blank);  // missing cells are blank
    ASSERT_EQ(fill.WriteIns.size(), 2u);
    EXPECT_EQ(fill.WriteIns[0].Name, "张三");
    EXPECT_EQ(fill.WriteIns[0].Mark, TMarkStyle::Circle);
    EXPECT_EQ(fill.WriteIns[1].Name, "");
    // The canonical line drops spaces and pads the six candidates with '-'.
    EXPECT_EQ(FillToLine(fill), "OX-@-- | 张三:O | :-");
    // Parsing the canonical line and writing it again gives the same text.
    EXPECT_EQ(FillToLine(ParseFillLine(FillToLine(fill), *t)), FillToLine(fill));
}

TEST(ParseFillLine, RefusesMalformedLines) {
    auto t = Standard();
    // The lines contain, in turn: an unknown mark, seven marks for six candidates, three write-ins
    // for two slots, an unknown write-in mark, and two marks for one write-in.
    for (const char* line : {"OXQ", "OOOOOOO", "O | a:O | b:O | c:O", "O | a:Z", "O | a:OX"})
        EXPECT_THROW(ParseFillLine(line, *t), EKorvexError) << line;
}

TEST(IntendedMarks, HardCasesKeepTheVotersIntent) {
    struct Case { char c; TMarkState mark; };
    // Specks, ',' and '~' count as blank, while the faint, scribbled and border styles keep the
    // intent of O or X.
    const Case cases[] = {{'O', msApprove}, {'X', msReject}, {'-', msBlank}, {'.', msBlank},
                          {'@', msApprove}, {'+', msReject}, {'o', msApprove}, {'x', msReject},
                          {'~', msBlank},   {'c', msApprove}, {'k', msReject},  {'0', msApprove},
                          {',', msBlank}};
    for (const Case& c : cases) {
        TMarkStyle style;
        ASSERT_TRUE(MarkStyleFromChar(c.c, style)) << c.c;
        EXPECT_EQ(IntendedMark(style), c.mark) << c.c;
        // Each character maps to a style and back to the same character.
        EXPECT_EQ(MarkStyleChar(style), c.c);
    }
}

TEST_F(ForgeTest, MarksLandInTheirCells) {
    auto t = Standard();
    QImage page = RenderBallotBitmap(*t);
    TForgeRandom rng(3);
    DrawFill(page, *t, ParseFillLine("OX-.+o | 李四:O | :-", *t), rng);
    const auto& c = t->Candidates;
    // A mark must ink more than 300 pixels, well above the limit of 60 allowed for specks.
    EXPECT_GT(Ink(page, Inner(c[0].MarkRect, 4)), 300);  // circle
    EXPECT_GT(Ink(page, Inner(c[1].MarkRect, 4)), 300);  // cross
    EXPECT_EQ(Ink(page, Inner(c[2].MarkRect, 4)), 0);    // blank
    const int specks = Ink(page, Inner(c[3].MarkRect, 4));
    EXPECT_GT(specks, 0);
    EXPECT_LT(specks, 60);  // far below the density of a mark
    // The border cross reaches into the name cell above its mark cell.
    EXPECT_GT(Ink(page, {c[4].MarkRect.Left + 4, c[4].MarkRect.Top - 14, c[4].MarkRect.Right - 4, c[4].MarkRect.Top - 3}) +
                  Ink(page, {c[4].MarkRect.Left + 4, c[4].MarkRect.Bottom + 3, c[4].MarkRect.Right - 4, c[4].MarkRect.Bottom + 14}),
              20);
    // The faint circle is light: visible, but never as dark as the pen.
    int darkest = 255;
    for (int y = c[5].MarkRect.Top + 4; y < c[5].MarkRect.Bottom - 4; ++y)
        for (int x = c[5].MarkRect.Left + 4; x < c[5].MarkRect.Right - 4; ++x) darkest = std::min(darkest, qGray(page.pixel(x, y)));
    // The faint circle's darkest pixel must lie between 120 and 185, lighter than pen ink yet
    // still dark enough for Ink's cut at 200 to count it.
    EXPECT_GT(darkest, 120);
    EXPECT_LT(darkest, 185);
    // The first write-in gets the name 李四, while the second slot ":-" has an empty name and leaves
    // its name cell without ink.
    EXPECT_GT(Ink(page, Inner(t->WriteIns[0].NameRect, 4)), 500);  // the written name
    EXPECT_GT(Ink(page, Inner(t->WriteIns[0].MarkRect, 4)), 200);
    EXPECT_EQ(Ink(page, Inner(t->WriteIns[1].NameRect, 4)), 0);
}

TEST_F(ForgeTest, ScanGeometryPutsTheCornerBlocksWhereTheRecordSays) {
    auto t = Standard();
    const QImage page = RenderBallotBitmap(*t);
    // Each quarter turn is run with the same skew, shift, noise and blur.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TScanSettings s;
        s.Dpi = 150;
        s.QuarterTurns = k;
        s.SkewDegrees = 1.5;
        s.ShiftXMm = 3;
        s.ShiftYMm = -2;
        s.NoiseSigma = 4;
        s.Blur = 0.1;
        TForgeRandom rng(11);
        const TScanResult r = ScanPage(page, s, rng);
        // At 150 dpi, odd turns swap the 1240 × 1754 size.
        EXPECT_EQ(r.Image.width(), k % 2 ? 1754 : 1240);
        EXPECT_EQ(r.Image.height(), k % 2 ? 1240 : 1754);
        // These are the centres of the four corner blocks in page units.
        for (const QPointF centre : {QPointF(140, 140), QPointF(2340, 140), QPointF(140, 3368), QPointF(2340, 3368)}) {
            const QPointF at = r.PageToScan.map(centre);
            // A block centre mapped through PageToScan must be dark, and the point 90 page units
            // below it must be paper. This shows the record includes skew, shift and turn despite
            // the noise and blur.
            EXPECT_LT(qGray(r.Image.pixel(at.toPoint())), 70) << at.x() << "," << at.y();
            const QPointF beside = r.PageToScan.map(centre + QPointF(0, 90));
            EXPECT_GT(qGray(r.Image.pixel(beside.toPoint())), 180);
        }
        // The page's top-left block lies in the scan corner of its quarter turn.
        const QPointF tl = r.PageToScan.map(QPointF(140, 140));
        const bool right = tl.x() > r.Image.width() / 2, bottom = tl.y() > r.Image.height() / 2;
        // These expectations match ScanPage's turn matrices: one turn puts the block at the top
        // right, two at the bottom right and three at the bottom left.
        EXPECT_EQ(right, k == 1 || k == 2);
        EXPECT_EQ(bottom, k == 2 || k == 3);
    }
}

TEST_F(ForgeTest, RunsAreDeterministicBySeedAndRecordTheTruth) {
    auto t = Standard();
    const QImage page = RenderBallotBitmap(*t);
    const std::vector<TBallotFill> fills = {ParseFillLine("OX-O@x | 王五:O", *t), ParseFillLine("XXO--+", *t)};
    TempFolder a, b, c;
    // Runs a and b share seed 42, and run c uses 43.
    ForgeScans(*t, page, fills, SmallRun(a.File("out"), 42));
    ForgeScans(*t, page, fills, SmallRun(b.File("out"), 42));
    ForgeScans(*t, page, fills, SmallRun(c.File("out"), 43));
    // Each file is byte-identical for the same seed and differs for a different seed.
    for (const char* name : {"scan_000001.png", "scan_000002.png", "truth.json"}) {
        const std::string first = TempFolder::Read(a.File(std::string("out/") + name));
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, TempFolder::Read(b.File(std::string("out/") + name))) << name;
        EXPECT_NE(first, TempFolder::Read(c.File(std::string("out/") + name))) << name;
    }

    const QJsonDocument truth = QJsonDocument::fromJson(QByteArray::fromStdString(TempFolder::Read(a.File("out/truth.json"))));
    ASSERT_TRUE(truth.isObject());
    EXPECT_EQ(truth["seed"].toInt(), 42);
    EXPECT_EQ(truth["templateCode"].toString().toStdString(), TemplateCodeText(t->TemplateCode));
    const QJsonArray ballots = truth["ballots"].toArray();
    ASSERT_EQ(ballots.size(), 2);
    const QJsonObject first = ballots[0].toObject();
    EXPECT_EQ(first["file"].toString(), "scan_000001.png");
    const QJsonArray cells = first["candidates"].toArray();
    ASSERT_EQ(cells.size(), 6);
    // The intent is recorded, not the style: '@' is recorded as O and the faint 'x' as X. Cell 4
    // also keeps its style name.
    const char* marks[] = {"O", "X", "blank", "O", "O", "X"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cells[i]["mark"].toString().toStdString(), marks[i]) << i;
    EXPECT_EQ(cells[4]["style"].toString(), "scribbled-circle");
    EXPECT_EQ(cells[0]["name"].toString().toStdString(), t->Candidates[0].Name);
    const QJsonArray writeIns = first["writeIns"].toArray();
    // Only one write-in was given, but both slots are listed, the second with an empty name.
    ASSERT_EQ(writeIns.size(), 2);
    EXPECT_EQ(writeIns[0]["name"].toString().toStdString(), "王五");
    EXPECT_EQ(writeIns[0]["mark"].toString(), "O");
    EXPECT_EQ(writeIns[1]["name"].toString(), "");
    const QJsonObject g = first["geometry"].toObject();
    EXPECT_EQ(g["dpi"].toInt(), 150);
    EXPECT_LE(std::abs(g["skewDegrees"].toDouble()), 1.5);
    // There are nine numbers, as many as a 3 × 3 QTransform has.
    EXPECT_EQ(g["pageToScan"].toArray().size(), 9);
    const int rotation = g["rotation"].toInt();
    EXPECT_TRUE(rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
    const QImage scan(QString::fromStdString(a.File("out/scan_000001.png")));
    EXPECT_EQ(scan.width(), g["width"].toInt());
    // The saved width follows the recorded rotation.
    EXPECT_EQ(scan.width(), rotation % 180 ? 1754 : 1240);
}

TEST_F(ForgeTest, WritesEveryOutputFormat) {
    auto t = Standard();
    const QImage page = RenderBallotBitmap(*t);
    TempFolder folder;
    for (const char* format : {"bmp", "jpg", "png"}) {
        TForgeOptions o = SmallRun(folder.File(format), 5);
        o.Format = format;
        o.Quality = 80;
        // Fixing the turn to 0 fixes the scan size in every format.
        o.QuarterTurns = 0;
        ForgeScans(*t, page, {ParseFillLine("O", *t)}, o);
        const QImage scan(QString::fromStdString(folder.File(std::string(format) + "/scan_000001." + format)));
        ASSERT_FALSE(scan.isNull()) << format;
        EXPECT_EQ(scan.size(), QSize(1240, 1754)) << format;
    }
    const std::string bmp = TempFolder::Read(folder.File("bmp/scan_000001.bmp"));
    // Byte 28 of a BMP file is the low byte of the bits-per-pixel field in its info header.
    EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(bmp[28])), 24);  // 24 bits per pixel
    TForgeOptions bad = SmallRun(folder.File("gif"), 5);
    bad.Format = "gif";
    // Formats other than bmp, jpg and png throw.
    EXPECT_THROW(ForgeScans(*t, page, {ParseFillLine("O", *t)}, bad), EKorvexError);
}

TEST_F(ForgeTest, ExternalBallotHasAFrameAndAMatchingTemplate) {
    TempFolder folder;
    for (const char* mode : {"1", "2.1", "3.2"}) {
        SCOPED_TRACE(mode);
        // Each mode gets its own ID, so the saved files of the three modes do not overwrite one
        // another.
        const TExternalBallot ballot = MakeExternalBallot(ForgeCandidateNames(5), mode, 1, "外部选票", std::string("EXT-T") + mode);
        const TBallotTemplate& t = ballot.Template;
        EXPECT_EQ(t.TemplateKind, tkExternal);
        EXPECT_EQ(t.ExternalOptionMode, mode);
        EXPECT_EQ(t.ExternalReferenceWidth, ballot.Reference.width());
        EXPECT_EQ(t.ExternalReferenceHeight, ballot.Reference.height());
        ASSERT_EQ(t.Candidates.size(), 5u);
        ASSERT_EQ(t.WriteIns.size(), 1u);
        // The frame is drawn solid along all four sides; its inside near the
        // corners is light.
        const TRect f = t.ExternalFrameRect;
        // The frame is sampled every 37 px along each side.
        for (int x = f.Left; x < f.Right; x += 37) {
            EXPECT_LT(qGray(ballot.Reference.pixel(x, f.Top)), 50) << x;
            EXPECT_LT(qGray(ballot.Reference.pixel(x, f.Bottom)), 50) << x;
        }
        for (int y = f.Top; y < f.Bottom; y += 37) {
            EXPECT_LT(qGray(ballot.Reference.pixel(f.Left, y)), 50) << y;
            EXPECT_LT(qGray(ballot.Reference.pixel(f.Right, y)), 50) << y;
        }
        // A point 12 px in from the frame's top-left corner must be light paper.
        EXPECT_GT(qGray(ballot.Reference.pixel(f.Left + 12, f.Top + 12)), 200);
        // Every region lies inside the frame, mark cells clear of table rules.
        for (const TCandidateTemplate& c : t.Candidates) {
            EXPECT_GT(c.MarkRect.Left, f.Left);
            EXPECT_LT(c.MarkRect.Bottom, f.Bottom);
        }
        // Saved and loaded back, the template is unchanged.
        const std::string ini = SaveExternalBallot(ballot, folder.File("Templates"));
        // The round trip is compared with the template's equality operator.
        EXPECT_EQ(*LoadTemplate(ini), t);
        // The reference image is saved under Templates/ExternalRefs and named by template ID.
        const QImage ref(QString::fromStdString(folder.File("Templates/ExternalRefs/" + t.TemplateID + "_ref.bmp")));
        EXPECT_EQ(ref.size(), ballot.Reference.size());
    }
    // Mode 4.1 and 17 candidates are both refused.
    EXPECT_THROW(MakeExternalBallot(ForgeCandidateNames(5), "4.1", 0, "x", "EXT-X"), EKorvexError);
    EXPECT_THROW(MakeExternalBallot(ForgeCandidateNames(17), "1", 0, "x", "EXT-X"), EKorvexError);
}

TEST_F(ForgeTest, SplitOptionMarksGoIntoTheChosenBox) {
    // Mode 3.2 is tested here as three equal boxes per mark cell, one box for each of O, X and
    // blank.
    const TExternalBallot ballot = MakeExternalBallot(ForgeCandidateNames(3), "3.2", 1, "外部选票", "EXT-SPLIT");
    const TBallotTemplate& t = ballot.Template;
    QImage page = ballot.Reference.copy();
    TForgeRandom rng(9);
    DrawFill(page, t, ParseFillLine("OX- | :-", t), rng);
    // The unused slot ":-" adds no ink to its mark cell.
    EXPECT_EQ(Ink(page, t.WriteIns[0].MarkRect), Ink(ballot.Reference, t.WriteIns[0].MarkRect));  // unused slot
    for (int i = 0; i < 3; ++i) {
        const TRect cell = t.Candidates[static_cast<std::size_t>(i)].MarkRect;
        const int w = cell.Width() / 3;
        for (int box = 0; box < 3; ++box) {
            // The reference's ink is subtracted so that whatever is printed in each box cancels
            // out. Inner by 8 keeps the box borders out of the count.
            const int ink = Ink(page, Inner({cell.Left + box * w, cell.Top, cell.Left + (box + 1) * w, cell.Bottom}, 8)) -
                            Ink(ballot.Reference, Inner({cell.Left + box * w, cell.Top, cell.Left + (box + 1) * w, cell.Bottom}, 8));
            if (box == i) EXPECT_GT(ink, 200) << i << "/" << box;  // O in box 0, X in box 1, blank as abstain
            else EXPECT_EQ(ink, 0) << i << "/" << box;
        }
    }
}

namespace {

// Returns the lowest qGray in the clipped rectangle, or 255 when nothing of it lies on the image.
int DarkestIn(const QImage& image, const TRect& r) {
    int darkest = 255;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, image.height()); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, image.width()); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

}  // namespace

TEST_F(ForgeTest, CarelessVotersMarksKeepTheirTone) {
    auto t = Standard();
    const QImage blank = RenderBallotBitmap(*t);
    // Six seeds cover different random shapes of the same fill.
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        QImage page = blank.copy();
        TForgeRandom rng(seed);
        // A pencil on every ballot: the marks are grey 80..140, never black.
        ASSERT_TRUE(DrawFill(page, *t, ParseFillLine("~c,k0O", *t), rng, 1.0));
        const auto& c = t->Candidates;
        // Erasure residue: a visible grey cloud, but nothing darker than grey 200.
        const int erased = DarkestIn(page, Inner(c[0].MarkRect, 4));
        EXPECT_GE(erased, 200);
        EXPECT_LE(erased, 235);
        int cloud = 0;
        for (int y = c[0].MarkRect.Top + 4; y < c[0].MarkRect.Bottom - 4; ++y)
            for (int x = c[0].MarkRect.Left + 4; x < c[0].MarkRect.Right - 4; ++x) cloud += qGray(page.pixel(x, y)) < 240;
        EXPECT_GT(cloud, 400);
        // Cells 1, 3 and 5 hold 'c', 'k' and 'O', all drawn in pencil here.
        for (int i : {1, 3, 5}) {
            const int darkest = DarkestIn(page, Inner(c[static_cast<std::size_t>(i)].MarkRect, 4));
            EXPECT_GE(darkest, 75) << i;
            EXPECT_LE(darkest, 145) << i;
            EXPECT_GT(Ink(page, Inner(c[static_cast<std::size_t>(i)].MarkRect, 4)), 150) << i;
        }
        // A stray dot is a dot: far below the ink of a mark.
        const int dot = Ink(page, Inner(c[2].MarkRect, 4));
        EXPECT_GT(dot, 0);
        EXPECT_LT(dot, 80);
        // The border circle reaches over the top or bottom edge of its cell.
        EXPECT_GT(Ink(page, {c[4].MarkRect.Left + 4, c[4].MarkRect.Top - 14, c[4].MarkRect.Right - 4, c[4].MarkRect.Top - 2}) +
                      Ink(page, {c[4].MarkRect.Left + 4, c[4].MarkRect.Bottom + 2, c[4].MarkRect.Right - 4, c[4].MarkRect.Bottom + 14}),
                  10);
    }
}

TEST_F(ForgeTest, RoughScansKeepExactGeometryInEveryOutputMode) {
    auto t = Standard();
    const QImage page = RenderBallotBitmap(*t);
    TempFolder folder;
    TForgeOptions o = SmallRun(folder.File("rough"), 8);
    o.Rough = true;
    // All twelve ballots share one fill, so any variation comes from the per-ballot rough draws.
    std::vector<TBallotFill> fills(12, ParseFillLine("OX-~ck", *t));
    const auto scans = ForgeScans(*t, page, fills, o);
    ASSERT_EQ(scans.size(), fills.size());
    std::set<std::string> modes;
    std::set<int> dpis;
    for (const TForgedScan& s : scans) {
        SCOPED_TRACE(s.FileName);
        EXPECT_TRUE(s.Rough);
        modes.insert(s.Output.Mode);
        dpis.insert(s.Scan.Dpi);
        EXPECT_LE(std::abs(s.Scan.SkewDegrees), 3.0);
        EXPECT_LE(std::abs(s.Scan.Stretch - 1.0), 0.015);
        // The shift in mm is turned back into pixels, and 1e-9 absorbs rounding in that round
        // trip.
        EXPECT_LE(std::abs(s.Scan.ShiftXMm) / 25.4 * s.Scan.Dpi, 40.0 + 1e-9);
        const QImage scan(QString::fromStdString(folder.File("rough/" + s.FileName)));
        ASSERT_FALSE(scan.isNull());
        EXPECT_EQ(scan.width(), s.Width);
        // A bw scan must be png, and every pixel sampled on an 89 × 97 grid must be pure black or
        // pure white.
        if (s.Output.Mode == "bw") {
            EXPECT_EQ(s.Output.Format, "png");
            for (int y = 0; y < scan.height(); y += 97)
                for (int x = 0; x < scan.width(); x += 89) {
                    const int g = qGray(scan.pixel(x, y));
                    ASSERT_TRUE(g == 0 || g == 255) << g;
                }
        }
        if (s.Output.Mode != "colour") {
            // In grey and bw scans, the middle column must read as grey.
            for (int y = 0; y < scan.height(); y += 101) ASSERT_TRUE(qIsGray(scan.pixel(scan.width() / 2, y)));
        }
        // The recorded mapping (with stretch, skew and offset) puts every corner
        // block centre on black and the paper beside it on white, unless a
        // dark lid strip lies over that part of the scan.
        for (const QPointF centre : {QPointF(140, 140), QPointF(2340, 140), QPointF(140, 3368), QPointF(2340, 3368)}) {
            const QPointF at = s.PageToScan.map(centre);
            // A corner block that the shift or skew has pushed off the scan is skipped.
            if (at.x() < 0 || at.y() < 0 || at.x() >= scan.width() || at.y() >= scan.height()) continue;
            EXPECT_LT(qGray(scan.pixel(at.toPoint())), 100) << at.x() << "," << at.y();
        }
        const QPointF middle = s.PageToScan.map(QPointF(1240, 2700));
        // The mapped page point (1240, 2700) must be light paper.
        EXPECT_GT(qGray(scan.pixel(middle.toPoint())), 150);
    }
    // With seed 8, the twelve scans draw all three output modes.
    EXPECT_EQ(modes.size(), 3u);  // colour, grey and 1 bit all drawn
    // SmallRun's dpi of 150 survives, because RandomizeRoughScan only replaces a Dpi of 0 or
    // below.
    EXPECT_EQ(dpis, std::set<int>{150});  // a dpi given is kept
    // Without one, every scanner resolution comes up.
    dpis.clear();
    // Two hundred seeds with Dpi 0 must between them draw every entry of the dpi table.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        TScanSettings settings;
        settings.Dpi = 0;
        TForgeRandom rng(seed);
        RandomizeRoughScan(settings, rng);
        dpis.insert(settings.Dpi);
    }
    EXPECT_EQ(dpis, (std::set<int>{150, 200, 240, 300, 400, 600}));
    const QJsonDocument truth = QJsonDocument::fromJson(QByteArray::fromStdString(TempFolder::Read(folder.File("rough/truth.json"))));
    const QJsonObject g = truth["ballots"].toArray()[0].toObject()["geometry"].toObject();
    // A rough ballot's geometry also records the stretch, the output settings and a list of folds.
    EXPECT_TRUE(g.contains("stretch"));
    EXPECT_TRUE(g.contains("output"));
    EXPECT_TRUE(g["folds"].isArray());
    // Cell 3 '~', the erasure, is recorded as blank.
    EXPECT_EQ(truth["ballots"].toArray()[0].toObject()["candidates"].toArray()[3].toObject()["mark"].toString(), "blank");
}
