#include "VEMenu.h"

bool VEMenuItem::performAction() {
    if (!m_target || m_action.empty()) return false;
    // Held here too, in case the target drops the item while it acts.
    std::shared_ptr<VEMenuTarget> target = m_target;
    target->performMenuActionSender(m_action, *this);
    return true;
}
