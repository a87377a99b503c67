/*
 * Submits the block to its queue without waiting for it, and does nothing when either is missing.
 */
#include "ZbTriggerEntry.h"

inline namespace VEMB_PRISMARA_ {

void ZbTriggerEntry::fire() const {
    if (_block && _queue) _queue->async(_block);
}

}  // namespace VEMB_PRISMARA_
