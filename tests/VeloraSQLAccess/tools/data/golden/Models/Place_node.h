//
// Place_node.h
//

#pragma once

#include <ZbModelQueries.h>
#include <ZbObjectOrNull.h>
#include <ZbModel.h>

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
extern const char* const		Place_nodeNodeno;
// Defined in Place_node.cpp; without extern each including file would need its own constant.
extern const char* const		Place_nodeData;

//--------------------------------------------------------------------------------------------------------------
class Place_node : public ZbModel, public ZbModelQueries<Place_node>
{
protected:
	// Held as a generic Value and not as a typed member, so this class does not fix whether the
	// node number is numeric or text.
	platform::Value		_nodeno{};
	std::optional<std::string>		_data{};

public:
	// Supplies the declaration of staticClass() that Place_node.cpp defines.
	PLATFORM_DECLARE_CLASS()

	~Place_node() override;

//--------------------------------------------------------------------------------------------------------------
// Property Accessors
//--------------------------------------------------------------------------------------------------------------
	platform::Value nodeno() const;
	// Memory only, with no field write.
	void cacheNodeno(platform::Value nodeno);
	// Writes the field and then the member, and does neither when the value is unchanged.
	void setNodeno(platform::Value nodeno);

	std::optional<std::string> data() const;
	void cacheData(std::optional<std::string> data);
	void setData(std::optional<std::string> data);

//--------------------------------------------------------------------------------------------------------------
};
