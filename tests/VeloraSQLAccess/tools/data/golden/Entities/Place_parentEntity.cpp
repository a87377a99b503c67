//
// Place_parentEntity.cpp
//

#include "Place_parentEntity.h"

#include <cassert>

#include <DateTime.h>
#include <ZbDatabase.h>
#include "Place_parent.h"

//--------------------------------------------------------------------------------------------------------------

// Place_parentEntity

//--------------------------------------------------------------------------------------------------------------
Place_parentEntity::Place_parentEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
	: ZbTableEntity<Place_parent>(std::move(tableName), std::move(databaseManager), database)
{
	// Define our schema
	addFieldWithType(Place_parentNodeno,		kIntegerPrimaryKey,		zbBindIntNumber<&Place_parent::cacheNodeno>());
	// The parent's number is declared as text, so it is cached and written back as a string and
	// not as an integer like the key above.
	addFieldWithType(Place_parentParentnode,		kVarchar,		zbBindText<&Place_parent::cacheParentnode>());

	setModelClass(&Place_parent::staticClass());
}

//--------------------------------------------------------------------------------------------------------------
void Place_parentEntity::persistModel(ZbModel& model)
{
	// Runs before the type check, and needs a model that a shared_ptr already owns.
	cacheModel(model.shared_from_this());

	// The cast gives null for a model of another class, which the assert stops in debug builds.
	Place_parent*	place_parent = dynamic_cast<Place_parent*>(&model);
	assert(place_parent && "Wrong type of class passed to persistModel:");

	platform::Array	args;
	// Two columns, two arguments; a new field in the constructor needs its own push below.
	args.reserve(2);

	assert(!place_parent->modelIdAsNumber().isNull() && "No model id set for this place_parent");

	ZbEntity::addObjectOrNullToArray(place_parent->nodeno(), args);
	// A node without a parent value still adds a null here, so the statement always gets both
	// arguments.
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(place_parent->parentnode()), args);

	executeUpdateWithArgs(persistModelSql(), platform::Value(args));

	model.setIsPersisted();
}

//--------------------------------------------------------------------------------------------------------------

