//
// FixtureDatabase.cpp
//

#include "FixtureDatabase.h"

#include "AlbumEntity.h"
#include "Album.h"
#include "Place_nodeEntity.h"
#include "Place_node.h"
#include "Place_parentEntity.h"
#include "Place_parent.h"
#include "Place_rowidEntity.h"
#include "Place_rowid.h"
#include "QNVersionLinkEntity.h"
#include "QNVersionLink.h"

#include <Strings.h>
#include <ZbKDatabaseManager.h>
#include <ZbModelFilter.h>

//--------------------------------------------------------------------------------------------------------------

// FixtureDatabase

//--------------------------------------------------------------------------------------------------------------

FixtureDatabase::FixtureDatabase(const std::string& path)
	: ZbDatabase(platform::deletingLastPathComponent(path))
{
	// The path is split in two: for /tmp/x/Fixture.db the base class gets /tmp/x and this keeps
	// Fixture.db. Opening joins them again.
	_databaseName = platform::lastPathComponent(path);
	setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
}

std::shared_ptr<ZbKDatabaseManager> FixtureDatabase::databaseManager()
{
	return databaseManagerForName(_databaseName);
}

//--------------------------------------------------------------------------------------------------------------
bool FixtureDatabase::openDatabaseWithOptions(ZbDatabaseOptions options)
{
	// A second call on an open database changes nothing: its options are ignored and the answer is
	// true.
	if ( ! isOpen())
	{
		// This has to come before the manager is opened, because openAsReadOnly is passed
		// readOnly(). Options of 0 give a writable database.
		setReadOnly((options & kOpenReadOnly) != 0);

		std::string			fixturePath = platform::appendingPathComponent(databaseDirectoryPath(), _databaseName);
		std::shared_ptr<ZbKDatabaseManager>	fixtureDbMgr = ZbKDatabaseManager::initWithPath(fixturePath);

		// Everything inside uses shared_from_this, so the database must be owned by a shared_ptr,
		// as make_shared provides. That also rules out doing this work in the constructor.
		if (fixtureDbMgr->openAsReadOnly(readOnly()))
		{
			// Set ourself as the default database.
			ZbDatabase::setDefaultDatabase(shared_from_this());

			// Registered under the same name that databaseManager() looks up.
			addDatabaseManagerForName(fixtureDbMgr, _databaseName);

			// Create entities and schema if missing.
			std::shared_ptr<AlbumEntity>	albumEntity = std::make_shared<AlbumEntity>("Album", fixtureDbMgr, shared_from_this());

			// The address of the static class descriptor is the key, so entityForClass must be
			// given that same descriptor. The four tables below follow the same steps: build,
			// register, create.
			addEntityForClass(albumEntity, &Album::staticClass());
			albumEntity->createTableIfMissing();

			std::shared_ptr<Place_nodeEntity>	place_nodeEntity = std::make_shared<Place_nodeEntity>("Place_node", fixtureDbMgr, shared_from_this());

			addEntityForClass(place_nodeEntity, &Place_node::staticClass());
			place_nodeEntity->createTableIfMissing();

			std::shared_ptr<Place_parentEntity>	place_parentEntity = std::make_shared<Place_parentEntity>("Place_parent", fixtureDbMgr, shared_from_this());

			addEntityForClass(place_parentEntity, &Place_parent::staticClass());
			place_parentEntity->createTableIfMissing();

			std::shared_ptr<Place_rowidEntity>	place_rowidEntity = std::make_shared<Place_rowidEntity>("Place_rowid", fixtureDbMgr, shared_from_this());

			addEntityForClass(place_rowidEntity, &Place_rowid::staticClass());
			place_rowidEntity->createTableIfMissing();

			std::shared_ptr<QNVersionLinkEntity>	versionLinkEntity = std::make_shared<QNVersionLinkEntity>("QNVersionLink", fixtureDbMgr, shared_from_this());

			addEntityForClass(versionLinkEntity, &QNVersionLink::staticClass());
			versionLinkEntity->createTableIfMissing();

			// Set only once every entity is registered, so isOpen() does not turn true halfway
			// through the setup.
			setIsOpen(true);

			setSynchronicity(kDBSynchronousOff);
			//setLockingModeToExclusive(true);
		}

	}

	// If the manager fails to open, the flag was not set here, so a later call tries again.
	return isOpen();
}
