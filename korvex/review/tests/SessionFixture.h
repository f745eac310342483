#pragma once
// A review session over a fresh counting database, with queue items that carry
// a recognition as the pipeline would leave it.
#include "../../database/tests/DbFixture.h"
#include "review/ReviewSession.h"

namespace korvex::testing {

class SessionTest : public SqliteDbTest {
protected:
    void SetUp() override {
        OpenNew({"甲", "乙", "丙"});
        Tmpl = TemplateOf(Db.LoadCandidates(false));
        Tmpl.MaxSelect = 2;
        Tmpl.WriteInSlots = 4;
    }
    // Appends an item recognised with these marks; needReview as the pipeline flagged it.
    TScanItem& Queue(const std::string& marks, const std::string& scanUID, bool needReview = false) {
        auto item = std::make_unique<TScanItem>();
        item->FileName = "/scans/" + scanUID + ".bmp";
        TRecognitionOutcome outcome;
        outcome.Success = true;
        outcome.Template = std::make_unique<TBallotTemplate>(Tmpl);
        outcome.Recognition = std::make_unique<TBallotRecognition>(Ballot(Tmpl, marks, scanUID));
        outcome.Recognition->NeedReview = needReview;
        TScanItem& added = *item;
        std::vector<std::unique_ptr<TScanItem>> one;
        one.push_back(std::move(item));
        Session.Add(std::move(one));
        Session.TakeRecognition(added, std::move(outcome));
        return added;
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> out;
        for (const auto& item : Session.Items()) out.push_back(item->Status);
        return out;
    }

    TBallotTemplate Tmpl;
    TReviewSession Session;
};

}  // namespace korvex::testing
