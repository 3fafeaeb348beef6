// The object contract: a volume's schema, typed objects checked against it,
// and blob logs (append-only lists of byte strings read with a cursor).
#pragma once

#include "node/request.h"
#include "service/operations/context.h"

namespace tovanel::service {

inline constexpr std::size_t kMaxBlobsPerPut = 1024;
inline constexpr std::size_t kMaxBlob = 512 * 1024;
// Raw bytes per page of a blob-log read; as JSON arrays of numbers a page
// stays well inside the 4 MiB reply limit.
inline constexpr std::size_t kBlobPageBytes = 768 * 1024;
inline constexpr std::int64_t kBlobPageCount = 256;
inline constexpr std::int64_t kObjectPage = 1000;

class ObjectOperations {
 public:
  // Sets the volume's schema. A new schema keeps every type and field of
  // the old one with the same value type and repetition: objects already
  // stored must keep meaning what they meant (types and fields are
  // deprecated, not removed or retyped).
  [[nodiscard]] static Outcome schema(Context& ctx, const node::Schema& op);
  [[nodiscard]] static Outcome create_object(Context& ctx, const node::CreateObject& op);
  [[nodiscard]] static Outcome objects(Context& ctx, const node::Objects& op);
  [[nodiscard]] static Outcome bloblog_put(Context& ctx, const node::BloblogPut& op);
  [[nodiscard]] static Outcome bloblog_get(Context& ctx, const node::BloblogGet& op);
};

}  // namespace tovanel::service
