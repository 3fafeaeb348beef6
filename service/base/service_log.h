// The service's log: one line per event on standard error, which the
// launcher appends to the service log file beside the profile.
//
// Lines start with a UTC timestamp. Callers never pass secrets (session
// codes, invitation links, credentials) into a line. The one exception is
// the sign-in code: the development service has no mail to send, so the log
// is where the person (or a test) reads it.
#pragma once

#include <string_view>

namespace tovanel::service {

void log_line(std::string_view text);

}  // namespace tovanel::service
