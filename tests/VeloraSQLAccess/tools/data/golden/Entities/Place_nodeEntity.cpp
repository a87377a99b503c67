//
// Place_nodeEntity.cpp
//

#include "Place_nodeEntity.h"

#include <cassert>

#include <DateTime.h>
#include <ZbDatabase.h>
#include "Place_node.h"

//--------------------------------------------------------------------------------------------------------------

// Place_nodeEntity

//--------------------------------------------------------------------------------------------------------------
Place_nodeEntity::Place_nodeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
	: ZbTableEntity<Place_node>(std::move(tableName), std::move(databaseManager), database)
{
	// Define our schema
	addFieldWithType(Place_nodeNodeno,		kIntegerPrimaryKey,		zbBindIntNumber<&Place_node::cacheNodeno>());
	// Second and last column, so it matches the second argument pushed in persistModel. The key
	// declared above it comes first.
	addFieldWithType(Place_nodeData,		kVarchar,		zbBindText<&Place_node::cacheData>());

	setModelClass(&Place_node::staticClass());
}

//--------------------------------------------------------------------------------------------------------------
void Place_nodeEntity::persistModel(ZbModel& model)
{
	// Needs a model already owned by a shared_ptr.
	cacheModel(model.shared_from_this());

	Place_node*	place_node = dynamic_cast<Place_node*>(&model);
	assert(place_node && "Wrong type of class passed to persistModel:");

	platform::Array	args;
	args.reserve(2);

	// The check is on the model id, while the value bound below comes from nodeno(), the getter of
	// the key column.
	assert(!place_node->modelIdAsNumber().isNull() && "No model id set for this place_node");

	// nodeno() is passed on as it is, whereas the text of data() first goes through
	// zbObjectOrNull. Either way a null keeps its place, so both arguments stay in column order.
	ZbEntity::addObjectOrNullToArray(place_node->nodeno(), args);
	ZbEntity::addObjectOrNullToArray(zbObjectOrNull(place_node->data()), args);

	executeUpdateWithArgs(persistModelSql(), platform::Value(args));

	// Comes after the update, so the model is not marked before its row has been handed over.
	model.setIsPersisted();
}

//--------------------------------------------------------------------------------------------------------------

