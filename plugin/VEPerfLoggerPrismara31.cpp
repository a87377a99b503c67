/*
 * Sends the accumulated phase times to the host's instrument, one value per phase. A local table
 * pairs each reported name with the address of its accumulator, and a single loop formats and logs
 * the pairs in table order.
 */
#include "VEPerfLoggerPrismara31.h"

#include <string>

#include "VEMBPMRContext.h"

void VEPerfLoggerPrismara31::dumpTimes() const {
    auto instrument = VEMBPMRContext::sharedInstance().instrument("VeloraMediaBrowser");
    // Row order is report order. A new accumulator is reported only once it has a row here; the
    // names become part of the logged text.
    const std::pair<const char*, const std::atomic<double>*> reported[] = {
        {"loadAlbumDataXML", &_loadAlbumDataXMLTime},
        {"openDatabase", &_openDatabaseTime},
        {"loadMasterImageList", &_loadMasterImageListTime},
        {"versionIdsPassingFilter", &_versionIdsPassingFilterTime},
        {"previewPathLookup", &_previewPathLookupTime},
        {"captionLookup", &_captionLookupTime},
        {"getRidIndexes", &_getRidIndexesTime},
        {"keywordPrefetch", &_keywordPrefetchTime},
        {"setupVersionIterator", &_setupVersionIteratorTime},
        {"projectDatePrefetch", &_projectDatePrefetchTime},
        {"versionIteration", &_versionIterationTime},
        {"masterAutoreleasePool", &_masterAutoreleasePoolTime},
        {"mediaObjectsForAlbum", &_mediaObjectsForAlbumTime},
        {"mediaObjectsForFolder", &_mediaObjectsForFolderTime},
        {"addPasteboardAttributes", &_addPasteboardAttributesTime},
        {"childGroupsForFolder", &_childGroupsForFolderTime},
        {"places", &_placesTime},
        {"faces", &_facesTime},
        {"closeDatabase", &_closeDatabaseTime},
        {"rootGroup", &_rootGroupTime},
    };
    for (const auto& [phase, accumulator] : reported) {
        // The row "openDatabase" is logged as "VEPrismara31Plugin openDatabase time".
        std::string name = std::string("VEPrismara31Plugin ") + phase + " time";
        // Each accumulator is read by itself and not cleared, so a second dump reports the running
        // sums again, and time that another thread adds after the read is left out.
        vembpmrInstrument_logDouble(instrument.get(), name, "(Seconds)", accumulator->load(std::memory_order_relaxed));
    }
}
