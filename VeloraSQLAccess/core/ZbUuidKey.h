#pragma once
// A uuid as the identity map keeps it, or none: in place up to the length of
// the uuids rows get (22 characters), so the usual key makes no allocation.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline namespace VEMB_PRISMARA_ {

class ZbUuidKey {
public:
    ZbUuidKey() = default;
    explicit ZbUuidKey(const std::optional<std::string>& text) {
        if (text) assign(*text);
    }

    bool has() const { return m_has; }
    std::string_view view() const { return m_long ? std::string_view(*m_long) : std::string_view(m_short, m_size); }
    void assign(std::string_view text) {
        if (text.size() <= sizeof m_short) {
            m_long.reset();
            std::memcpy(m_short, text.data(), text.size());
            m_size = static_cast<uint8_t>(text.size());
        } else {
            m_long = std::make_unique<std::string>(text);
        }
        m_has = true;
    }
    void clear() {
        m_long.reset();
        m_size = 0;
        m_has = false;
    }

private:
    std::unique_ptr<std::string> m_long;
    char m_short[22] = {};
    uint8_t m_size = 0;
    bool m_has = false;
};

}  // namespace VEMB_PRISMARA_
