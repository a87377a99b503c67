#pragma once
// What an object implements to hear of changes of the objects it observes
// (stored queries, custom sort orders): the object that changed and the key
// of what changed, nothing for a change it does not name. Observed objects
// hold their observers without retaining them.

#include <optional>
#include <string>

#include "Value.h"

inline namespace RM31_ {

class QNChangeObserver {
public:
    virtual ~QNChangeObserver() = default;
    virtual void observeChangeToObjectForKeyPath(const platform::ObjectPtr& object, const std::optional<std::string>& keyPath) = 0;
};

}  // namespace RM31_
