//
// QNVersionLink.h
//

#pragma once

#include <ZbModelQueries.h>
#include <ZbObjectOrNull.h>
#include <ZbModel.h>

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
extern const char* const		QNVersionLinkVersionId;
// Defined once in QNVersionLink.cpp and shared with the entity through this declaration.
extern const char* const		QNVersionLinkAlbumId;
extern const char* const		QNVersionLinkNote;

//--------------------------------------------------------------------------------------------------------------
class QNVersionLink : public ZbModel, public ZbModelQueries<QNVersionLink>
{
protected:
	// Zero until loaded or set. Persisting stores that 0 as it is, so both ids should be filled in
	// first.
	int64_t		_versionId{};
	int64_t		_albumId{};
	// The one column of a link that can be left empty.
	std::optional<std::string>		_note{};

public:
	// Declares the staticClass() that the entity registers as its model class.
	PLATFORM_DECLARE_CLASS()

	~QNVersionLink() override;

//--------------------------------------------------------------------------------------------------------------
// Property Accessors
//--------------------------------------------------------------------------------------------------------------
	int64_t versionId() const;
	// Called for values read from a row, so it changes memory only.
	void cacheVersionId(int64_t versionId);
	void setVersionId(int64_t versionId);

	int64_t albumId() const;
	void cacheAlbumId(int64_t albumId);
	// Together with setVersionId this decides the pair that has to be unique in the table.
	void setAlbumId(int64_t albumId);

	std::optional<std::string> note() const;
	void cacheNote(std::optional<std::string> note);
	void setNote(std::optional<std::string> note);

//--------------------------------------------------------------------------------------------------------------
};
