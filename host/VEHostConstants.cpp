/*
 * Defines the texts that name group types, attributes, media object fields and shared preferences,
 * and turns a host media type into a mask bit. The type identifiers feed
 * VEMediaGroup::mediaGroupTypeForIdentifier, which looks them up by their full text and answers a
 * numeric code. The pointers are set from literals before any dynamic initialisation runs, so
 * static initialisers elsewhere can read them. The include below must stay: a const at namespace
 * scope is local to its file unless an extern declaration comes first, and without it the other
 * files would not link.
 */
#include "VEHostConstants.h"

// The identifier texts order the publish-service lists by name; keep that in mind when changing one.
const char* const VEFolderGroupTypeIdentifier = "com.vossel.mediabrowser.group.FolderGroup";
// Type code 3 in mediaGroupTypeForIdentifier, and the folder root below is 4; there is no group
// with code 2.
const char* const VESmartFolderGroupTypeIdentifier = "com.vossel.mediabrowser.group.SmartFolderGroup";
const char* const VEFolderRootGroupTypeIdentifier = "com.vossel.mediabrowser.group.FolderRootGroup";
// Has no entry in the code table, so its type code is 0, the same answer an unlisted text gets.
const char* const VEUnknownGroupTypeIdentifier = "com.vossel.mediabrowser.group.UnknownGroup";
// From here down to the Places album the constants stand in the order of their type codes, 500 to
// 522. The code comes from the table in VEMediaGroup.cpp and not from the position here, so a new
// identifier needs an entry there or its code is 0.
const char* const VEPrismaraGenericAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraGenericAlbum";
const char* const VEPrismaraUserAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraUserAlbum";
const char* const VEPrismaraUserSmartAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraUserSmartAlbum";
const char* const VEPrismaraSystemSmartAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraSystemSmartAlbum";
const char* const VEPrismaraProjectAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectAlbum";
const char* const VEPrismaraLibraryFolderTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraLibraryFolder";
const char* const VEPrismaraFolderAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraFolderAlbum";
const char* const VEPrismaraProjectFolderAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectFolderAlbum";
const char* const VEPrismaraBookTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraBook";
const char* const VEPrismaraWebGalleryTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraWebGallery";
const char* const VEPrismaraWebJournalTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraWebJournal";
const char* const VEPrismaraLightTableTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraLightTable";
const char* const VEPrismaraImportTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraImport";
const char* const VEPrismaraSmartWebGalleryTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraSmartWebGallery";
const char* const VEPrismaraProjectKestrelWebGalleryTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectKestrelWebGallery";
const char* const VEPrismaraAlbumKestrelWebGalleryTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAlbumKestrelWebGallery";
const char* const VEPrismaraProjectFlickrTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectFlickr";
const char* const VEPrismaraAlbumFlickrTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAlbumFlickr";
// Text order and code order differ: PrismaraProjectFacebook sorts before PrismaraProjectFlickr as
// text, yet its code is 518 against 516.
const char* const VEPrismaraProjectFacebookTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectFacebook";
const char* const VEPrismaraSlideShowTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraSlideShow";
const char* const VEPrismaraAlbumFacebookTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAlbumFacebook";
const char* const VEPrismaraFacesAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraFacesAlbum";
// The one identifier holding "Places" that also has a type code, 522; the country, province, city
// and point of interest groups below answer 0.
const char* const VEPrismaraPlacesAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraPlacesAlbum";
// The codes jump here: this group is 592, and those after it run on to 599 for the master library.
const char* const VEPrismaraTopLevelLibraryAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraTopLevelLibraryAlbum";
const char* const VEPrismaraProjectsAndAlbumsTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraProjectsAndAlbums";
const char* const VEPrismaraAllPhotosTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAllPhotos";
const char* const VEPrismaraFlaggedTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraFlagged";
const char* const VEPrismaraLibraryAlbumsTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraLibraryAlbums";
const char* const VEPrismaraAllProjectsTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAllProjects";
const char* const VEPrismaraRootGroupTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraRootGroup";
const char* const VEPrismaraMasterLibraryTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraMasterLibrary";
// From here to the Driftroll album the identifiers have no type code, so code that must tell these
// groups apart has to compare the identifier text.
const char* const VEPrismaraPlacesCountryAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraPlacesCountryAlbum";
const char* const VEPrismaraPlacesProvinceAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraPlacesProvinceAlbum";
const char* const VEPrismaraPlacesCityAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraPlacesCityAlbum";
const char* const VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraPlacesPointOfInterestAlbum";
const char* const VEPrismaraAudioAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraAudioAlbum";
const char* const VEPrismaraDriftrollAlbumTypeIdentifier = "com.vossel.mediabrowser.group.PrismaraDriftrollAlbum";
// Meant for a search inside a type identifier, with this exact case. PrismaraFacesAlbum does not
// match, but the attribute key PrismaraPlacesAttribute would, so apply it to type identifiers and
// not to keys.
const char* const VEPrismaraPlacesTypeIdentifierMarker = "Places";

// From here to the canceled key, each text is its constant's name without the leading VE and the
// trailing Key. Whoever writes a value and whoever reads it must agree on the text, so use the
// constants instead of retyping it.
const char* const VEPrismaraAlbumIDKey = "PrismaraAlbumID";
const char* const VEPrismaraAlbumNameKey = "PrismaraAlbumName";
const char* const VEPrismaraParentKey = "PrismaraParent";
const char* const VEPrismaraAlbumTypeKey = "PrismaraAlbumType";
const char* const VEPrismaraProjectKeyPhotoKey = "PrismaraProjectKeyPhoto";
// This text is also the start of PrismaraMasterImageList below, so keys have to be compared whole
// and not by prefix.
const char* const VEPrismaraMasterKey = "PrismaraMaster";
const char* const VEPrismaraPhotoCountKey = "PrismaraPhotoCount";
const char* const VEPrismaraKeyListKey = "PrismaraKeyList";
const char* const VEPrismaraListOfAlbumsKey = "PrismaraListOfAlbums";
const char* const VEPrismaraMasterImageListKey = "PrismaraMasterImageList";
const char* const VEPrismaraProjectListKey = "PrismaraProjectList";
const char* const VEPrismaraProjectAlbumIDKey = "PrismaraProjectAlbumID";
// A separate key from the String one below, whose text begins with this one; one dictionary can
// hold both.
const char* const VEMediaObjectResolutionKey = "MediaObjectResolution";
const char* const VEMediaObjectResolutionStringKey = "MediaObjectResolutionString";
const char* const VEMediaObjectKeywordsKey = "MediaObjectKeywords";
const char* const VEMediaObjectDurationKey = "MediaObjectDuration";
const char* const VENameKey = "Name";
// Differs from PrismaraMediaType below, so a media object can carry both values without one
// replacing the other.
const char* const VEMediaTypeKey = "MediaType";
const char* const VEPrismaraMediaTypeKey = "PrismaraMediaType";
const char* const VEPrismaraCommentKey = "PrismaraComment";
const char* const VEPrismaraCaptionKey = "PrismaraCaption";
const char* const VEPrismaraLatitudeKey = "PrismaraLatitude";
const char* const VEPrismaraLongitudeKey = "PrismaraLongitude";
const char* const VEPrismaraImagePathKey = "PrismaraImagePath";
const char* const VEPrismaraThumbPathKey = "PrismaraThumbPath";
const char* const VEPrismaraOriginalPathKey = "PrismaraOriginalPath";
const char* const VEPrismaraFlaggedKey = "PrismaraFlagged";
const char* const VEPrismaraModDateAsTimerIntervalKey = "PrismaraModDateAsTimerInterval";
const char* const VEPrismaraDateAsTimerIntervalKey = "PrismaraDateAsTimerInterval";
const char* const VEPrismaraRatingKey = "PrismaraRating";
const char* const VEPrismaraFacesAttributeKey = "PrismaraFacesAttribute";
const char* const VEPrismaraPlacesAttributeKey = "PrismaraPlacesAttribute";
const char* const VEPI_BadgeIconKey = "PI_BadgeIcon";
const char* const VEPI_BadgeRectKey = "PI_BadgeRect";
const char* const VEMediaObjectsKey = "MediaObjects";
const char* const VEMediaObjectsCanceledKey = "MediaObjectsCanceled";

// The name appears again as the file name in VEVosselPrefsPath, so change both together. That path
// starts with a literal tilde, which fopen and similar calls do not expand; code that opens the
// file has to put the home folder in first.
const char* const VEVosselPrefsDomainName = "com.vossel.shared";
const char* const VEVosselPrefsPrismaraKey = "PrismaraLibraryURLs";
// The file of the domain above under the user's configuration folder.
const char* const VEVosselPrefsPath = "~/.config/com.vossel.shared.plist";

// Gives each type its own bit, so that types can be combined: audio with movie is 1 | 4 = 5. It
// takes a plain int, so a number outside the enum is accepted and yields 0.
uint32_t mediaTypeMaskForMediaType(int mediaType) {
    switch (mediaType) {
        case VEMediaTypeAudio: return 1;
        case VEMediaTypeImage: return 2;
        // The enum value of a movie is 3, which as a mask would mean audio and image together (1 |
        // 2), hence the mapping.
        case VEMediaTypeMovie: return 4;
        // No bit set, so an AND with any mask gives 0 and an unknown type matches nothing.
        default: return 0;
    }
}
