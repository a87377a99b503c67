#pragma once
// An immutable text that equal values can share, or nothing (nil). Interned
// texts come from one process-wide table that holds each text only while
// some SharedString refers to it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SharedString {
public:
    SharedString() = default;
    // A text of its own, shared with nobody yet.
    explicit SharedString(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    // Shares a text that some other holder (a Value, say) keeps.
    explicit SharedString(std::shared_ptr<const std::string> text) : m_text(std::move(text)) {}
    // The one live SharedString of this text, made when there is none.
    static SharedString interned(std::string_view text);

    bool isNull() const { return !m_text; }
    explicit operator bool() const { return m_text != nullptr; }
    // The text; empty for nil.
    const std::string& str() const;
    std::optional<std::string> optional() const { return m_text ? std::optional<std::string>(*m_text) : std::nullopt; }
    // Whether two handles share one text object.
    bool sharesTextWith(const SharedString& other) const { return m_text == other.m_text; }

    friend bool operator==(const SharedString& a, const SharedString& b) {
        if (a.m_text == b.m_text) return true;
        return a.m_text && b.m_text && *a.m_text == *b.m_text;
    }

    const std::shared_ptr<const std::string>& sharedText() const { return m_text; }

private:
    std::shared_ptr<const std::string> m_text;
};

}  // namespace platform
