/*
 * Thin accessors for the meta key-value table, each preparing one statement on the caller's
 * Database.
 */
#include "service/store/profile_meta.h"

namespace tovanel::service::profile_meta {

Result<std::optional<std::string>> get(Database& db, std::string_view key) {
  auto st = db.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, key);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  // A missing key is an empty optional rather than a failure.
  if (*row == Row::Done) return std::optional<std::string>();
  return std::string(st->text(0));
}

Result<void> put(Database& db, std::string_view key, std::string_view value) {
  // The upsert keeps one row per key because key is the meta table's primary key, and it
  // overwrites the stored value.
  auto st = db.prepare(
      "INSERT INTO meta(key, value) VALUES(?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, key).bind(2, value);
  return st->run();
}

Result<void> erase(Database& db, std::string_view key) {
  auto st = db.prepare("DELETE FROM meta WHERE key = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, key);
  return st->run();
}

}  // namespace tovanel::service::profile_meta
