#pragma once
// A temporary folder a fuzz target keeps for the whole process, removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>

struct FuzzTempFolder {
    std::string path;
    explicit FuzzTempFolder(const char* prefix) {
        std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~FuzzTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    FuzzTempFolder(const FuzzTempFolder&) = delete;
    FuzzTempFolder& operator=(const FuzzTempFolder&) = delete;
};
