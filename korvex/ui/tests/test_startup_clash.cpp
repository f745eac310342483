// The window lists template files that share one code when it starts: the
// ballots of such a code cannot be recognised until the clash is mended.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QtTestApp.h"
#include "ScriptedPrompts.h"
#include "database/NewDatabase.h"
#include "model/tests/TempFolder.h"
#include "templates/uBallotTemplate.h"
#include "ui/uMain.h"

using namespace korvex;
using namespace korvex::testing;

TEST(WindowStartup, ListsTemplateFilesThatShareACode) {
    // Each test builds its own Qt application and an empty program folder, and KORVEX_HOME points
    // the window at that folder while it starts.
    QtTestApp();
    TempFolder home;
    ::setenv("KORVEX_HOME", home.Path().c_str(), 1);
    CreateCountingDatabase(home.File("qm.mdb"), {"甲", "乙"});
    TBallotTemplate t;
    t.TemplateID = "20261211-101010-ABCDEF12";
    t.TemplateCode = 0x1234ABCD;
    t.MaxSelect = 1;
    SaveTemplate(t, home.File("Templates/b.ini"));
    // b.ini is saved before a.ini, yet the expected warning lists a.ini first, so the listing
    // follows the file paths rather than the order the files were written.
    SaveTemplate(t, home.File("Templates/a.ini"));
    // c.ini differs from the other two by one in its code, so it has no clash and stays out of the
    // warning.
    t.TemplateCode = 0x1234ABCE;
    SaveTemplate(t, home.File("Templates/c.ini"));
    const std::string expected = "以下模板码各对应多个模板文件，带有这些模板码的选票将不能识别，请删除或改正多余的模板文件：\r\n1234ABCD：" +
                                 home.File("Templates/a.ini") + "、" + home.File("Templates/b.ini");
    // The first pass starts a window with two files sharing 1234ABCD. The second pass deletes
    // b.ini and must start without any warning.
    for (bool clash : {true, false}) {
        if (!clash) std::filesystem::remove(home.File("Templates/b.ini"));
        auto prompts = std::make_unique<ScriptedPrompts>();
        // The window owns the prompts after the move, so this raw pointer is kept to read what it
        // showed.
        ScriptedPrompts* seen = prompts.get();
        TMainForm window(std::move(prompts));
        EXPECT_TRUE(seen->errors.empty());
        if (clash) EXPECT_EQ(seen->warnings, std::vector<std::string>{expected});
        else EXPECT_TRUE(seen->warnings.empty());
    }
    ::unsetenv("KORVEX_HOME");
}
