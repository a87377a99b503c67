#pragma once
// A node that answers its limit, or every version, without its child's answer.
// It has no SQL form.

#include <memory>

#include "QNSelect.h"

inline namespace RM31_ {

class QNInvertSelect : public QNSelect {
public:
    QNInvertSelect() = default;
    explicit QNInvertSelect(QNSelectPtr select);
    ~QNInvertSelect() override;

    static std::shared_ptr<QNInvertSelect> invertSelect(QNSelectPtr select) { return std::make_shared<QNInvertSelect>(std::move(select)); }

    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
    // Always nothing.
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;
    // Kept and handed to the child too, so that inverted criteria stop as well.
    void setCanceler(std::shared_ptr<ZbKCanceler> canceler) override;

    const QNSelectPtr& select() const { return m_select; }

private:
    QNSelectPtr m_select;
};

}  // namespace RM31_
