#pragma once
// Scripts that make another application act. Nothing here can run them: the
// runner keeps each text it is handed, for whoever wants to see it.

#include <string>
#include <vector>

class VEMediaBrowserUtilities {
public:
    static void executeQuillonScript(const std::string& script);
    // Every text handed over so far, oldest first.
    static std::vector<std::string> executedScripts();
    static void clearExecutedScripts();
};
