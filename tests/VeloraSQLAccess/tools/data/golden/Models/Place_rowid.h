//
// Place_rowid.h
//

#pragma once

#include <ZbModelQueries.h>
#include <ZbObjectOrNull.h>
#include <ZbModel.h>

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
extern const char* const		Place_rowidRowid;
// Declared here because the entity's source uses the keys as well as the model's own.
extern const char* const		Place_rowidNodeno;

//--------------------------------------------------------------------------------------------------------------
class Place_rowid : public ZbModel, public ZbModelQueries<Place_rowid>
{
protected:
	// A generic Value, so unlike an int64_t it can be null while no rowid is known.
	platform::Value		_rowid{};
	// Optional text in this class, though Place_node and Place_parent keep their nodeno as a
	// generic Value.
	std::optional<std::string>		_nodeno{};

public:
	PLATFORM_DECLARE_CLASS()

	~Place_rowid() override;

//--------------------------------------------------------------------------------------------------------------
// Property Accessors
//--------------------------------------------------------------------------------------------------------------
	platform::Value rowid() const;
	// Used by the entity's binder, so its signature has to stay in step with zbBindIntNumber.
	void cacheRowid(platform::Value rowid);
	void setRowid(platform::Value rowid);

	std::optional<std::string> nodeno() const;
	void cacheNodeno(std::optional<std::string> nodeno);
	void setNodeno(std::optional<std::string> nodeno);

//--------------------------------------------------------------------------------------------------------------
};
