//
// Album.cpp
//

#include "Album.h"
#include "AlbumEntity.h"

//--------------------------------------------------------------------------------------------------------------
// Attribute keys
const char* const		AlbumName		= "name";
// The setters hand these strings to writeValueToField to name the field they change. There is no
// key for createDate here, because its setter uses ZbCreateDate.
const char* const		AlbumRating		= "rating";
const char* const		AlbumWeight		= "weight";
const char* const		AlbumThumb		= "thumb";

//--------------------------------------------------------------------------------------------------------------
Album::~Album() = default;

//--------------------------------------------------------------------------------------------------------------
std::optional<std::string> Album::name() const
{
	return lockedGet(_name);
}

// Changes the member alone and writes no field, which suits a value that is already stored. Use
// setName for a real change.
void Album::cacheName(std::optional<std::string> name)
{
	lockedSet(_name, std::move(name));
}

void Album::setName(std::optional<std::string> name)
{
	// Two empty optionals compare equal and skip the write, but nullopt and an empty string
	// differ, so going from one to the other is written. The this-> is needed because the
	// parameter hides the method.
	if ( this->name() != name )
	{
		// The field is written before the member changes, so if the write throws, name() still
		// returns the old value.
		writeValueToField(zbObjectOrNull(name), AlbumName);
		cacheName(name);
	}
}

//--------------------------------------------------------------------------------------------------------------
int64_t Album::rating() const
{
	return lockedGet(_rating);
}

void Album::cacheRating(int64_t rating)
{
	lockedSet(_rating, std::move(rating));
}

void Album::setRating(int64_t rating)
{
	// With a rating of 3, setRating(3) does nothing, while setRating(4) writes the field and then
	// updates the member.
	if ( this->rating() != rating )
	{
		writeValueToField(platform::Value(rating), AlbumRating);
		cacheRating(rating);
	}
}

//--------------------------------------------------------------------------------------------------------------
double Album::weight() const
{
	return lockedGet(_weight);
}

void Album::cacheWeight(double weight)
{
	lockedSet(_weight, std::move(weight));
}

void Album::setWeight(double weight)
{
	// This is an exact floating-point comparison. Moving from 0.0 to -0.0 counts as no change,
	// while NaN never equals itself and so is written again on each call.
	if ( this->weight() != weight )
	{
		writeValueToField(platform::Value(weight), AlbumWeight);
		cacheWeight(weight);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<platform::Data> Album::thumb() const
{
	return lockedGet(_thumb);
}

void Album::cacheThumb(std::optional<platform::Data> thumb)
{
	lockedSet(_thumb, std::move(thumb));
}

void Album::setThumb(std::optional<platform::Data> thumb)
{
	// Unlike the other setters, this one does not compare first, so setting the same data twice
	// writes it twice.
	if (true)
	{
		writeValueToField(zbObjectOrNull(thumb), AlbumThumb);
		cacheThumb(thumb);
	}
}

//--------------------------------------------------------------------------------------------------------------
std::optional<platform::Date> Album::createDate() const
{
	return lockedGet(_createDate);
}

void Album::cacheCreateDate(std::optional<platform::Date> createDate)
{
	lockedSet(_createDate, std::move(createDate));
}

void Album::setCreateDate(std::optional<platform::Date> createDate)
{
	if ( this->createDate() != createDate )
	{
		// The key comes from the base library and not from this file's list, so the date goes to
		// the field shared under that name.
		writeValueToField(zbObjectOrNull(createDate), ZbCreateDate);
		cacheCreateDate(createDate);
	}
}

//--------------------------------------------------------------------------------------------------------------
const platform::ClassDescriptor& Album::staticClass()
{
	// Built on the first call and reused after that; C++ makes this initialization run once even
	// when threads race. A new property needs its own getter line in this chain.
	static const platform::ClassDescriptor& d =
		platform::ClassBuilder<Album>("Album", &ZbUuidModel::staticClass())
			.getter<&Album::name>("name")
			.getter<&Album::rating>("rating")
			.getter<&Album::weight>("weight")
			.getter<&Album::thumb>("thumb")
			.getter<&Album::createDate>("createDate")
			.build();
	return d;
}
