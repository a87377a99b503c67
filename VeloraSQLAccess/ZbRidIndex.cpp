/*
 * Holds the process-wide slot for the index factory, null until set.
 */
#include "ZbRidIndex.h"

inline namespace VEMB_PRISMARA_ {

ZbRidIndex::Factory& ZbRidIndex::factory() {
    static Factory f = nullptr;
    return f;
}

}  // namespace VEMB_PRISMARA_
