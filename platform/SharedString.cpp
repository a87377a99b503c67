#include "SharedString.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// Texts by content; a key views the text of its own entry. The last handle's
// release erases the entry unless a newer text of the same content took it.
struct Shard {
    std::mutex lock;
    std::unordered_map<std::string_view, std::weak_ptr<const std::string>> texts;
};

constexpr size_t kShards = 16;

std::array<Shard, kShards>& shards() {
    static auto* s = new std::array<Shard, kShards>;  // lives for the process: handles may outlive static destructors
    return *s;
}

struct Release {
    Shard* shard;
    void operator()(const std::string* text) const {
        {
            std::lock_guard<std::mutex> g(shard->lock);
            auto it = shard->texts.find(*text);
            if (it != shard->texts.end() && it->second.expired()) shard->texts.erase(it);
        }
        delete text;
    }
};

const std::string& emptyString() {
    static const std::string* s = new std::string;
    return *s;
}

}  // namespace

SharedString SharedString::interned(std::string_view text) {
    size_t h = std::hash<std::string_view>{}(text);
    Shard& shard = shards()[h % kShards];
    std::lock_guard<std::mutex> g(shard.lock);
    auto it = shard.texts.find(text);
    if (it != shard.texts.end()) {
        if (auto live = it->second.lock()) return SharedString(std::move(live));
        // Its last handle is going: a new text takes the entry (and its key).
        shard.texts.erase(it);
    }
    std::shared_ptr<const std::string> made(new std::string(text), Release{&shard});
    shard.texts.emplace(std::string_view(*made), made);
    return SharedString(std::move(made));
}

const std::string& SharedString::str() const { return m_text ? *m_text : emptyString(); }

}  // namespace platform
