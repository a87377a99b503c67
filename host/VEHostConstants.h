#pragma once
// The host's shared vocabulary: group type identifiers, attribute and
// notification keys, the product family's shared preferences, media types.
// Each identifier is one constant, so comparing by value agrees with
// comparing by identity.

#include <cstdint>
#include <string>

// Group type identifiers: the host's folder groups, then the library's.
extern const char* const VEFolderGroupTypeIdentifier;
extern const char* const VESmartFolderGroupTypeIdentifier;
extern const char* const VEFolderRootGroupTypeIdentifier;
extern const char* const VEUnknownGroupTypeIdentifier;
extern const char* const VEPrismaraGenericAlbumTypeIdentifier;
extern const char* const VEPrismaraUserAlbumTypeIdentifier;
extern const char* const VEPrismaraUserSmartAlbumTypeIdentifier;
extern const char* const VEPrismaraSystemSmartAlbumTypeIdentifier;
extern const char* const VEPrismaraProjectAlbumTypeIdentifier;
extern const char* const VEPrismaraLibraryFolderTypeIdentifier;
extern const char* const VEPrismaraFolderAlbumTypeIdentifier;
extern const char* const VEPrismaraProjectFolderAlbumTypeIdentifier;
extern const char* const VEPrismaraBookTypeIdentifier;
extern const char* const VEPrismaraWebGalleryTypeIdentifier;
extern const char* const VEPrismaraWebJournalTypeIdentifier;
extern const char* const VEPrismaraLightTableTypeIdentifier;
extern const char* const VEPrismaraImportTypeIdentifier;
extern const char* const VEPrismaraSmartWebGalleryTypeIdentifier;
extern const char* const VEPrismaraProjectKestrelWebGalleryTypeIdentifier;
extern const char* const VEPrismaraAlbumKestrelWebGalleryTypeIdentifier;
extern const char* const VEPrismaraProjectFlickrTypeIdentifier;
extern const char* const VEPrismaraAlbumFlickrTypeIdentifier;
extern const char* const VEPrismaraProjectFacebookTypeIdentifier;
extern const char* const VEPrismaraSlideShowTypeIdentifier;
extern const char* const VEPrismaraAlbumFacebookTypeIdentifier;
extern const char* const VEPrismaraFacesAlbumTypeIdentifier;
extern const char* const VEPrismaraPlacesAlbumTypeIdentifier;
extern const char* const VEPrismaraTopLevelLibraryAlbumTypeIdentifier;
extern const char* const VEPrismaraProjectsAndAlbumsTypeIdentifier;
extern const char* const VEPrismaraAllPhotosTypeIdentifier;
extern const char* const VEPrismaraFlaggedTypeIdentifier;
extern const char* const VEPrismaraLibraryAlbumsTypeIdentifier;
extern const char* const VEPrismaraAllProjectsTypeIdentifier;
extern const char* const VEPrismaraRootGroupTypeIdentifier;
extern const char* const VEPrismaraMasterLibraryTypeIdentifier;
// Without a type code. The Places group and its level groups, and no other
// group, have identifiers that hold "Places".
extern const char* const VEPrismaraPlacesCountryAlbumTypeIdentifier;
extern const char* const VEPrismaraPlacesProvinceAlbumTypeIdentifier;
extern const char* const VEPrismaraPlacesCityAlbumTypeIdentifier;
extern const char* const VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier;
extern const char* const VEPrismaraAudioAlbumTypeIdentifier;
extern const char* const VEPrismaraDriftrollAlbumTypeIdentifier;
// The text the Places identifiers above, and no other identifier, hold.
extern const char* const VEPrismaraPlacesTypeIdentifierMarker;

// Group attribute keys.
extern const char* const VEPrismaraAlbumIDKey;
extern const char* const VEPrismaraAlbumNameKey;
extern const char* const VEPrismaraParentKey;
extern const char* const VEPrismaraAlbumTypeKey;
extern const char* const VEPrismaraProjectKeyPhotoKey;
extern const char* const VEPrismaraMasterKey;
extern const char* const VEPrismaraPhotoCountKey;
extern const char* const VEPrismaraKeyListKey;
extern const char* const VEPrismaraListOfAlbumsKey;
extern const char* const VEPrismaraMasterImageListKey;
extern const char* const VEPrismaraProjectListKey;
extern const char* const VEPrismaraProjectAlbumIDKey;

// Media object keys.
extern const char* const VEMediaObjectResolutionKey;
extern const char* const VEMediaObjectResolutionStringKey;
extern const char* const VEMediaObjectKeywordsKey;
extern const char* const VEMediaObjectDurationKey;
extern const char* const VENameKey;
extern const char* const VEMediaTypeKey;
extern const char* const VEPrismaraMediaTypeKey;
extern const char* const VEPrismaraCommentKey;
extern const char* const VEPrismaraCaptionKey;
extern const char* const VEPrismaraLatitudeKey;
extern const char* const VEPrismaraLongitudeKey;
extern const char* const VEPrismaraImagePathKey;
extern const char* const VEPrismaraThumbPathKey;
extern const char* const VEPrismaraOriginalPathKey;
extern const char* const VEPrismaraFlaggedKey;
extern const char* const VEPrismaraModDateAsTimerIntervalKey;
extern const char* const VEPrismaraDateAsTimerIntervalKey;
extern const char* const VEPrismaraRatingKey;
extern const char* const VEPrismaraFacesAttributeKey;
extern const char* const VEPrismaraPlacesAttributeKey;

// Badges and change notifications.
extern const char* const VEPI_BadgeIconKey;
extern const char* const VEPI_BadgeRectKey;
extern const char* const VEMediaObjectsKey;
extern const char* const VEMediaObjectsCanceledKey;

// The product family's shared preferences: a user-defaults domain whose key
// holds an array of library URL strings, and the file of that domain.
extern const char* const VEVosselPrefsDomainName;
extern const char* const VEVosselPrefsPrismaraKey;
extern const char* const VEVosselPrefsPath;

// Host media types.
enum VEMediaType : int { VEMediaTypeAudio = 1, VEMediaTypeImage = 2, VEMediaTypeMovie = 3 };

// Audio 1, image 2, movie 4; 0 for anything else.
uint32_t mediaTypeMaskForMediaType(int mediaType);
