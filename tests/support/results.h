// A result's value or its error text, for tests that know which of the two it must be.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/result.h"

namespace norvika::testing {

// The value of a result that must have succeeded (the test fails with its text otherwise).
template <class T>
T must(Result<T> r) {
    if (!r) throw std::runtime_error("unexpected error: " + r.error());
    return std::move(r).value();
}

// The error text of a result that must have failed.
template <class T>
std::string error_of(const Result<T>& r) {
    if (r) throw std::runtime_error("expected an error, got a value");
    return r.error();
}

}  // namespace norvika::testing
