#pragma once
// Several property selects run as one compound statement on the properties
// database, sharing one list of matching unique-string ids that the string
// selection computes once and binds under "matchingStringIds".

#include <memory>

#include "QNSelectGroup.h"

inline namespace RM31_ {

class QNPropertySelectGroup : public QNSelectGroup {
public:
    QNPropertySelectGroup();
    ~QNPropertySelectGroup() override;

    static std::shared_ptr<QNPropertySelectGroup> groupWithCombineSubQueries(int32_t combine, std::vector<QNSelectPtr> subQueries) {
        return QNSelectGroup::groupWithCombineSubQueries<QNPropertySelectGroup>(combine, std::move(subQueries));
    }

    const QNSelectPtr& stringSelectionSelect() const { return m_stringSelectionSelect; }
    void setStringSelectionSelect(QNSelectPtr select) { m_stringSelectionSelect = std::move(select); }

    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

    // The binding variable name the children use for the string ids.
    static constexpr const char* kMatchingStringIds = "matchingStringIds";

private:
    QNSelectPtr m_stringSelectionSelect;
};

}  // namespace RM31_
