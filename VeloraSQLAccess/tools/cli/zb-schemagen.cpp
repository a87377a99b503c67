// zb-schemagen FILE [--out DIR] [--read-only]
// Writes model, table and database classes for the tables of an SQLite file
// into DIR (by default a fresh private folder) and says where they went.

#include <cstdio>
#include <optional>
#include <string>

#include "ZbSchemaImport.h"
#include "ZbSchemaOutput.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zb-schemagen FILE [--out DIR] [--read-only]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> file, out;
    bool readOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--read-only") {
            readOnly = true;
        } else if (arg == "--out") {
            if (++i >= argc || out) return usage();
            out = argv[i];
        } else if ((!arg.empty() && arg[0] == '-') || file) {
            return usage();
        } else {
            file = arg;
        }
    }
    if (!file) return usage();
    std::unique_ptr<ZbSchemaOutput> output = ZbSchemaOutput::openRootOrFresh(out);
    if (!output) return 1;
    size_t written = ZbSchemaImport::createEntitiesForDatabaseFileAsReadOnly(*file, readOnly, *output);
    // The log lines above say why nothing was written.
    if (written == 0) {
        std::fprintf(stderr, "zb-schemagen: no files written\n");
        return 1;
    }
    std::printf("%zu files written to %s\n", written, output->root().c_str());
    return 0;
}
