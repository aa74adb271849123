// Environment variables set for one test, and the time zone read anew after TZ changes.
#pragma once

#include <optional>
#include <string>

namespace norvika::testing {

// Sets an environment variable (UTF-8 text; nothing: unset) for the life of the object
// and puts the former value back at the end.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::optional<std::string>& value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sets an environment variable, or unsets it for nothing.
void set_env(const char* name, const std::optional<std::string>& value);

// TZ set for the life of the object, the C runtime's time zone read again on both ends.
class TimeZoneOverride {
public:
    explicit TimeZoneOverride(const std::string& tz);
    ~TimeZoneOverride();

    TimeZoneOverride(const TimeZoneOverride&) = delete;
    TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

private:
    std::optional<std::string> old_;
};

// The separator of the PATH variable's entries.
char path_list_separator();

}  // namespace norvika::testing
