/*
 * Stores per-volume schemas, schema-checked objects and blob logs in the profile database. schema
 * replaces a volume's schema only when every old type and field survives with the same value type
 * and repetition. create_object checks the request's fields against the stored schema, including
 * that each reference points at an existing object of the declared type, before inserting the
 * object. objects returns a page of one type's objects in position order. bloblog_put appends
 * numbered blobs and bloblog_get reads them back page by page. Each blob-log reply carries a
 * cursor that bloblog_get verifies by building it again.
 */
#include "service/operations/object_operations.h"

#include <openssl/sha.h>

#include <cstdio>

#include "json/codec.h"
#include "json/document.h"
#include "json/writer.h"
#include "service/base/hex_text.h"
#include "service/base/random_ids.h"
#include "service/operations/volume_operations.h"

namespace tovanel::service {

namespace {

// An empty optional means the volume never had a schema; a stored body that no longer parses is
// reported as a corrupt store instead.
Result<std::optional<store::Schema>> load_schema(Context& ctx, const store::Id& volume) {
  auto st = ctx.db.prepare("SELECT body FROM schemas WHERE volume = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, volume);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return std::optional<store::Schema>();
  auto schema = json::from_json<store::Schema>(st->text(0));
  if (!schema) return fail(kCorruptStore);
  return std::optional<store::Schema>(std::move(*schema));
}

// A blob-log cursor: version "01", the volume, the log, the next sequence
// number (16 hex digits) and 25 bytes of a SHA-256 over them (132 characters in all), so that a
// cursor of another log, or an edited one, is refused instead of read.
std::string make_cursor(const store::Id& volume, const store::Id& log, std::uint64_t next) {
  // Seventeen bytes hold the 16 hex digits plus snprintf's terminating NUL; for example, next 255
  // gives 00000000000000ff.
  char seq[17];
  std::snprintf(seq, sizeof seq, "%016llx", static_cast<unsigned long long>(next));
  std::string body = volume.to_string() + log.to_string() + seq;
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> sum{};
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), sum.data());
  // Only the first 25 of the 32 digest bytes are kept, written as 50 hex characters.
  return "01" + body + hex(std::span<const std::uint8_t>(sum.data(), 25));
}

Result<std::uint64_t> read_cursor(const store::Cursor& cursor, const store::Id& volume,
                                  const store::Id& log) {
  const std::string& text = cursor.text();
  std::uint64_t next = 0;
  // The sequence number starts after the 2-character version and two ids, at offset 66. Its digits
  // are decoded unchecked, and the whole cursor is then built again from the decoded value and
  // compared. Any character that is not lowercase hex, another volume or log, or extra text
  // therefore makes the comparison fail.
  for (char c : std::string_view(text).substr(66, 16)) {
    next = (next << 4) | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (make_cursor(volume, log, next) != text) return fail("invalid bloblog cursor");
  return next;
}

Result<void> check_value(Context& ctx, const store::Id& field, const store::FieldDeclaration& decl,
                         const store::Value& value) {
  // The value's kind must equal the declared kind. A reference must also name an object stored in
  // the database.
  if (value.kind() != decl.value_type.kind()) {
    return fail("field " + field.to_string() + " holds values of another type");
  }
  if (const auto* ref = std::get_if<store::ObjectReference>(&value.data)) {
    auto st = ctx.db.prepare("SELECT type_id FROM objects WHERE volume = ?1 AND id = ?2");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, ref->volume_id).bind(2, ref->object_id);
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return fail("referenced object not found");
    // A declaration without a type id accepts references to objects of any type.
    if (decl.value_type.type_id() && st->id(0) != *decl.value_type.type_id()) {
      return fail("field " + field.to_string() + " refers to an object of another type");
    }
  }
  return {};
}

}  // namespace

Outcome ObjectOperations::schema(Context& ctx, const node::Schema& op) {
  if (auto r = VolumeOperations::require_owned(ctx, op.volume,
                                               "only the volume's owner can change its schema");
      !r) {
    return tl::unexpected(r.error());
  }
  auto old = load_schema(ctx, op.volume);
  if (!old) return tl::unexpected(old.error());
  // The first schema of a volume is accepted without comparison.
  if (*old) {
    for (const auto& [type_id, type] : (*old)->types) {
      auto now = op.schema.types.find(type_id);
      if (now == op.schema.types.end()) {
        return fail("type " + type_id.to_string() + " cannot be removed; deprecate it instead");
      }
      for (const auto& [field_id, field] : type.fields) {
        auto f = now->second.fields.find(field_id);
        if (f == now->second.fields.end()) {
          return fail("field " + field_id.to_string() + " cannot be removed; deprecate it instead");
        }
        // New types and fields may be added freely, because only the old schema's entries are
        // checked.
        if (!(f->second.value_type == field.value_type) || f->second.repeated != field.repeated) {
          return fail("field " + field_id.to_string() + " cannot change its value type");
        }
      }
    }
  }
  // The reply echoes the stored body as raw text, so it is the same JSON that was saved.
  const std::string body = json::to_json(op.schema);
  auto st = ctx.db.prepare(
      "INSERT INTO schemas(volume, body) VALUES(?1, ?2) ON CONFLICT(volume) DO UPDATE SET body = "
      "excluded.body");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.volume).bind(2, body);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("volume");
  w.string(op.volume.to_string());
  w.key("schema");
  w.raw(body);
  w.end_object();
  return out;
}

Outcome ObjectOperations::create_object(Context& ctx, const node::CreateObject& op) {
  if (auto r = VolumeOperations::require(ctx, op.volume); !r) return tl::unexpected(r.error());
  auto schema = load_schema(ctx, op.volume);
  if (!schema) return tl::unexpected(schema.error());
  if (!*schema) return fail("volume has no schema");
  auto type = (*schema)->types.find(op.type_id);
  if (type == (*schema)->types.end()) return fail("type not found");
  if (type->second.deprecated) return fail("type " + op.type_id.to_string() + " is deprecated");
  // Declared fields the request leaves out are not checked. A field sent without a value list must
  // still be declared, but its values are not checked.
  for (const auto& [field_id, values] : op.fields) {
    auto decl = type->second.fields.find(field_id);
    if (decl == type->second.fields.end()) {
      return fail("field " + field_id.to_string() + " is not a field of this type");
    }
    if (!values) continue;
    // A deprecated field may still be sent with an empty list.
    if (decl->second.deprecated && !values->empty()) {
      return fail("field " + field_id.to_string() + " is deprecated");
    }
    if (!decl->second.repeated && values->size() > 1) {
      return fail("field " + field_id.to_string() + " holds one value");
    }
    for (const auto& value : *values) {
      if (auto r = check_value(ctx, field_id, decl->second, value); !r) {
        return tl::unexpected(r.error());
      }
    }
  }
  const store::Id id = random_id();
  // position is one more than the largest position in the whole table, across all volumes, and
  // starts at 1 when the table is empty; objects lists by it.
  auto st = ctx.db.prepare(
      "INSERT INTO objects(id, volume, type_id, fields, position) VALUES(?1, ?2, ?3, ?4, (SELECT "
      "coalesce(max(position), 0) + 1 FROM objects))");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, op.volume).bind(3, op.type_id).bind(4, json::to_json(op.fields));
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(id.to_string());
  w.key("volume");
  w.string(op.volume.to_string());
  w.key("type_id");
  w.string(op.type_id.to_string());
  w.end_object();
  return out;
}

Outcome ObjectOperations::objects(Context& ctx, const node::Objects& op) {
  if (auto r = VolumeOperations::require(ctx, op.volume); !r) return tl::unexpected(r.error());
  auto st = ctx.db.prepare(
      "SELECT id, fields FROM objects WHERE volume = ?1 AND type_id = ?2 ORDER BY position LIMIT "
      "?3");
  if (!st) return tl::unexpected(st.error());
  // One row more than a page is fetched so that truncation is known without a count: with
  // kObjectPage 1000, a 1001st row sets truncated and is not written.
  st->bind(1, op.volume).bind(2, op.type_id).bind(3, kObjectPage + 1);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("objects");
  w.begin_array();
  std::int64_t n = 0;
  bool truncated = false;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) break;
    if (n++ == kObjectPage) {
      truncated = true;
      break;
    }
    w.begin_object();
    w.key("id");
    w.string(st->id(0).to_string());
    w.key("type_id");
    w.string(op.type_id.to_string());
    w.key("fields");
    // fields are stored as JSON text and copied raw into the reply.
    w.raw(st->text(1));
    w.end_object();
  }
  w.end_array();
  w.key("truncated");
  w.boolean(truncated);
  w.end_object();
  return out;
}

Outcome ObjectOperations::bloblog_put(Context& ctx, const node::BloblogPut& op) {
  if (auto r = VolumeOperations::require(ctx, op.volume); !r) return tl::unexpected(r.error());
  // Both limits are checked before anything is written, so an oversized put appends nothing.
  if (op.blobs.size() > kMaxBlobsPerPut) return fail("resource limit exceeded");
  for (const auto& blob : op.blobs) {
    if (blob.size() > kMaxBlob) return fail("a blob exceeds 512 KiB");
  }
  auto next =
      ctx.db.prepare("SELECT coalesce(max(seq) + 1, 0) FROM blobs WHERE volume = ?1 AND log = ?2");
  if (!next) return tl::unexpected(next.error());
  next->bind(1, op.volume).bind(2, op.log);
  if (auto row = next->step(); !row) return tl::unexpected(row.error());
  std::int64_t seq = next->integer(0);
  for (const auto& blob : op.blobs) {
    auto st = ctx.db.prepare("INSERT INTO blobs(volume, log, seq, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, op.volume).bind(2, op.log).bind(3, seq++).bind_blob(4, blob);
    if (auto r = st->run(); !r) return tl::unexpected(r.error());
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("appended");
  w.u64(op.blobs.size());
  w.key("cursor");
  // seq is now one past the last blob appended; with no blobs it stays the next free number, so
  // the cursor points at the log's end either way.
  w.string(make_cursor(op.volume, op.log, static_cast<std::uint64_t>(seq)));
  w.end_object();
  return out;
}

Outcome ObjectOperations::bloblog_get(Context& ctx, const node::BloblogGet& op) {
  if (auto r = VolumeOperations::require(ctx, op.volume); !r) return tl::unexpected(r.error());
  std::uint64_t from = 0;
  if (op.cursor) {
    auto parsed = read_cursor(*op.cursor, op.volume, op.log);
    if (!parsed) return tl::unexpected(parsed.error());
    from = *parsed;
  }
  // Guards the cast to a signed integer below, because a cursor that checks out can encode any
  // value up to 2^64 - 1.
  if (from > static_cast<std::uint64_t>(INT64_MAX)) return fail("invalid bloblog cursor");
  auto st = ctx.db.prepare(
      "SELECT seq, data FROM blobs WHERE volume = ?1 AND log = ?2 AND seq >= ?3 ORDER BY seq LIMIT "
      "?4");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.volume)
      .bind(2, op.log)
      .bind(3, static_cast<std::int64_t>(from))
      .bind(4, kBlobPageCount);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("blobs");
  w.begin_array();
  std::size_t bytes = 0;
  // An empty page returns a cursor for the same position, so the caller can poll again with it.
  std::uint64_t next = from;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) break;
    auto data = st->blob(1);
    // Every blob fits a page on its own, so a page always makes progress.
    if (bytes > 0 && bytes + data.size() > kBlobPageBytes) break;
    // For example, with two 512 KiB blobs the first is taken, but the second would bring the page
    // to 1024 KiB, over the 768 KiB budget, so the page stops and the cursor points at the second.
    bytes += data.size();
    w.begin_array();
    for (std::uint8_t b : data) w.u64(b);
    w.end_array();
    // next follows the seq of the last returned row, so the cursor resumes right after it.
    next = static_cast<std::uint64_t>(st->integer(0)) + 1;
  }
  w.end_array();
  w.key("cursor");
  w.string(make_cursor(op.volume, op.log, next));
  w.end_object();
  return out;
}

}  // namespace tovanel::service
