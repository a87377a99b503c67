//
// AlbumEntity.h
//

#pragma once

#include <ZbColumnBinding.h>
#include <ZbTableEntity.h>

#include "Album.h"

//--------------------------------------------------------------------------------------------------------------
class AlbumEntity : public ZbTableEntity<Album>
{
public:
	AlbumEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

	// Writes all seven columns, so the model must be an Album with its id set and must be held by
	// a shared_ptr.
	void persistModel(ZbModel& model) override;

//--------------------------------------------------------------------------------------------------------------
};
