//
// Place_parent.cpp
//

#include "Place_parent.h"
#include "Place_parentEntity.h"

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
const char* const		Place_parentNodeno		= "nodeno";
// Must match the column name, since setParentnode passes it as the field to write.
const char* const		Place_parentParentnode		= "parentnode";

//--------------------------------------------------------------------------------------------------------------
Place_parent::~Place_parent() = default;

//--------------------------------------------------------------------------------------------------------------
platform::Value Place_parent::nodeno() const
{
	return lockedGet(_nodeno);
}

// For values that already match the stored row: it replaces the member and leaves the field alone.
void Place_parent::cacheNodeno(platform::Value nodeno)
{
	lockedSet(_nodeno, std::move(nodeno));
}

void Place_parent::setNodeno(platform::Value nodeno)
{
	// The accessor is called through this-> because the parameter has the same name. An equal
	// value ends the call with no write.
	if ( this->nodeno() != nodeno )
	{
		writeValueToField(nodeno, Place_parentNodeno);
		// Done after the write, so a throwing write leaves nodeno() as it was.
		cacheNodeno(nodeno);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<std::string> Place_parent::parentnode() const
{
	return lockedGet(_parentnode);
}

void Place_parent::cacheParentnode(std::optional<std::string> parentnode)
{
	lockedSet(_parentnode, std::move(parentnode));
}

void Place_parent::setParentnode(std::optional<std::string> parentnode)
{
	// nullopt and an empty string are different values here, so changing one into the other
	// reaches the database.
	if ( this->parentnode() != parentnode )
	{
		// zbObjectOrNull turns the optional into a Value, with nullopt becoming null.
		writeValueToField(zbObjectOrNull(parentnode), Place_parentParentnode);
		cacheParentnode(parentnode);
	}
}

//--------------------------------------------------------------------------------------------------------------
const platform::ClassDescriptor& Place_parent::staticClass()
{
	// A function-local static, so the builder runs once and the returned reference stays valid
	// afterwards.
	static const platform::ClassDescriptor& d =
		platform::ClassBuilder<Place_parent>("Place_parent", &ZbModel::staticClass())
			.getter<&Place_parent::nodeno>("nodeno")
			.getter<&Place_parent::parentnode>("parentnode")
			.build();
	return d;
}
