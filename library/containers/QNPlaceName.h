#pragma once
// One row of the QNPlaceName table: a place's name in one language.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDatabase;
class QNPlace;

class QNPlaceName : public QNModel, public ZbModelQueries<QNPlaceName> {
public:
    PLATFORM_DECLARE_CLASS()

    platform::Value placeId() const { return lockedGet(m_placeId); }
    std::optional<std::string> language() const { return lockedGet(m_language); }
    // The name itself, which description answers too.
    std::optional<std::string> placeNameDescription() const { return lockedGet(m_description); }
    std::string description() const override;
    // The place in the name's database; nullptr without a place id.
    std::shared_ptr<QNPlace> place() const;

    void cachePlaceId(platform::Value v) { lockedSet(m_placeId, std::move(v)); }
    void cacheLanguage(std::optional<std::string> v) { lockedSet(m_language, std::move(v)); }
    void cacheDescription(std::optional<std::string> v) { lockedSet(m_description, std::move(v)); }

    // The ids of the places with a name in the language (or in none) that
    // matches the ready LIKE pattern; nil language is the preferred one, nil
    // database the default one. One search is remembered per pattern and
    // language.
    static std::optional<platform::ValueSet> placeIdsForLikePatternForLanguageFromDatabase(const std::string& pattern,
                                                                                          const std::optional<std::string>& language,
                                                                                          const std::shared_ptr<QNDatabase>& database);

private:
    platform::Value m_placeId;
    std::optional<std::string> m_language;
    std::optional<std::string> m_description;
};

}  // namespace RM31_
