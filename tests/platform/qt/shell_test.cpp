// Which shell shell() hands out: the installed one, an override in front of it for its scope,
// and a clear stop when nothing has been installed.

#include "platform/qt/qt_shell.h"
#include "platform/qt/scripted_shell.h"
#include "platform/qt/shell.h"

#include <gtest/gtest.h>

#include <memory>

using namespace yejian::platform;

TEST(ShellDeathTest, UsedBeforeAnyInstallationStopsWithAMessage)
{
    EXPECT_DEATH(shell(), "desktop shell was used before one was installed");
}

TEST(Shell, InstalledShellServesUntilItsInstallationEnds)
{
    auto owned = std::make_unique<QtShell>();
    Shell* program_shell = owned.get();
    {
        ShellInstallation installed(std::move(owned));
        EXPECT_EQ(&shell(), program_shell);
        {
            ScriptedShell scripted;
            ShellOverride in_place(scripted);
            EXPECT_EQ(&shell(), &scripted);
            scripted.add_dialog_answer({"/a/1.jpg", "/a/2.jpg"});
            EXPECT_EQ(shell().choose_files("选择欲上传的文件：", "/opt", nullptr),
                      (std::vector<std::string>{"/a/1.jpg", "/a/2.jpg"}));
            EXPECT_TRUE(shell().choose_files("again", "/opt", nullptr).empty()); // script used up
            ASSERT_EQ(scripted.dialogs().size(), 2u);
            EXPECT_EQ(scripted.dialogs()[0].initial_folder, "/opt");
        }
        EXPECT_EQ(&shell(), program_shell);
    }
    EXPECT_DEATH(shell(), "before one was installed");
}

TEST(Shell, OverrideWorksWithNothingInstalled)
{
    // Window tests put a scripted shell in place and install nothing else.
    ScriptedShell scripted;
    ShellOverride in_place(scripted);
    shell().post_message("全部处理完毕！", "提示", MessageIcon::information);
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "全部处理完毕！");
}
