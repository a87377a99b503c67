//
// Place_nodeEntity.h
//

#pragma once

#include <ZbColumnBinding.h>
#include <ZbTableEntity.h>

#include "Place_node.h"

//--------------------------------------------------------------------------------------------------------------
class Place_nodeEntity : public ZbTableEntity<Place_node>
{
public:
	Place_nodeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

	// The model must be a Place_node with its id set and be held by a shared_ptr. Both columns are
	// written, the key first.
	void persistModel(ZbModel& model) override;

//--------------------------------------------------------------------------------------------------------------
};
