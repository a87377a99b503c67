#pragma once
// Data-model versions of the library and the schema minor versions from which
// optional columns, row-id index tables and the database folder exist. A
// feature is present when the minor version read at open reaches its value.

#include <cstdint>

inline namespace RM31_ {

inline constexpr int64_t QNDataModelVersion = 110;
inline constexpr int64_t QNDataModelMinorVersion = 93;
inline constexpr int64_t QNDataModelVersion_Unsupported = 0;
inline constexpr int64_t QNDataModelVersion_100 = 32;
inline constexpr int64_t QNDataModelVersion_15X = 47;
inline constexpr int64_t QNDataModelVersion_200 = 74;
inline constexpr int64_t QNDataModelVersion_300 = 84;

// The keys of DataModelVersion.plist: the data-model major version and the
// schema minor version.
inline constexpr const char* QNDatabaseModelVersionKey = "DatabaseVersion";
inline constexpr const char* QNDatabaseModelMinorVersionKey = "DatabaseMinorVersion";

inline constexpr int64_t kSchemaChange_QNKeywordShortcut = 90;
inline constexpr int64_t kSchemaChange_QNVersionMasterId = 90;
inline constexpr int64_t kSchemaChange_QNMasterOriginalVersionUuid = 90;
inline constexpr int64_t kSchemaChange_QNVersionRidIndexes = 90;
inline constexpr int64_t kSchemaChange_QNMasterRidIndexes = 90;
inline constexpr int64_t kSchemaChange_QNImageProxyStateThumbnailRotation = 90;
inline constexpr int64_t kSchemaChange_QNImageProxyStateRidIndexes = 92;
inline constexpr int64_t kSchemaChange_QNAlbumFaceSortKeyPath = 107;
inline constexpr int64_t kSchemaChange_AddedRmdbDatabaseDirectory = 120;

// The key of a project folder's information file that holds its version.
inline constexpr const char* QNDataModelVersionKey = "version";
inline constexpr const char* QNFolderInfoFileName = "Info.rmfolder";
inline constexpr const char* QNFolderInvisibleInfoFileName = ".Info.rmfolder";
inline constexpr const char* QNFolderLibraryFolderFixedUuid = "LibraryFolder";

}  // namespace RM31_
