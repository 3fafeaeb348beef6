/*
 * Reads and writes the builds table through single prepared statements: record inserts a build's
 * id, name and size, and name looks one id up.
 */
#include "service/store/build_rows.h"

namespace tovanel::service {

Result<void> BuildRows::record(Database& db, const ImportedBuild& build) {
  auto st = db.prepare("INSERT OR IGNORE INTO builds(id, name, size) VALUES(?1, ?2, ?3)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, build.id).bind(2, build.name).bind(3, static_cast<std::int64_t>(build.size));
  return st->run();
}

Result<std::optional<std::string>> BuildRows::name(Database& db, std::string_view id) {
  auto st = db.prepare("SELECT name FROM builds WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  // No row means an unknown id, which is returned as an empty optional rather than an error.
  if (*row == Row::Done) return std::optional<std::string>();
  // The text is copied into a string because the statement is destroyed on return.
  return std::optional<std::string>(std::string(st->text(0)));
}

}  // namespace tovanel::service
