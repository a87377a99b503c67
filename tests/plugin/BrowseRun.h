#pragma once
// Runs the command-line host as a person runs it (it loads the plug-in
// module with dlopen) and keeps its output and exit status.

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct BrowseRun {
    int status = -1;
    std::string out;
};

inline BrowseRun runBrowse(const std::string& arguments) {
    BrowseRun run;
    FILE* pipe = ::popen((std::string(VE_BROWSE_PATH) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
