// decode_view on arbitrary bytes. For every view it accepts: the queries
// run, the writer must encode the tree, and decoding that encoding must give
// the same tree back (and encoding it again the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/control_ids.h"
#include "runtime/view_decoder.h"
#include "runtime/view_queries.h"
#include "runtime/view_writer.h"

using namespace tovanel::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = decode_view(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;

  (void)control_ids::collect(*decoded);
  if (const auto canvas = canvas_id(*decoded)) (void)field_value(*decoded, *canvas);
  (void)field_enabled(*decoded, 1);

  const auto written = ViewWriter::write(*decoded);
  if (!written) std::abort();
  const auto again = decode_view(*written);
  if (!again || !(*again == *decoded)) std::abort();
  const auto rewritten = ViewWriter::write(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
