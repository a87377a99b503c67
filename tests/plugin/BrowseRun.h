#pragma once
// Runs the command-line host as a person runs it (it loads the plug-in
// module with dlopen) and keeps its output and exit status.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

struct BrowseRun {
    int status = -1;
    std::string out;
    std::string err;  // only when asked for
};

inline BrowseRun runBrowse(const std::string& arguments, bool keepErrors = false) {
    BrowseRun run;
    std::string errors = "/dev/null";
    if (keepErrors) {
        char tmpl[] = "/tmp/browse-err-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd < 0) return run;
        ::close(fd);
        errors = tmpl;
    }
    FILE* pipe = ::popen((std::string(VE_BROWSE_PATH) + " " + arguments + " 2>'" + errors + "'").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (keepErrors) {
        std::ostringstream text;
        text << std::ifstream(errors).rdbuf();
        run.err = text.str();
        ::unlink(errors.c_str());
    }
    return run;
}
