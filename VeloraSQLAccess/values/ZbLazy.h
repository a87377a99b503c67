#pragma once
// A lazily loaded column of a model: not read yet, read and found empty, or
// present. "Read and found empty" is what keeps an empty column from being
// read again.

#include <cstdint>
#include <optional>
#include <utility>

inline namespace VEMB_PRISMARA_ {

template <class T>
class ZbLazy {
public:
    enum class State : uint8_t { Unread, Empty, Present };

    State state() const { return m_state; }
    bool isRead() const { return m_state != State::Unread; }
    // The value; nullopt when unread or empty.
    std::optional<T> get() const { return m_state == State::Present ? std::optional<T>(m_value) : std::nullopt; }
    // Stores what a read found; nullopt marks the column as read and empty.
    void set(std::optional<T> v) {
        if (v) {
            m_value = std::move(*v);
            m_state = State::Present;
        } else {
            m_value = T{};
            m_state = State::Empty;
        }
    }
    void reset() {
        m_value = T{};
        m_state = State::Unread;
    }

private:
    T m_value{};
    State m_state = State::Unread;
};

}  // namespace VEMB_PRISMARA_
