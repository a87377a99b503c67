//
// Album.h
//

#pragma once

#include <ZbModelQueries.h>
#include <ZbObjectOrNull.h>
#include <ZbUuidModel.h>

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
extern const char* const		AlbumName;
// A namespace-scope const has internal linkage by default, so extern is what lets other files
// share the definitions in Album.cpp.
extern const char* const		AlbumRating;
extern const char* const		AlbumWeight;
extern const char* const		AlbumThumb;

//--------------------------------------------------------------------------------------------------------------
class Album : public ZbUuidModel, public ZbModelQueries<Album>
{
protected:
	// Starts as nullopt, which is distinct from an empty string.
	std::optional<std::string>		_name{};
	// Starts at 0, so an unset rating cannot be told from a real 0; the same holds for the weight.
	int64_t		_rating{};
	double		_weight{};
	std::optional<platform::Data>		_thumb{};
	std::optional<platform::Date>		_createDate{};

public:
	// The class has no other declaration of staticClass(), which Album.cpp defines, so it has to
	// come from this macro.
	PLATFORM_DECLARE_CLASS()

	~Album() override;

//--------------------------------------------------------------------------------------------------------------
// Property Accessors
//--------------------------------------------------------------------------------------------------------------
	std::optional<std::string> name() const;
	// The cache methods change memory only, while the set methods also write the field.
	void cacheName(std::optional<std::string> name);
	void setName(std::optional<std::string> name);

	int64_t rating() const;
	void cacheRating(int64_t rating);
	void setRating(int64_t rating);

	double weight() const;
	void cacheWeight(double weight);
	void setWeight(double weight);

	std::optional<platform::Data> thumb() const;
	void cacheThumb(std::optional<platform::Data> thumb);
	// Writes on every call, even when the data is unchanged.
	void setThumb(std::optional<platform::Data> thumb);

	// Overrides a base method, so code holding a base reference gets the date kept in this class.
	std::optional<platform::Date> createDate() const override;
	void cacheCreateDate(std::optional<platform::Date> createDate);
	void setCreateDate(std::optional<platform::Date> createDate);

//--------------------------------------------------------------------------------------------------------------
};
