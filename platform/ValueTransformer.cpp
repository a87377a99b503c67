/*
 * Keeps one process-wide table from name to shared transformer; look-up and registration lock the
 * same mutex, and registering a null pointer removes the name.
 */
#include "ValueTransformer.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Registry {
    std::mutex lock;
    // The transparent std::less<> lets find compare a string_view directly, without building a
    // std::string for each look-up.
    std::map<std::string, std::shared_ptr<ValueTransformer>, std::less<>> byName;
};

Registry& registry() {
    // Constructed on the first call, so registrations made during static initialization find it
    // ready.
    static Registry r;
    return r;
}

}  // namespace

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

void ValueTransformer::setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer, std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (transformer) {
        r.byName[std::string(name)] = std::move(transformer);
    } else {
        r.byName.erase(std::string(name));
    }
}

}  // namespace platform
