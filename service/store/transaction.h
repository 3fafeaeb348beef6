// A write transaction: BEGIN IMMEDIATE on creation, ROLLBACK on destruction
// unless commit() succeeded.
#pragma once

#include "service/store/database.h"

namespace tovanel::service {

class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // COMMIT. On failure the transaction is rolled back by the destructor.
  [[nodiscard]] Result<void> commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
  bool open_ = true;
};

}  // namespace tovanel::service
