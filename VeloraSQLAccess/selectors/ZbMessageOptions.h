#pragma once
// How a method named at run time is called: the kind of its result and how
// many object arguments it takes. Instances for 0 to 4 arguments and each
// kind come from one shared table.

#include <cstdint>
#include <memory>

#include "ClassDescriptor.h"

inline namespace VEMB_PRISMARA_ {

class ZbMessageOptions : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()

    enum ReturnType : int32_t { kReturnsObject = 0, kReturnsNothing = 1, kReturnsBool = 2 };

    ZbMessageOptions(int32_t returnType, uint64_t numberOfArguments) : m_returnType(returnType), m_numberOfArguments(numberOfArguments) {}

    // The shared instance; nullptr for a count above 4 or a kind other than 0, 1, 2.
    static std::shared_ptr<ZbMessageOptions> messageOptionsForCountReturnType(uint64_t count, int32_t returnType);
    // A new instance, the values not checked against the table's bounds.
    static std::shared_ptr<ZbMessageOptions> newMessageOptionsForCountReturnType(uint64_t count, int32_t returnType) {
        return std::make_shared<ZbMessageOptions>(returnType, count);
    }

    int32_t returnType() const { return m_returnType; }
    uint64_t numberOfArguments() const { return m_numberOfArguments; }

private:
    int32_t m_returnType;
    uint64_t m_numberOfArguments;
};

}  // namespace VEMB_PRISMARA_
