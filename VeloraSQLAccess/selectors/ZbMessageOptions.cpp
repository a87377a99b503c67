/*
 * Publishes the two getters under their names and hands out shared instances from a table indexed
 * by result kind, then argument count, so equal requests within its bounds get the same object.
 */
#include "ZbMessageOptions.h"

#include <array>

inline namespace VEMB_PRISMARA_ {

const platform::ClassDescriptor& ZbMessageOptions::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbMessageOptions>("ZbMessageOptions", &platform::Object::staticClass())
                                                    .getter<&ZbMessageOptions::returnType>("returnType")
                                                    .getter<&ZbMessageOptions::numberOfArguments>("numberOfArguments")
                                                    .build();
    return d;
}

std::shared_ptr<ZbMessageOptions> ZbMessageOptions::messageOptionsForCountReturnType(uint64_t count, int32_t returnType) {
    using Row = std::array<std::shared_ptr<ZbMessageOptions>, 5>;
    // Built once, on first use, and never released.
    static const std::array<Row, 3>* table = [] {
        auto* t = new std::array<Row, 3>();
        for (int32_t kind = 0; kind < 3; ++kind) {
            for (uint64_t n = 0; n < 5; ++n) (*t)[kind][n] = std::make_shared<ZbMessageOptions>(kind, n);
        }
        return t;
    }();
    // The array subscripts below check nothing, so the bounds must be tested first. Count 3 with
    // kind 1 reads row 1, column 3; count 5 stops here.
    if (count > 4 || returnType < 0 || returnType > 2) return nullptr;
    return (*table)[returnType][count];
}

}  // namespace VEMB_PRISMARA_
