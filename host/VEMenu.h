#pragma once
// Menus the host shows, such as the context menu of a group or an item. An
// item names its action by selector ("contextMenuOpen:") and sends it to its
// target when chosen. A menu is built by one thread and then handed over.

#include <memory>
#include <string>
#include <vector>

#include "Value.h"

class VEMenuItem;

// What a menu item sends its action to.
class VEMenuTarget {
public:
    virtual ~VEMenuTarget() = default;
    virtual void performMenuActionSender(const std::string& action, VEMenuItem& sender) = 0;
};

class VEMenuItem {
public:
    VEMenuItem(std::string title, std::string action, std::string keyEquivalent)
        : m_title(std::move(title)), m_action(std::move(action)), m_keyEquivalent(std::move(keyEquivalent)) {}

    const std::string& title() const { return m_title; }
    const std::string& action() const { return m_action; }
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    // A group, a media object or anything else the item stands for.
    const platform::Value& representedObject() const { return m_representedObject; }
    void setRepresentedObject(platform::Value object) { m_representedObject = std::move(object); }
    // Kept for the item's lifetime.
    const std::shared_ptr<VEMenuTarget>& target() const { return m_target; }
    void setTarget(std::shared_ptr<VEMenuTarget> target) { m_target = std::move(target); }

    // What choosing the item does: the action goes to the target. False when
    // the item has no target or no action.
    bool performAction();

private:
    std::string m_title, m_action, m_keyEquivalent;
    platform::Value m_representedObject;
    std::shared_ptr<VEMenuTarget> m_target;
};
using VEMenuItemPtr = std::shared_ptr<VEMenuItem>;

class VEMenu {
public:
    explicit VEMenu(std::string title) : m_title(std::move(title)) {}

    const std::string& title() const { return m_title; }
    bool autoenablesItems() const { return m_autoenablesItems; }
    void setAutoenablesItems(bool autoenables) { m_autoenablesItems = autoenables; }
    void addItem(VEMenuItemPtr item) { m_items.push_back(std::move(item)); }
    const std::vector<VEMenuItemPtr>& items() const { return m_items; }
    size_t numberOfItems() const { return m_items.size(); }

private:
    std::string m_title;
    bool m_autoenablesItems = true;
    std::vector<VEMenuItemPtr> m_items;
};
using VEMenuPtr = std::shared_ptr<VEMenu>;
