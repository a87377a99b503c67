// The command-line host's menu, open and paste commands, through the module.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "BrowseRun.h"
#include "PluginFixture.h"

namespace {

using BrowsePeripheryTest = PluginFixture;

TEST_F(BrowsePeripheryTest, MenuOpenAndPasteOfTheRoot) {
    // The quotes matter: runBrowse passes the whole string through popen to a shell, which would
    // split an unquoted path at its spaces.
    const std::string library = "--library '" + makeSampleLibrary("Sample.rmlibrary") + "'";

    BrowseRun menu = runBrowse("--json " + library + " menu Prismara");
    ASSERT_EQ(menu.status, 0) << menu.out;
    auto answer = nlohmann::json::parse(menu.out);
    EXPECT_EQ(answer["kind"], "group");
    EXPECT_EQ(answer["menu"]["title"], "Group Context Menu");
    // The size is asserted, not merely expected, because the next lines index items[0]; a wrong
    // count must end the test here.
    ASSERT_EQ(answer["menu"]["items"].size(), 1u);
    EXPECT_EQ(answer["menu"]["items"][0]["title"], "Open Prismara");
    EXPECT_EQ(answer["menu"]["items"][0]["action"], "contextMenuOpen:");

    // The root reveals nothing: its type is the root's.
    BrowseRun open = runBrowse("--json " + library + " open Prismara");
    ASSERT_EQ(open.status, 0) << open.out;
    answer = nlohmann::json::parse(open.out);
    ASSERT_EQ(answer["scripts"].size(), 1u);
    const std::string script = answer["scripts"][0];
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the script starts with this text.
    EXPECT_EQ(script.rfind("tell application \"Prismara\"\n launch\n", 0), 0u) << script;
    // Both sides of the script's comparison are the same identifier, so the condition is false
    // when the script runs for the root.
    EXPECT_NE(script.find(std::string(" if (\"") + VEPrismaraRootGroupTypeIdentifier + "\" is not \"" +
                          VEPrismaraRootGroupTypeIdentifier + "\") \n"),
              std::string::npos)
        << script;
    EXPECT_TRUE(answer["workspace"].empty());
    BrowseRun text = runBrowse(library + " open Prismara");
    EXPECT_NE(text.out.find("chose: Open Prismara\nscript:\ntell application"), std::string::npos) << text.out;

    BrowseRun paste = runBrowse("--json " + library + " paste Prismara");
    ASSERT_EQ(paste.status, 0) << paste.out;
    answer = nlohmann::json::parse(paste.out);
    EXPECT_EQ(answer["written"], true);
    EXPECT_EQ(answer["types"], nlohmann::json::array({"AlbumDataListPboardType", "PrismaraFolderDataPboardType"}));
    const std::string plist = answer["plist"];
    EXPECT_EQ(plist.rfind("<?xml", 0), 0u);
    ASSERT_GE(answer["groups"].size(), 1u);
    EXPECT_EQ(answer["groups"][0]["id"], "Prismara");
    EXPECT_EQ(answer["groups"][0]["type"], VEPrismaraRootGroupTypeIdentifier);

    // A name that is not found gives status 4, whether an item or a group was wanted; a command
    // without its argument gives 2.
    EXPECT_EQ(runBrowse(library + " menu no-such-item").status, 4);
    EXPECT_EQ(runBrowse(library + " paste no-such-group").status, 4);
    EXPECT_EQ(runBrowse(library + " open").status, 2);
}

}  // namespace
