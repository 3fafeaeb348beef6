// Trace files are outside bytes to the converter: any input must either be
// refused with a line-numbered error or give a document our reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/document.h"
#include "trace/src/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Single lines first, so the decoder is reached without a valid header.
  std::size_t end = input.find('\n');
  (void)tovanel::trace::decode_trace_line(input.substr(0, end));

  auto converted = tovanel::trace::convert_to_trace_events(input);
  if (converted) {
    if (!tovanel::json::Document::parse(*converted)) std::abort();
  } else if (converted.error().line == 0) {
    std::abort();  // every refusal names a line
  }
  return 0;
}
