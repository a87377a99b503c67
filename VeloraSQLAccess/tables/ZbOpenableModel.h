#pragma once
// A uuid model with an open state: while open, writes of fields that carry a
// change mask are collected instead of written.

#include <cstdint>

#include "ZbUuidModel.h"

inline namespace VEMB_PRISMARA_ {

class ZbOpenableModel : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()

    ZbOpenableModel() = default;

    bool isOpen() const override { return modelFlagForFlag(kZbModelOpen); }
    void setIsOpen(bool open) override { setModelFlagToForFlag(open, kZbModelOpen); }
    void includeInOpenChanges(uint64_t mask) override;
    // Ends the open state and answers the collected mask (0 when not open).
    uint64_t setToClosed() override;
    void open() override;
    // Hands an open model to its entity's updateModel.
    void close() override;
    uint64_t openChangesMask() const { return lockedGet(_openChangesMask); }

private:
    uint64_t _openChangesMask = 0;
};

}  // namespace VEMB_PRISMARA_
