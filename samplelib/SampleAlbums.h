#pragma once
// Albums of every kind beside the library writer's own rows: manual albums
// with members (in and out of the trash, on the placeholder master),
// smart and implicit albums with stored queries, web galleries with the old
// stack flag, a published album, built-in albums, view settings, stack
// states with album picks, a stack stored out of order, and hand-made
// orders. Every row goes through the sink; ids start high so that they
// never meet the writer's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "SampleRows.h"

inline namespace RM31_ {

using SampleRowSink = std::function<void(const std::string& table, const SampleRow& row)>;

struct SampleAlbumInputs {
    size_t versions = 0;
    // The uuid of the version with row id i + 1.
    std::function<std::string(size_t i)> versionUuidAt;
    // The first project holds the albums.
    std::string projectUuid;
    double baseDate = 0;
};

// Fixed uuids the tests look albums up by.
inline constexpr const char* kSampleManualAlbumUuid = "sampleManual";
inline constexpr const char* kSampleTrashedManualAlbumUuid = "sampleManualTrashed";
inline constexpr const char* kSampleEmptyManualAlbumUuid = "sampleManualEmpty";
inline constexpr const char* kSampleEmptySmartAlbumUuid = "sampleSmartEmpty";
inline constexpr const char* kSampleLibrarySmartAlbumUuid = "sampleSmartLibrary";
inline constexpr const char* kSampleImplicitAlbumUuid = "sampleImplicit";
inline constexpr const char* kSampleGalleryUuid = "sampleWebGallery";
inline constexpr const char* kSampleGalleryAllUuid = "sampleWebGalleryAll";
inline constexpr const char* kSamplePublishedAlbumUuid = "samplePublished";
inline constexpr const char* kSampleSlideshowUuid = "sampleSlideshow";
inline constexpr const char* kSampleBookUuid = "sampleBook";
inline constexpr const char* kSampleBrokenQueryAlbumUuid = "sampleBadQuery";
inline constexpr const char* kSampleShuffledStackUuid = "sampleStackShuffled";
// The manual albums hold every third version from row id 2.
inline constexpr uint64_t kSampleManualMemberStep = 3;

void addSampleAlbums(const SampleAlbumInputs& inputs, const SampleRowSink& sink);

}  // namespace RM31_
