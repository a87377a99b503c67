#include "QNCustomSortOrder.h"

#include <algorithm>

#include "QNCustomSortEntry.h"
#include "QNCustomSortEntryEntity.h"
#include "QNDatabase.h"
#include "ZbModel.h"

inline namespace RM31_ {

const char* const kCustomPrefix = "custom";
const char* const kDefaultPurpose = "default";
const char* const kCustomOrderDefault = "custom.default";

QNCustomSortOrder::QNCustomSortOrder(const std::string& containerUuid, const std::string& purpose, const std::shared_ptr<QNDatabase>& database)
    : m_database(database), m_containerUuid(containerUuid), m_purpose(purpose) {}

std::shared_ptr<QNCustomSortOrder> QNCustomSortOrder::makeWithContainerUuidPurposeInDatabase(const std::string& containerUuid, const std::string& purpose,
                                                                                             const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNCustomSortOrder> order(new QNCustomSortOrder(containerUuid, purpose, database));
    order->loadCustomOrder();
    return order;
}

bool QNCustomSortOrder::loadCustomOrder() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_customEntries) return !m_customEntries->empty();
    }
    std::vector<std::shared_ptr<QNCustomSortEntry>> entries;
    std::shared_ptr<QNDatabase> db = database();
    std::shared_ptr<QNCustomSortEntryEntity> table = db ? db->customSortEntryEntity() : nullptr;
    if (table) {
        if (std::optional<ZbModelSet> rows =
                table->modelsWhere(std::string("purpose=? and containerUuid=?"), platform::Value(m_purpose), platform::Value(m_containerUuid))) {
            for (const ZbModelPtr& m : *rows) {
                if (auto e = std::dynamic_pointer_cast<QNCustomSortEntry>(m)) entries.push_back(std::move(e));
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a->orderNumber() != b->orderNumber() ? a->orderNumber() < b->orderNumber() : a->modelId() < b->modelId();
    });
    std::lock_guard<std::mutex> g(m_lock);
    // Another thread may have loaded meanwhile; the first load stays.
    if (m_customEntries) return !m_customEntries->empty();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::optional<std::string> u = entries[i]->objectUuid()) m_uuidToCustomEntry[*u] = i;
    }
    m_customEntries = std::move(entries);
    return !m_customEntries->empty();
}

bool QNCustomSortOrder::hasCustomOrder() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_customEntries && !m_customEntries->empty();
}

bool QNCustomSortOrder::containsObjectUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return false;
    std::lock_guard<std::mutex> g(m_lock);
    return m_uuidToCustomEntry.count(*uuid) != 0;
}

std::optional<std::vector<std::string>> QNCustomSortOrder::customOrderedUuids() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_customEntries || m_customEntries->empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *m_customEntries) {
        if (std::optional<std::string> u = e->objectUuid()) out.push_back(*u);
    }
    return out;
}

ZbModelArray QNCustomSortOrder::sortItemsAscending(const ZbModelArray& items, bool ascending) const {
    std::vector<ZbModelPtr> placed;
    ZbModelArray unplaced;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const size_t count = m_customEntries ? m_customEntries->size() : 0;
        placed.resize(count);
        for (const ZbModelPtr& item : items) {
            std::optional<std::string> u = item ? item->uuid() : std::nullopt;
            auto it = u ? m_uuidToCustomEntry.find(*u) : m_uuidToCustomEntry.end();
            if (it == m_uuidToCustomEntry.end()) {
                unplaced.push_back(item);
            } else {
                placed[it->second] = item;
            }
        }
    }
    ZbModelArray out;
    out.reserve(items.size());
    if (!ascending) std::reverse(placed.begin(), placed.end());
    for (ZbModelPtr& p : placed) {
        if (p) out.push_back(std::move(p));
    }
    out.insert(out.end(), unplaced.begin(), unplaced.end());
    return out;
}

void QNCustomSortOrder::addChangeObserver(const std::shared_ptr<platform::Object>& observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> g(m_lock);
    std::erase_if(m_observers, [](const auto& w) { return w.expired(); });
    for (const auto& w : m_observers) {
        if (w.lock() == observer) return;
    }
    m_observers.push_back(observer);
}

void QNCustomSortOrder::removeChangeObserver(const std::shared_ptr<platform::Object>& observer) {
    std::lock_guard<std::mutex> g(m_lock);
    std::erase_if(m_observers, [&](const auto& w) { return w.expired() || w.lock() == observer; });
}

std::string QNCustomSortOrder::description() const {
    std::string out = "QNCustomSortOrder <" + platform::addressText(this) + "> for container " + m_containerUuid + " for purpose " + m_purpose + ":\n";
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_customEntries) return out + "no custom sort entries loaded yet\n";
    if (m_customEntries->empty()) return out + "no custom sort entries\n";
    for (const auto& e : *m_customEntries) out += "  " + e->description() + "\n";
    return out;
}

}  // namespace RM31_
