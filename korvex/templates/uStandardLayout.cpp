/*
 * Builds standard ballot templates from the candidate list. ChooseStandardGrid picks a grid of
 * columns and groups (rows) large enough for the candidate count. GenerateStandardTemplateWithID
 * then places each candidate's name and mark cells on that grid and lays the write-in slots out in
 * a row below it, in fixed page coordinates. GenerateStandardTemplate repeats the input checks and
 * then makes a new identifier.
 */
#include "templates/uStandardLayout.h"

#include <ctime>

#include "model/Errors.h"
#include "model/NameText.h"
#include "model/TextUtil.h"

namespace korvex {

namespace {

constexpr int kGridLeft = 210;
constexpr int kGridRight = 2270;
constexpr int kLabelWidth = 210;
constexpr int kCandidateLeft = kGridLeft + kLabelWidth;      // 420
// With seven columns, colW below is 1850 / 7 = 264, so the first name cell spans x 420 to 684.
constexpr int kCandidateWidth = kGridRight - kCandidateLeft; // 1850
constexpr int kCandidateStartY = 650;
constexpr int kWriteInGap = 120;
constexpr int kWriteInLabelWidth = 260;
constexpr int kWriteInLeft = kGridLeft + kWriteInLabelWidth;  // 470
constexpr int kWriteInWidth = 450;
constexpr int kWriteInNameHeight = 112;
constexpr int kWriteInMarkHeight = 126;

struct TGridRow {
    int UpTo;
    TStandardGrid Grid;
};

// Within each row the two numbers multiply to UpTo, so the chosen grid is always exactly full at
// its upper bound; for example 24 candidates give 4 × 6.
constexpr TGridRow kGridTable[] = {
    {10, {5, 2}}, {15, {5, 3}}, {18, {6, 3}}, {21, {7, 3}}, {24, {4, 6}}, {25, {5, 5}},
    {30, {6, 5}}, {35, {7, 5}}, {36, {6, 6}}, {42, {7, 6}}, {49, {7, 7}}, {56, {7, 8}},
};

}  // namespace

TStandardGrid ChooseStandardGrid(int candidateCount) {
    if (candidateCount <= 0) throw EKorvexError("数据库中没有候选人。");
    if (candidateCount > kMaxStandardCandidates)
        throw EKorvexError("当前版式最多支持56名正式候选人，请先调整版式参数。");
    // Seven or fewer candidates get a single row with one column each.
    if (candidateCount <= 7) return {candidateCount, 1};
    for (const TGridRow& row : kGridTable)
        if (candidateCount <= row.UpTo) return row.Grid;
    return {7, 8};  // not reached: the table ends at the limit
}

std::string NewStandardTemplateID() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // Local time as "YYYYMMDD-HHMMSS", followed by the first eight characters of NewGuidText. The
    // second part tells apart two templates made within the same second.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string(stamp) + "-" + NewGuidText().substr(0, 8);
}

std::unique_ptr<TBallotTemplate> GenerateStandardTemplateWithID(const std::vector<TCandidateInfo>& candidates,
                                                                std::string_view title, int maxSelect,
                                                                int writeInCount, std::string templateID) {
    const TStandardGrid grid = ChooseStandardGrid(static_cast<int>(candidates.size()));
    int nameH = 112, markH = 132;
    // Eight or more groups use shorter cells (100 + 116 = 216 per group instead of 244), so more
    // rows fit above the write-in area.
    if (grid.Groups >= 8) nameH = 100, markH = 116;
    if (maxSelect <= 0) throw EKorvexError("有效票标准（最多可选人数）必须大于0。");
    // A negative write-in count means no slots; only too many is refused.
    if (writeInCount < 0) writeInCount = 0;
    if (writeInCount > kMaxWriteInSlots) throw EKorvexError("另选人数量只允许 0 到 4。");

    auto t = std::make_unique<TBallotTemplate>();
    t->TemplateID = std::move(templateID);
    t->TemplateCode = TemplateCodeOf(t->TemplateID);
    t->Title = TrimName(title);
    // A blank title gets the same "选票" that the reader uses as its default.
    if (t->Title.empty()) t->Title = "选票";
    t->MaxSelect = maxSelect;
    t->WriteInSlots = writeInCount;
    t->GridLeft = kGridLeft;
    t->GridRight = kGridRight;
    t->LabelWidth = kLabelWidth;
    t->CandidateCols = grid.Columns;
    t->CandidateStartY = kCandidateStartY;
    t->CandidateNameHeight = nameH;
    t->CandidateMarkHeight = markH;
    t->CandidateGroupCount = grid.Groups;

    // Integer division: the remainder is left unused at the right. With seven columns the last
    // cell ends at 420 + 7 × 264 = 2268.
    const int colW = kCandidateWidth / grid.Columns;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const int g = static_cast<int>(i) / grid.Columns;
        const int c = static_cast<int>(i) % grid.Columns;
        // Trace with seven columns: candidate 0 has name 420,650,684,762 and mark 420,762,684,894.
        // Candidate 8 is in group 1, column 1, so its top is 650 + 244 = 894 and its left is 684.
        const int top = kCandidateStartY + g * (nameH + markH);
        const int left = kCandidateLeft + c * colW, right = kCandidateLeft + (c + 1) * colW;
        TCandidateTemplate cell;
        cell.ID = candidates[i].ID;
        cell.Name = candidates[i].Name;
        cell.NameRect = {left, top, right, top + nameH};
        cell.MarkRect = {left, top + nameH, right, top + nameH + markH};
        t->Candidates.push_back(std::move(cell));
    }

    // One group of 244 gives 650 + 244 + 120 = 1014. Eight groups of 216 give 650 + 1728 + 120 =
    // 2498.
    t->WriteInStartY = kCandidateStartY + grid.Groups * (nameH + markH) + kWriteInGap;
    t->WriteInLabelWidth = kWriteInLabelWidth;
    t->WriteInNameHeight = kWriteInNameHeight;
    t->WriteInMarkHeight = kWriteInMarkHeight;
    const int y = t->WriteInStartY;
    for (int j = 0; j < writeInCount; ++j) {
        // Slots are 450 wide from x 470, so a fourth slot (j = 3) ends at 470 + 4 × 450 = 2270,
        // the grid's right edge.
        const int left = kWriteInLeft + kWriteInWidth * j, right = kWriteInLeft + kWriteInWidth * (j + 1);
        t->WriteIns.push_back({j + 1, {left, y, right, y + kWriteInNameHeight},
                               {left, y + kWriteInNameHeight, right, y + kWriteInNameHeight + kWriteInMarkHeight}});
    }
    return t;
}

std::unique_ptr<TBallotTemplate> GenerateStandardTemplate(const std::vector<TCandidateInfo>& candidates,
                                                          std::string_view title, int maxSelect, int writeInCount) {
    // The grid check comes first so that an empty list is reported before
    // anything else; the identifier is only made for a valid request.
    ChooseStandardGrid(static_cast<int>(candidates.size()));
    // The checks are repeated so that a refused request never calls NewStandardTemplateID. A
    // negative writeInCount passes here and becomes 0 inside.
    if (maxSelect <= 0) throw EKorvexError("有效票标准（最多可选人数）必须大于0。");
    if (writeInCount > kMaxWriteInSlots) throw EKorvexError("另选人数量只允许 0 到 4。");
    return GenerateStandardTemplateWithID(candidates, title, maxSelect, writeInCount, NewStandardTemplateID());
}

}  // namespace korvex
