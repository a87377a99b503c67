//
// QNVersionLinkEntity.cpp
//

#include "QNVersionLinkEntity.h"

#include <cassert>

#include <DateTime.h>
#include <ZbDatabase.h>
#include "QNVersionLink.h"

//--------------------------------------------------------------------------------------------------------------

// QNVersionLinkEntity

//--------------------------------------------------------------------------------------------------------------
QNVersionLinkEntity::QNVersionLinkEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
	: ZbTableEntity<QNVersionLink>(std::move(tableName), std::move(databaseManager), database)
{
	// Define our schema
	addFieldWithType(ZbModelId,		kIntegerPrimaryKey);
	// Both ids are plain int64_t in the model, so an unset one is stored as 0 and not as null;
	// note is optional and can be null.
	addFieldWithType(QNVersionLinkVersionId,		kInteger,		zbBindInt64<&QNVersionLink::cacheVersionId>());
	// Together with versionId this forms the unique index below: the pairs (1, 2) and (1, 3) can
	// both exist, but a second (1, 2) cannot.
	addFieldWithType(QNVersionLinkAlbumId,		kInteger,		zbBindInt64<&QNVersionLink::cacheAlbumId>());
	addFieldWithType(QNVersionLinkNote,		kVarchar,		zbBindText<&QNVersionLink::cacheNote>());

	// Define multi-column indexes
	addMultiColumnIndexUnique({QNVersionLinkVersionId, QNVersionLinkAlbumId, }, true);

	setModelClass(&QNVersionLink::staticClass());
}

//--------------------------------------------------------------------------------------------------------------
void QNVersionLinkEntity::persistModel(ZbModel& model)
{
	// The model must already be owned by a shared_ptr, or shared_from_this fails.
	cacheModel(model.shared_from_this());

	QNVersionLink*	versionLink = dynamic_cast<QNVersionLink*>(&model);
	assert(versionLink && "Wrong type of class passed to persistModel:");

	platform::Array	args;
	// One slot for each of the four columns declared in the constructor; a new column needs a
	// value here too.
	args.reserve(4);

	// The id is not generated here, so the caller has to set it before persisting.
	assert(!versionLink->modelIdAsNumber().isNull() && "No model id set for this versionLink");

	// From here the order must stay id, versionId, albumId, note, as in the schema, because the
	// arguments carry no column names.
	args.push_back(versionLink->modelIdAsNumber());
	args.push_back(platform::Value(versionLink->versionId()));
	args.push_back(platform::Value(versionLink->albumId()));
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(versionLink->note()), args);

	executeUpdateWithArgs(persistModelSql(), platform::Value(args));

	model.setIsPersisted();
}

//--------------------------------------------------------------------------------------------------------------

