#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmoran {

// Awaits a callback-style operation: the starter receives a completion function and calls it once,
// now or later. Lets a coroutine wait for any callback without a helper QObject.
template <typename T>
class CallbackAwaiter final {
public:
    using Complete = std::function<void(T)>;
    using Starter = std::function<void(Complete)>;

    explicit CallbackAwaiter(Starter starter)
        : m_starter(std::move(starter)), m_state(std::make_shared<State>()) {}

    [[nodiscard]] bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = m_state;
        state->starting = true;
        m_starter([state](T value) {
            if (state->value) {
                return;
            }
            state->value.emplace(std::move(value));
            if (!state->starting && state->handle) {
                std::exchange(state->handle, nullptr).resume();
            }
        });
        state->starting = false;
        if (state->value) {
            return false; // completed synchronously: do not suspend
        }
        state->handle = handle;
        return true;
    }

    T await_resume() { return std::move(*m_state->value); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> handle;
        bool starting = false;
    };

    Starter m_starter;
    std::shared_ptr<State> m_state;
};

} // namespace velmoran
