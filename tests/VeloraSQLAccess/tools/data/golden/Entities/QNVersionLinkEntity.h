//
// QNVersionLinkEntity.h
//

#pragma once

#include <ZbColumnBinding.h>
#include <ZbTableEntity.h>

#include "QNVersionLink.h"

//--------------------------------------------------------------------------------------------------------------
class QNVersionLinkEntity : public ZbTableEntity<QNVersionLink>
{
public:
	// Besides the columns, construction declares a unique index over the versionId and albumId
	// pair, so a link between the two is held once.
	QNVersionLinkEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

	// Needs a QNVersionLink with its model id set.
	void persistModel(ZbModel& model) override;

//--------------------------------------------------------------------------------------------------------------
};
