/*
 * Holds one process-wide pointer to the container functions, stored with release order and loaded
 * with acquire order, so readers see them filled in.
 */
#include "QNContainerParts.h"

#include <atomic>

inline namespace RM31_ {

namespace {

std::atomic<const QNContainerParts*> gInstalled{nullptr};

}  // namespace

const QNContainerParts* QNContainerParts::installed() { return gInstalled.load(std::memory_order_acquire); }

void QNContainerParts::install(const QNContainerParts* parts) { gInstalled.store(parts, std::memory_order_release); }

}  // namespace RM31_
