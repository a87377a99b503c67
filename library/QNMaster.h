#pragma once
// One row of the QNMaster table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNMaster : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kFileIsReferenceFlag = 0x2000;
    static constexpr uint32_t kIsExternallyEditableFlag = 0x4000;
    static constexpr uint32_t kIsTrulyRawFlag = 0x1000;
    static constexpr uint32_t kIsMissingFlag = 0x10000;
    static constexpr uint32_t kHasAttachmentsFlag = 0x40000;
    static constexpr uint32_t kHasNotesFlag = 0x80000;
    static constexpr uint32_t kIsInTrashFlag = 0x20000;

    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> projectUuid() const { return lockedGet(m_projectUuid); }
    std::optional<std::string> importGroupUuid() const { return lockedGet(m_importGroupUuid); }
    std::optional<std::string> fileVolumeUuid() const { return lockedGet(m_fileVolumeUuid); }
    std::optional<std::string> fileName() const { return lockedGet(m_fileName); }
    std::optional<std::string> type() const { return lockedGet(m_type); }
    std::optional<std::string> subtype() const { return lockedGet(m_subtype); }
    bool fileIsReference() const { return modelFlagForFlag(kFileIsReferenceFlag); }
    bool isExternallyEditable() const { return modelFlagForFlag(kIsExternallyEditableFlag); }
    bool isTrulyRaw() const { return modelFlagForFlag(kIsTrulyRawFlag); }
    bool isMissing() const { return modelFlagForFlag(kIsMissingFlag); }
    bool hasAttachments() const { return modelFlagForFlag(kHasAttachmentsFlag); }
    bool hasNotes() const { return modelFlagForFlag(kHasNotesFlag); }
    std::optional<std::string> imagePath() const { return lockedGet(m_imagePath); }
    platform::Value fileSize() const { return lockedGet(m_fileSize); }
    platform::Value duration() const { return lockedGet(m_duration); }
    bool isInTrash() const { return modelFlagForFlag(kIsInTrashFlag); }
    int32_t faceDetectionState() const { return lockedGet(m_faceDetectionState); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> fileAliasData() const { return lazyGet(m_fileAliasData, [this] { return dataValueForField("fileAliasData"); }); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheProjectUuid(std::optional<std::string> v) { lockedSet(m_projectUuid, std::move(v)); }
    void cacheImportGroupUuid(std::optional<std::string> v) { lockedSet(m_importGroupUuid, std::move(v)); }
    void cacheFileVolumeUuid(std::optional<std::string> v) { lockedSet(m_fileVolumeUuid, std::move(v)); }
    void cacheFileName(std::optional<std::string> v) { lockedSet(m_fileName, std::move(v)); }
    void cacheType(std::optional<std::string> v) { lockedSet(m_type, std::move(v)); }
    void cacheSubtype(std::optional<std::string> v) { lockedSet(m_subtype, std::move(v)); }
    void cacheFileIsReference(bool v) { setModelFlagToForFlag(v, kFileIsReferenceFlag); }
    void cacheIsExternallyEditable(bool v) { setModelFlagToForFlag(v, kIsExternallyEditableFlag); }
    void cacheIsTrulyRaw(bool v) { setModelFlagToForFlag(v, kIsTrulyRawFlag); }
    void cacheIsMissing(bool v) { setModelFlagToForFlag(v, kIsMissingFlag); }
    void cacheHasAttachments(bool v) { setModelFlagToForFlag(v, kHasAttachmentsFlag); }
    void cacheHasNotes(bool v) { setModelFlagToForFlag(v, kHasNotesFlag); }
    void cacheImagePath(std::optional<std::string> v) { lockedSet(m_imagePath, std::move(v)); }
    void cacheFileSize(platform::Value v) { lockedSet(m_fileSize, std::move(v)); }
    void cacheDurationAsNumber(platform::Value v) { lockedSet(m_duration, std::move(v)); }
    void cacheIsInTrash(bool v) { setModelFlagToForFlag(v, kIsInTrashFlag); }
    void cacheFaceDetectionState(int32_t v) { lockedSet(m_faceDetectionState, v); }
    void cacheFileAliasData(std::optional<platform::Data> v) { lazyCache(m_fileAliasData, std::move(v)); }

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_projectUuid;
    std::optional<std::string> m_importGroupUuid;
    std::optional<std::string> m_fileVolumeUuid;
    std::optional<std::string> m_fileName;
    std::optional<std::string> m_type;
    std::optional<std::string> m_subtype;
    std::optional<std::string> m_imagePath;
    platform::Value m_fileSize;
    platform::Value m_duration;
    int32_t m_faceDetectionState = 0;
    mutable ZbLazy<platform::Data> m_fileAliasData;
};

}  // namespace RM31_
