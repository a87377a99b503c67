#pragma once
// A set of models, the answer of the model queries: the references in one
// array in the order they came, with a hash index of their addresses. One
// block for the references and one for the index instead of a node per model,
// and iteration walks the models in the order they were loaded. A removal
// moves the last reference into the hole, so no order is promised.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZbDenseIndex.h"

inline namespace VEMB_PRISMARA_ {

class ZbModel;
using ZbModelPtr = std::shared_ptr<ZbModel>;
using ZbModelArray = std::vector<ZbModelPtr>;

// nullopt where the answer is nil.
class ZbModelSet {
public:
    using value_type = ZbModelPtr;
    using key_type = ZbModelPtr;
    using size_type = size_t;
    using const_iterator = ZbModelArray::const_iterator;
    using iterator = const_iterator;

    ZbModelSet() = default;
    explicit ZbModelSet(size_t count) { reserve(count); }
    ZbModelSet(std::initializer_list<ZbModelPtr> models) { insert(models.begin(), models.end()); }
    template <class It>
    ZbModelSet(It first, It last) {
        insert(first, last);
    }

    const_iterator begin() const { return m_models.begin(); }
    const_iterator end() const { return m_models.end(); }
    const_iterator cbegin() const { return m_models.begin(); }
    const_iterator cend() const { return m_models.end(); }
    size_t size() const { return m_models.size(); }
    bool empty() const { return m_models.empty(); }

    void reserve(size_t count) {
        m_models.reserve(count);
        m_index.reserve(count);
    }
    void clear() {
        m_models = {};
        m_index.clear();
    }

    std::pair<const_iterator, bool> insert(ZbModelPtr model) {
        const ZbModel* m = model.get();
        const auto at = static_cast<uint32_t>(m_models.size());
        // In the array first, so that the index never holds a position without a model.
        m_models.push_back(std::move(model));
        const uint32_t found = m_index.findOrInsert(hashOf(m), at, [&](uint32_t p) { return m_models[p].get() == m; });
        if (found == ZbDenseIndex::kNone) return {m_models.begin() + at, true};
        m_models.pop_back();
        return {m_models.begin() + found, false};
    }
    template <class It>
    void insert(It first, It last) {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
            m_index.reserve(m_models.size() + static_cast<size_t>(std::distance(first, last)));
        }
        for (; first != last; ++first) insert(*first);
    }
    template <class... A>
    std::pair<const_iterator, bool> emplace(A&&... args) {
        return insert(ZbModelPtr(std::forward<A>(args)...));
    }

    const_iterator find(const ZbModelPtr& model) const {
        uint32_t at = findPosition(model.get(), hashOf(model.get()));
        return at == ZbDenseIndex::kNone ? end() : m_models.begin() + at;
    }
    size_t count(const ZbModelPtr& model) const { return find(model) == end() ? 0 : 1; }
    bool contains(const ZbModelPtr& model) const { return find(model) != end(); }

    size_t erase(const ZbModelPtr& model) {
        uint32_t at = findPosition(model.get(), hashOf(model.get()));
        if (at == ZbDenseIndex::kNone) return 0;
        eraseAt(at);
        return 1;
    }
    // Answers the place of the next model to look at: the one moved into the hole.
    const_iterator erase(const_iterator it) {
        const auto at = static_cast<uint32_t>(it - m_models.begin());
        eraseAt(at);
        return m_models.begin() + at;
    }

    friend bool operator==(const ZbModelSet& a, const ZbModelSet& b) {
        if (a.size() != b.size()) return false;
        return std::all_of(a.begin(), a.end(), [&](const ZbModelPtr& m) { return b.contains(m); });
    }

private:
    static uint32_t hashOf(const ZbModel* model) { return zbHashId(reinterpret_cast<uintptr_t>(model)); }
    uint32_t findPosition(const ZbModel* model, uint32_t h) const {
        return m_index.find(h, [&](uint32_t at) { return m_models[at].get() == model; });
    }
    void eraseAt(uint32_t at) {
        m_index.erase(hashOf(m_models[at].get()), at);
        const auto last = static_cast<uint32_t>(m_models.size() - 1);
        if (at != last) {
            m_index.move(hashOf(m_models[last].get()), last, at);
            m_models[at] = std::move(m_models[last]);
        }
        m_models.pop_back();
    }

    ZbModelArray m_models;
    ZbDenseIndex m_index;
};

}  // namespace VEMB_PRISMARA_
