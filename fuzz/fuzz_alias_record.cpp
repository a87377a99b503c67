// Master alias columns: any bytes as the archive of a file alias. A decoded
// alias must archive again to an archive that decodes to the same record.
#include <cstddef>
#include <cstdint>

#include "FileAlias.h"
#include "SystemLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::setSystemLogCapture([](const std::string&) {}), true);
    (void)quiet;
    const platform::Data bytes(data, data + size);
    FileAliasPtr alias = FileAlias::fileAliasFromArchiveData(bytes);
    if (!alias) return 0;
    std::optional<platform::Data> again = alias->archivedData();
    if (!again) __builtin_trap();
    FileAliasPtr back = FileAlias::fileAliasFromArchiveData(*again);
    if (!back || back->recordBytes() != alias->recordBytes()) __builtin_trap();
    (void)alias->descriptionDictionary();
    return 0;
}
