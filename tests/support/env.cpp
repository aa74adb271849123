#include "support/env.h"

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace norvika::testing {
namespace {

// The C runtime reads TZ again.
void reread_time_zone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

}  // namespace

void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The wide form keeps text beyond the local code page; it updates the process's
    // environment block as well as the C runtime's copy. An empty value unsets.
    const std::wstring wide_name = path_from_utf8(name).native();
    const std::wstring wide_value = value ? path_from_utf8(*value).native() : std::wstring();
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
#else
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

EnvOverride::EnvOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (auto old = env_var(name)) old_ = old->bytes;
    set_env(name, value);
}

EnvOverride::~EnvOverride() { set_env(name_.c_str(), old_); }

TimeZoneOverride::TimeZoneOverride(const std::string& tz) {
    if (auto old = env_var("TZ")) old_ = old->bytes;
    set_env("TZ", tz);
    reread_time_zone();
}

TimeZoneOverride::~TimeZoneOverride() {
    set_env("TZ", old_);
    reread_time_zone();
}

char path_list_separator() {
#ifdef _WIN32
    return ';';
#else
    return ':';
#endif
}

}  // namespace norvika::testing
