//
// Place_rowidEntity.cpp
//

#include "Place_rowidEntity.h"

#include <cassert>

#include <DateTime.h>
#include <ZbDatabase.h>
#include "Place_rowid.h"

//--------------------------------------------------------------------------------------------------------------

// Place_rowidEntity

//--------------------------------------------------------------------------------------------------------------
Place_rowidEntity::Place_rowidEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
	: ZbTableEntity<Place_rowid>(std::move(tableName), std::move(databaseManager), database)
{
	// Define our schema
	addFieldWithType(Place_rowidRowid,		kIntegerPrimaryKey,		zbBindIntNumber<&Place_rowid::cacheRowid>());
	// Unlike the numeric key above, nodeno is text in this model, so its column needs the text
	// binder.
	addFieldWithType(Place_rowidNodeno,		kVarchar,		zbBindText<&Place_rowid::cacheNodeno>());

	setModelClass(&Place_rowid::staticClass());
}

//--------------------------------------------------------------------------------------------------------------
void Place_rowidEntity::persistModel(ZbModel& model)
{
	// shared_from_this needs a shared_ptr that already owns the model, so a stack object cannot be
	// passed in.
	cacheModel(model.shared_from_this());

	Place_rowid*	place_rowid = dynamic_cast<Place_rowid*>(&model);
	// The cast gives null for any other class. The check disappears under NDEBUG, so passing a
	// Place_rowid is the caller's duty.
	assert(place_rowid && "Wrong type of class passed to persistModel:");

	platform::Array	args;
	args.reserve(2);

	assert(!place_rowid->modelIdAsNumber().isNull() && "No model id set for this place_rowid");

	// Values follow the order in which the constructor declares the columns, rowid and then
	// nodeno. A missing value still takes its slot as null, so nothing after it shifts.
	ZbEntity::addObjectOrNullToArray(place_rowid->rowid(), args);
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(place_rowid->nodeno()), args);

	executeUpdateWithArgs(persistModelSql(), platform::Value(args));

	// Comes last, so an exception from the update leaves the model without this mark.
	model.setIsPersisted();
}

//--------------------------------------------------------------------------------------------------------------

