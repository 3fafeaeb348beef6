#include "service/store/transaction.h"

#include <utility>

namespace tovanel::service {

Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock now, so a request never fails half way
  // because another connection to the file started writing first.
  if (auto r = db.exec("BEGIN IMMEDIATE;"); !r) return tl::unexpected(r.error());
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
  if (open_) static_cast<void>(db_->exec("ROLLBACK;"));
}

Result<void> Transaction::commit() {
  auto r = db_->exec("COMMIT;");
  if (r) open_ = false;
  return r;
}

}  // namespace tovanel::service
