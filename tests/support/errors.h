#pragma once
// What an action raised, for tests that compare error messages. Header only,
// so that test programs that link no test support can use it too.
#include <exception>
#include <functional>
#include <string>

namespace support {

// The message of the E the action raised; `none` when it raised nothing.
// Anything else it raises goes on to the test, which then fails.
template <typename E = std::exception>
std::string ErrorOf(const std::function<void()>& action, const std::string& none = "") {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return none;
}

}  // namespace support
