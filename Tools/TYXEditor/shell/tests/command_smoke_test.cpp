/*
 * Checks that the command manager and each add/remove holder instantiation compile and run without
 * a document. An empty Execute is refused with E_INVALIDARG, and Do on an add/remove command that
 * has no holder answers E_UNEXPECTED.
 */
#include <gtest/gtest.h>

#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "Tools/TYXEditor/shell/tests/test_commands.h"

TEST(CommandSmoke, TemplatesInstantiate)
{
    CTYXCommandManager manager;
    EXPECT_EQ(manager.Execute(nullptr), E_INVALIDARG);
    auto cmd = shell_testing::MakeCommand<shell_testing::CmdManufacturer>(nullptr, u"x", kProductManufacturer);
    EXPECT_EQ(cmd->GetHolder(), nullptr);
    CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem> add;
    CCmdAddRemoveHolder<CTYXHolderDataItem, CTYXHolderLightEmittingObj> add2;
    CCmdAddRemoveHolder<CTYXHolderLightEmittingObj, CTYXHolderLampData> add3;
    CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderUserDataItem> add4;
    CCmdReplaceHolderPhotometric replace;
    // The replace command answers the add/remove kind as well as its own name.
    EXPECT_TRUE(replace.IsCommandKind(u"CCmdAddRemoveObj"));
    EXPECT_EQ(add.Do(), E_UNEXPECTED);
    EXPECT_EQ(add2.Do(), E_UNEXPECTED);
    EXPECT_EQ(add3.Do(), E_UNEXPECTED);
    EXPECT_EQ(add4.Do(), E_UNEXPECTED);
}
