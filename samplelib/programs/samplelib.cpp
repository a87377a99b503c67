// samplelib OUT.rmlibrary [--seed N] [--versions N] [--minor N] [--no-faces]
//           [--no-proxies] [--no-version-plist] [--plist-second-place-only]
//           [--volumes] [--no-preview-files] [--smart-albums]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SampleLibrary.h"

namespace {

// Returns 2 so that main can pass it on as the exit code for a bad command line, distinct from 1
// for a failed write.
int usage() {
    std::fprintf(stderr,
                 "usage: samplelib OUT.rmlibrary [--seed N] [--versions N] [--minor N] [--no-faces] [--no-proxies] [--no-version-plist] "
                 "[--plist-second-place-only] [--volumes] [--no-preview-files] [--smart-albums]\n");
    return 2;
}

// The whole text has to be a decimal number: "12x" stops before the end and "" reads no digits, so
// both are refused. A minus sign is accepted here; main turns negative values away.
bool number(const char* text, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string out;
    SampleLibraryOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long long n = 0;
        // The bounds test has to come before argv[i + 1] is read. An option whose value is missing
        // or bad fails this condition, matches no later branch and ends in usage().
        if ((a == "--seed" || a == "--versions" || a == "--minor") && i + 1 < argc && number(argv[i + 1], n) && n >= 0) {
            // Steps over the value so that it is not taken for the output path.
            ++i;
            if (a == "--seed") options.seed = static_cast<uint64_t>(n);
            if (a == "--versions") options.versions = static_cast<uint64_t>(n);
            if (a == "--minor") options.minorVersion = n;
        } else if (a == "--no-faces") {
            options.faces = false;
        } else if (a == "--no-proxies") {
            options.proxies = false;
        } else if (a == "--no-version-plist") {
            options.versionPlist = false;
        } else if (a == "--plist-second-place-only") {
            options.plistSecondPlaceOnly = true;
        } else if (a == "--volumes") {
            options.volumes = true;
        } else if (a == "--no-preview-files") {
            options.previewFiles = false;
        } else if (a == "--smart-albums") {
            // Only one plain argument is taken as the path; a second one, or an unknown option,
            // falls through to usage().
            options.smartAlbums = true;
        } else if (out.empty() && !a.starts_with("--")) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    std::string error;
    if (!writeSampleLibrary(out, options, &error)) {
        std::fprintf(stderr, "samplelib: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
