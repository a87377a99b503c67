//
// Place_parent.h
//

#pragma once

#include <ZbModelQueries.h>
#include <ZbObjectOrNull.h>
#include <ZbModel.h>

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
extern const char* const		Place_parentNodeno;
// extern gives the constant external linkage, so all users share the one in Place_parent.cpp.
extern const char* const		Place_parentParentnode;

//--------------------------------------------------------------------------------------------------------------
class Place_parent : public ZbModel, public ZbModelQueries<Place_parent>
{
protected:
	// Generic here, while the parent below is optional text, so comparing the two in C++ needs a
	// conversion first.
	platform::Value		_nodeno{};
	// Empty until a value is cached or set.
	std::optional<std::string>		_parentnode{};

public:
	// staticClass() is declared through this macro.
	PLATFORM_DECLARE_CLASS()

	~Place_parent() override;

//--------------------------------------------------------------------------------------------------------------
// Property Accessors
//--------------------------------------------------------------------------------------------------------------
	platform::Value nodeno() const;
	void cacheNodeno(platform::Value nodeno);
	void setNodeno(platform::Value nodeno);

	std::optional<std::string> parentnode() const;
	// Replaces the value in memory only; setParentnode is the one that also writes the field.
	void cacheParentnode(std::optional<std::string> parentnode);
	void setParentnode(std::optional<std::string> parentnode);

//--------------------------------------------------------------------------------------------------------------
};
