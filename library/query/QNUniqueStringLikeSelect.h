#pragma once
// The unique strings that match a LIKE pattern, the candidates first
// narrowed through the character index to the strings holding every byte of
// the search text and bound as one list.

#include <memory>
#include <optional>
#include <string>

#include "QNSelect.h"

inline namespace RM31_ {

class QNUniqueStringLikeSelect : public QNSelect {
public:
    // Column "modelId", table "QNUniqueString".
    QNUniqueStringLikeSelect();
    ~QNUniqueStringLikeSelect() override;

    // The text becomes the like string only when the predicate is a LIKE.
    static std::shared_ptr<QNUniqueStringLikeSelect> likeSelectForStringWherePredicate(const std::string& text,
                                                                                       const std::shared_ptr<QNWherePredicate>& predicate);

    const std::optional<std::string>& likeString() const { return m_likeString; }
    void setLikeString(std::optional<std::string> text) { m_likeString = std::move(text); }

    // The limit is not used.
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

private:
    std::optional<std::string> m_likeString;
};

}  // namespace RM31_
