/*
 * Looks a selector up in the target's class descriptor and performs the member found, or throws
 * when there is no object, member or matching arity.
 */
#include "Messaging.h"

#include <string>

#include "ClassDescriptor.h"
#include "Exception.h"

namespace platform {

Value performSelector(const Value& target, std::string_view selector, const Value* argument) {
    // A trailing colon means one argument: "name:" needs a member of arity 1 and an argument
    // pointing to one Value.
    unsigned arity = selector.ends_with(':') ? 1 : 0;
    if (target.isObject()) {
        const Member* m = target.object()->classDescriptor().findMember(selector);
        if (m && m->arity() == arity) {
            if (arity == 0) return m->perform(*target.object());
            return m->perform(*target.object(), std::span<const Value>(argument, 1));
        }
    }
    raiseUnrecognizedSelector(selector, target);
}

void raiseUnrecognizedSelector(std::string_view selector, const Value& target) {
    throw Exception(kInvalidArgumentException, "-" + std::string(selector) + " unrecognized selector sent to " + target.description());
}

}  // namespace platform
