// The command-line host shows the Faces and Places groups of a sample
// library, and the objects of the Places group carry their place names.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BrowseRun.h"
#include "PluginFixture.h"

namespace {

using nlohmann::json;

json browseJson(const std::string& arguments) {
    BrowseRun run = runBrowse("--json " + arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    return json::parse(run.out, nullptr, false);
}

using BrowseFacesPlacesTest = PluginFixture;

TEST_F(BrowseFacesPlacesTest, TreeAndObjectsShowFacesAndPlaces) {
    const std::string sample = makeSampleLibrary("Sample.rmlibrary", 24);
    json tree = browseJson("--library '" + sample + "' tree");
    ASSERT_TRUE(tree.contains("groups"));
    // The walk lists each group after its parent, with its depth.
    std::vector<std::string> faces, places;
    std::vector<std::string>* under = nullptr;
    for (const json& g : tree["groups"]) {
        const int depth = g["depth"].get<int>();
        if (depth == 1) {
            under = g["id"] == "peopleAlbum" ? &faces : g["id"] == "allPlacedPhotosAlbum" ? &places : nullptr;
            if (under) {
                EXPECT_EQ(g["parentId"], "Prismara");
            }
            continue;
        }
        if (under && depth > 1) under->push_back(std::string(static_cast<size_t>(depth - 2), ' ') + g["name"].get<std::string>());
    }
    // The sample's people, in manual order; its places, one level below the other.
    EXPECT_EQ(faces, (std::vector<std::string>{"Ada", "Ben", "Ben", "Ann_a", "Annka"}));
    EXPECT_EQ(places, (std::vector<std::string>{"France", " Ile-de-France", "  Paris", "   Eiffel Tower"}));

    json objects = browseJson("--library '" + sample + "' objects allPlacedPhotosAlbum");
    ASSERT_TRUE(objects.contains("objects"));
    ASSERT_FALSE(objects["objects"].empty());
    for (const json& o : objects["objects"]) {
        const json& names = o["attributes"][VEPrismaraPlacesAttributeKey];
        ASSERT_TRUE(names.is_array()) << o.dump();
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[names.size() - 3], "Paris");
        EXPECT_EQ(names.back(), "France");
    }
}

}  // namespace
