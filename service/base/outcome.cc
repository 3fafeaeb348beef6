/*
 * Formats the compact failure reply through json::Writer: one object whose only member is error.
 */
#include "service/base/outcome.h"

#include "json/writer.h"

namespace tovanel::service {

std::string error_reply(std::string_view message) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("error");
  w.string(message);
  w.end_object();
  return out;
}

}  // namespace tovanel::service
