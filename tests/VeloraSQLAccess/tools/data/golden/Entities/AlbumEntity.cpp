//
// AlbumEntity.cpp
//

#include "AlbumEntity.h"

#include <cassert>

#include <DateTime.h>
#include <ZbDatabase.h>
#include "Album.h"

//--------------------------------------------------------------------------------------------------------------

// AlbumEntity

//--------------------------------------------------------------------------------------------------------------
AlbumEntity::AlbumEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
	: ZbTableEntity<Album>(std::move(tableName), std::move(databaseManager), database)
{
	// Define our schema
	addFieldWithType(ZbModelId,		kIntegerPrimaryKey);
	// The order of these calls is the column order, and persistModel pushes its arguments in the
	// same order. A column added or moved here must be added or moved there too.
	addFieldWithTypeOptions(ZbUuid,		kVarchar,		kCreateIndex,		zbBindText<&Album::cacheUuid>());
	addFieldWithType(AlbumName,		kVarchar,		zbBindText<&Album::cacheName>());
	addFieldWithType(AlbumRating,		kInteger,		zbBindInt64<&Album::cacheRating>());
	addFieldWithType(AlbumWeight,		kDecimal,		zbBindDouble<&Album::cacheWeight>());
	addFieldWithType(AlbumThumb,		kDataBlob,		zbBindData<&Album::cacheThumb>());
	addFieldWithType(ZbCreateDate,		kTimestamp,		zbBindDate<&Album::cacheCreateDate>());

	setModelClass(&Album::staticClass());
}

//--------------------------------------------------------------------------------------------------------------
void AlbumEntity::persistModel(ZbModel& model)
{
	// The model must already be owned by a shared_ptr for shared_from_this to work.
	cacheModel(model.shared_from_this());

	Album*	album = dynamic_cast<Album*>(&model);
	assert(album && "Wrong type of class passed to persistModel:");

	// The creation date written is the time of this call, not the date cached in the model. With
	// the clock at 1000, the row gets 1000.
	platform::Date		now = platform::now();
	platform::Array	args;
	// One slot for each of the seven columns declared in the constructor.
	args.reserve(7);

	assert(!album->modelIdAsNumber().isNull() && "No model id set for this album");

	args.push_back(album->modelIdAsNumber());
	// A missing uuid, name or thumb still takes up a place as a null, so the values after it stay
	// aligned with their columns.
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(album->uuid()), args);
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(album->name()), args);
	args.push_back(platform::Value(album->rating()));
	args.push_back(platform::Value(album->weight()));
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(album->thumb()), args);
	args.push_back(platform::Value(now));

	executeUpdateWithArgs(persistModelSql(), platform::Value(args));

	// Marked only after the update has been handed over.
	model.setIsPersisted();
}

//--------------------------------------------------------------------------------------------------------------

