// The command-line host's menu, open and paste commands, through the module.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "PluginFixture.h"

namespace {

struct BrowseOutput {
    int status = -1;
    std::string out;
};

BrowseOutput browse(const std::string& arguments) {
    BrowseOutput run;
    FILE* pipe = ::popen((std::string(VE_BROWSE_PATH) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

using BrowsePeripheryTest = PluginFixture;

TEST_F(BrowsePeripheryTest, MenuOpenAndPasteOfTheRoot) {
    const std::string library = "--library '" + makeSampleLibrary("Sample.rmlibrary") + "'";

    BrowseOutput menu = browse("--json " + library + " menu Prismara");
    ASSERT_EQ(menu.status, 0) << menu.out;
    auto answer = nlohmann::json::parse(menu.out);
    EXPECT_EQ(answer["kind"], "group");
    EXPECT_EQ(answer["menu"]["title"], "Group Context Menu");
    ASSERT_EQ(answer["menu"]["items"].size(), 1u);
    EXPECT_EQ(answer["menu"]["items"][0]["title"], "Open Prismara");
    EXPECT_EQ(answer["menu"]["items"][0]["action"], "contextMenuOpen:");

    // The root reveals nothing: its type is the root's.
    BrowseOutput open = browse("--json " + library + " open Prismara");
    ASSERT_EQ(open.status, 0) << open.out;
    answer = nlohmann::json::parse(open.out);
    ASSERT_EQ(answer["scripts"].size(), 1u);
    const std::string script = answer["scripts"][0];
    EXPECT_EQ(script.rfind("tell application \"Prismara\"\n launch\n", 0), 0u) << script;
    EXPECT_NE(script.find(std::string(" if (\"") + VEPrismaraRootGroupTypeIdentifier + "\" is not \"" +
                          VEPrismaraRootGroupTypeIdentifier + "\") \n"),
              std::string::npos)
        << script;
    EXPECT_TRUE(answer["workspace"].empty());
    BrowseOutput text = browse(library + " open Prismara");
    EXPECT_NE(text.out.find("chose: Open Prismara\nscript:\ntell application"), std::string::npos) << text.out;

    BrowseOutput paste = browse("--json " + library + " paste Prismara");
    ASSERT_EQ(paste.status, 0) << paste.out;
    answer = nlohmann::json::parse(paste.out);
    EXPECT_EQ(answer["written"], true);
    EXPECT_EQ(answer["types"], nlohmann::json::array({"AlbumDataListPboardType", "PrismaraFolderDataPboardType"}));
    const std::string plist = answer["plist"];
    EXPECT_EQ(plist.rfind("<?xml", 0), 0u);
    ASSERT_GE(answer["groups"].size(), 1u);
    EXPECT_EQ(answer["groups"][0]["id"], "Prismara");
    EXPECT_EQ(answer["groups"][0]["type"], VEPrismaraRootGroupTypeIdentifier);

    EXPECT_EQ(browse(library + " menu no-such-item").status, 1);
    EXPECT_EQ(browse(library + " paste no-such-group").status, 1);
    EXPECT_NE(browse(library + " open").status, 0);
}

}  // namespace
