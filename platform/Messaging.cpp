#include "Messaging.h"

#include <cctype>
#include <string>

#include "ClassDescriptor.h"
#include "Exception.h"

namespace platform {

Value performSelector(const Value& target, std::string_view selector, const Value* argument) {
    unsigned arity = selector.ends_with(':') ? 1 : 0;
    if (target.isObject()) {
        const Member* m = target.object()->classDescriptor().findMember(selector);
        if (m && m->arity() == arity) {
            if (arity == 0) return m->perform(*target.object());
            return m->perform(*target.object(), std::span<const Value>(argument, 1));
        }
    }
    throw Exception(kInvalidArgumentException, "-" + std::string(selector) + ": unrecognized selector sent to " + target.description());
}

void setValueForKey(const Value& target, const Value& value, std::string_view key) {
    if (target.isObject() && !key.empty()) {
        std::string setter = "set" + std::string(key) + ":";
        setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
        const Member* m = target.object()->classDescriptor().findMember(setter);
        if (m && m->arity() == 1) {
            m->perform(*target.object(), std::span<const Value>(&value, 1));
            return;
        }
    }
    throw Exception(kUnknownKeyException, target.description() + " is not key value coding-compliant for the key " + std::string(key));
}

}  // namespace platform
