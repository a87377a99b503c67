//
// Place_rowid.cpp
//

#include "Place_rowid.h"
#include "Place_rowidEntity.h"

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
const char* const		Place_rowidRowid		= "rowid";
// Shared by the setter and by Place_rowidEntity, which declares its column under this key, so a
// change here alters both.
const char* const		Place_rowidNodeno		= "nodeno";

//--------------------------------------------------------------------------------------------------------------
Place_rowid::~Place_rowid() = default;

//--------------------------------------------------------------------------------------------------------------
platform::Value Place_rowid::rowid() const
{
	return lockedGet(_rowid);
}

// Place_rowidEntity binds its key column to this method, so a value read from a row arrives here
// without being written back.
void Place_rowid::cacheRowid(platform::Value rowid)
{
	lockedSet(_rowid, std::move(rowid));
}

void Place_rowid::setRowid(platform::Value rowid)
{
	// Setting the rowid it already has is a no-op, so repeated calls cost no write.
	if ( this->rowid() != rowid )
	{
		// Writes first and caches second, so memory does not run ahead of a write that throws.
		writeValueToField(rowid, Place_rowidRowid);
		cacheRowid(rowid);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<std::string> Place_rowid::nodeno() const
{
	return lockedGet(_nodeno);
}

// Also the target of a column binder, here the text one, which is why it must not write the field.
void Place_rowid::cacheNodeno(std::optional<std::string> nodeno)
{
	lockedSet(_nodeno, std::move(nodeno));
}

void Place_rowid::setNodeno(std::optional<std::string> nodeno)
{
	// The comparison covers the empty case: nullopt to nullopt does nothing, nullopt to "7"
	// writes.
	if ( this->nodeno() != nodeno )
	{
		writeValueToField(zbObjectOrNull(nodeno), Place_rowidNodeno);
		cacheNodeno(nodeno);
	}
}

//--------------------------------------------------------------------------------------------------------------
const platform::ClassDescriptor& Place_rowid::staticClass()
{
	// Initialized once, even under concurrent first calls. The entity passes its address to
	// setModelClass, which works because a static outlives the call.
	static const platform::ClassDescriptor& d =
		platform::ClassBuilder<Place_rowid>("Place_rowid", &ZbModel::staticClass())
			.getter<&Place_rowid::rowid>("rowid")
			.getter<&Place_rowid::nodeno>("nodeno")
			.build();
	return d;
}
