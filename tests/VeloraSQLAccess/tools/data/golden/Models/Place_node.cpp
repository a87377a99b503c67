//
// Place_node.cpp
//

#include "Place_node.h"
#include "Place_nodeEntity.h"

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
const char* const		Place_nodeNodeno		= "nodeno";
// Names the field that setData writes; the descriptor below repeats the same text as a literal, so
// a rename has to touch both.
const char* const		Place_nodeData		= "data";

//--------------------------------------------------------------------------------------------------------------
Place_node::~Place_node() = default;

//--------------------------------------------------------------------------------------------------------------
platform::Value Place_node::nodeno() const
{
	return lockedGet(_nodeno);
}

// Updates the member without writing the field, so the new value is not sent to the database from
// here.
void Place_node::cacheNodeno(platform::Value nodeno)
{
	lockedSet(_nodeno, std::move(nodeno));
}

void Place_node::setNodeno(platform::Value nodeno)
{
	if ( this->nodeno() != nodeno )
	{
		// nodeno is already a platform::Value, so it is passed as it is, while the optional in
		// setData first needs zbObjectOrNull.
		writeValueToField(nodeno, Place_nodeNodeno);
		cacheNodeno(nodeno);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<std::string> Place_node::data() const
{
	return lockedGet(_data);
}

void Place_node::cacheData(std::optional<std::string> data)
{
	lockedSet(_data, std::move(data));
}

void Place_node::setData(std::optional<std::string> data)
{
	// Clearing a value that is already empty is skipped, but replacing text with nullopt is a
	// change and writes null.
	if ( this->data() != data )
	{
		writeValueToField(zbObjectOrNull(data), Place_nodeData);
		// Follows the field write, so an exception there leaves the old text in memory.
		cacheData(data);
	}
}

//--------------------------------------------------------------------------------------------------------------
const platform::ClassDescriptor& Place_node::staticClass()
{
	// The descriptor is built once, on first use, and every later call returns the same reference.
	static const platform::ClassDescriptor& d =
		platform::ClassBuilder<Place_node>("Place_node", &ZbModel::staticClass())
			.getter<&Place_node::nodeno>("nodeno")
			.getter<&Place_node::data>("data")
			.build();
	return d;
}
