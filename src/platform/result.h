// A command body's outcome: its value or the error text that reaches the page unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace norvika {

struct Error {
    std::string text;
};

// The value of a body that answers nothing (JSON null).
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Error> v_;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

}  // namespace norvika
