// SPDX-License-Identifier: MIT
// A value or the text of why there is none. The production record talks to
// databases and the file system, where failures are normal and the user
// needs to read why; nothing here throws across the library's edge.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pelmora::production {

struct Error {
    std::string message;
    // The other side answered and said no: trying again cannot help (as
    // opposed to a record that did not answer, or was locked).
    bool refused = false;
};

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::move(value)) {}
    Expected(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // Empty for a value.
    const std::string& error() const
    {
        static const std::string none;
        return ok() ? none : std::get<Error>(state_).message;
    }
    bool refused() const { return !ok() && std::get<Error>(state_).refused; }

private:
    std::variant<T, Error> state_;
};

struct Done {};
using Status = Expected<Done>;

}  // namespace pelmora::production
