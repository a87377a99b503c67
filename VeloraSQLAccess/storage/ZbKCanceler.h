#pragma once
// A shared cancel flag handed to queries; a result set whose canceler is set
// stops returning rows at its next step.

#include <atomic>
#include <memory>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbKCanceler : public platform::Object {
public:
    ZbKCanceler() = default;

    void setCanceled(bool canceled) { _canceled.store(canceled, std::memory_order_relaxed); }
    virtual bool canceled() const { return _canceled.load(std::memory_order_relaxed); }
    void skipProgressPanel(const platform::Value& /*sender*/) { setCanceled(true); }
    void cancelProgressPanel(const platform::Value& /*sender*/) { setCanceled(true); }

private:
    std::atomic<bool> _canceled{false};
};

}  // inline namespace VEMB_PRISMARA_
