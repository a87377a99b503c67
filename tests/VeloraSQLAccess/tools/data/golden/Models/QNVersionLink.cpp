//
// QNVersionLink.cpp
//

#include "QNVersionLink.h"
#include "QNVersionLinkEntity.h"

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
const char* const		QNVersionLinkVersionId		= "versionId";
// Also used by the entity for the column and for the unique index, so all of these follow a change
// to the string.
const char* const		QNVersionLinkAlbumId		= "albumId";
const char* const		QNVersionLinkNote		= "note";

//--------------------------------------------------------------------------------------------------------------
QNVersionLink::~QNVersionLink() = default;

//--------------------------------------------------------------------------------------------------------------
int64_t QNVersionLink::versionId() const
{
	return lockedGet(_versionId);
}

// Bound to the versionId column by the entity, so it has to stay free of field writes.
void QNVersionLink::cacheVersionId(int64_t versionId)
{
	lockedSet(_versionId, std::move(versionId));
}

void QNVersionLink::setVersionId(int64_t versionId)
{
	// A new link holds 0, so setVersionId(0) on it writes nothing, while setVersionId(5) writes 5
	// and then caches it.
	if ( this->versionId() != versionId )
	{
		// A plain integer has no empty state, so it is wrapped directly and not passed through
		// zbObjectOrNull.
		writeValueToField(platform::Value(versionId), QNVersionLinkVersionId);
		cacheVersionId(versionId);
	}
}

//--------------------------------------------------------------------------------------------------------------
int64_t QNVersionLink::albumId() const
{
	return lockedGet(_albumId);
}

void QNVersionLink::cacheAlbumId(int64_t albumId)
{
	lockedSet(_albumId, std::move(albumId));
}

// Changes one half of the unique pair, so the new albumId must not already be linked to the same
// versionId.
void QNVersionLink::setAlbumId(int64_t albumId)
{
	if ( this->albumId() != albumId )
	{
		writeValueToField(platform::Value(albumId), QNVersionLinkAlbumId);
		// Skipped if the write throws, which keeps the old id in memory.
		cacheAlbumId(albumId);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<std::string> QNVersionLink::note() const
{
	return lockedGet(_note);
}

void QNVersionLink::cacheNote(std::optional<std::string> note)
{
	lockedSet(_note, std::move(note));
}

void QNVersionLink::setNote(std::optional<std::string> note)
{
	// Both sides are optionals, so an absent note equals only another absent note and not an empty
	// one.
	if ( this->note() != note )
	{
		// An absent note goes to the field as null.
		writeValueToField(zbObjectOrNull(note), QNVersionLinkNote);
		cacheNote(note);
	}
}

//--------------------------------------------------------------------------------------------------------------
const platform::ClassDescriptor& QNVersionLink::staticClass()
{
	// Built on the first call and then shared. The names given to the getters are literals,
	// separate from the keys at the top, so a rename has to cover both.
	static const platform::ClassDescriptor& d =
		platform::ClassBuilder<QNVersionLink>("QNVersionLink", &ZbModel::staticClass())
			.getter<&QNVersionLink::versionId>("versionId")
			.getter<&QNVersionLink::albumId>("albumId")
			.getter<&QNVersionLink::note>("note")
			.build();
	return d;
}
