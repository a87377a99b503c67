/*
 * Sums elapsed seconds per phase in atomic doubles that several threads may add to without a lock.
 * A caller takes a Clock time before a phase and passes it to the matching record method
 * afterwards; add turns it into seconds and adds them to that phase's sum. Nothing resets the
 * sums, so one logger stands for one load, and dumpTimes is meant to come after the phases have
 * been recorded.
 */
#pragma once
// Time spent in each phase of one load, reported to the host's performance
// instrument when the load ends. Phases on other threads (group fetches) add
// to the same accumulators, so each is an atomic.

#include <atomic>
#include <chrono>
#include <memory>

// The atomic members make the class neither copyable nor movable, so threads share one instance,
// through the shared pointer alias below.
class VEPerfLoggerPrismara31 {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Each adds the seconds from `start` to now.
    void recordLoadAlbumDataXMLTime(TimePoint start) { add(_loadAlbumDataXMLTime, start); }
    // The start must come from Clock::now(); a time point of another clock does not convert to
    // TimePoint. Recording the same phase again adds to its sum, so two openings of 0.2 s and 0.3
    // s give 0.5.
    void recordOpenDatabaseTime(TimePoint start) { add(_openDatabaseTime, start); }
    void recordGetRidIndexesTime(TimePoint start) { add(_getRidIndexesTime, start); }
    void recordSetupVersionIteratorTime(TimePoint start) { add(_setupVersionIteratorTime, start); }
    void recordPreviewPathLookupTime(TimePoint start) { add(_previewPathLookupTime, start); }
    void recordVersionIdsPassingFilterTime(TimePoint start) { add(_versionIdsPassingFilterTime, start); }
    void recordVersionIterationTime(TimePoint start) { add(_versionIterationTime, start); }
    void recordCaptionLookupTime(TimePoint start) { add(_captionLookupTime, start); }
    void recordKeywordPrefetchTime(TimePoint start) { add(_keywordPrefetchTime, start); }
    void recordProjectDatePrefetchTime(TimePoint start) { add(_projectDatePrefetchTime, start); }
    void recordMasterAutoreleasePoolTime(TimePoint start) { add(_masterAutoreleasePoolTime, start); }
    void recordLoadMasterImageListTime(TimePoint start) { add(_loadMasterImageListTime, start); }
    void recordMediaObjectsForAlbumTime(TimePoint start) { add(_mediaObjectsForAlbumTime, start); }
    void recordMediaObjectsForFolderTime(TimePoint start) { add(_mediaObjectsForFolderTime, start); }
    void recordAddPasteboardAttributesTime(TimePoint start) { add(_addPasteboardAttributesTime, start); }
    void recordChildGroupsForFolderTime(TimePoint start) { add(_childGroupsForFolderTime, start); }
    // Kept in memory only, as dumpTimes has no row for it.
    void recordSortingTime(TimePoint start) { add(_sortingTime, start); }
    void recordPlacesTime(TimePoint start) { add(_placesTime, start); }
    void recordFacesTime(TimePoint start) { add(_facesTime, start); }
    void recordCloseDatabaseTime(TimePoint start) { add(_closeDatabaseTime, start); }
    void recordRootGroupTime(TimePoint start) { add(_rootGroupTime, start); }
    // Measured by its own start time and not derived from the other phases, so it need not equal
    // their sum.
    void recordTotalTime(TimePoint start) { add(_totalTime, start); }

    // A relaxed read gives a whole value of this one accumulator but no order relative to the
    // others.
    double totalTime() const { return _totalTime.load(std::memory_order_relaxed); }

    // Reports twenty of the accumulators, in a fixed order, to the host's
    // "VeloraMediaBrowser" instrument; sorting and total are not reported.
    void dumpTimes() const;

private:
    // Shared by all the record methods. Time is added per thread: two fetches that run side by
    // side for 0.5 s each add 1.0 s, so a phase can exceed the wall-clock time of the load.
    static void add(std::atomic<double>& accumulator, TimePoint start) {
        // The steady clock does not follow changes of the system time, so the difference is not
        // negative for a start taken earlier.
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // fetch_add makes read and write one step, so additions from different threads are not
        // lost. Relaxed order is enough because no other data is published through these values.
        accumulator.fetch_add(seconds, std::memory_order_relaxed);
    }

    // Each sum must start at zero, as add only increases it; a phase that did not run is reported
    // as 0.
    std::atomic<double> _loadAlbumDataXMLTime{0};
    std::atomic<double> _openDatabaseTime{0};
    std::atomic<double> _getRidIndexesTime{0};
    std::atomic<double> _setupVersionIteratorTime{0};
    std::atomic<double> _previewPathLookupTime{0};
    std::atomic<double> _versionIdsPassingFilterTime{0};
    std::atomic<double> _versionIterationTime{0};
    std::atomic<double> _captionLookupTime{0};
    std::atomic<double> _keywordPrefetchTime{0};
    std::atomic<double> _projectDatePrefetchTime{0};
    std::atomic<double> _masterAutoreleasePoolTime{0};
    std::atomic<double> _loadMasterImageListTime{0};
    std::atomic<double> _mediaObjectsForAlbumTime{0};
    std::atomic<double> _mediaObjectsForFolderTime{0};
    std::atomic<double> _addPasteboardAttributesTime{0};
    std::atomic<double> _childGroupsForFolderTime{0};
    std::atomic<double> _sortingTime{0};
    std::atomic<double> _placesTime{0};
    std::atomic<double> _facesTime{0};
    std::atomic<double> _closeDatabaseTime{0};
    std::atomic<double> _rootGroupTime{0};
    std::atomic<double> _totalTime{0};
};
using VEPerfLoggerPrismara31Ptr = std::shared_ptr<VEPerfLoggerPrismara31>;
