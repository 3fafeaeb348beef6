// One libpq connection to the network's PostgreSQL database, with the
// statements the stores need: parameters always travel in binary (so a text
// with a NUL byte is refused by the server instead of cut short), results
// come back in binary and are checked before use.
//
// Bounds: libpq holds a whole result before anything here sees it, so every
// query names how many rows it may return (the statements ask for no more
// with LIMIT or a key) and how many bytes all its values may take together;
// a result beyond either is refused as a whole, as is a value of the wrong
// width. The tables' CHECK constraints bound what honest writers store.
//
// Lost connections: outside a transaction, a statement that finds the
// connection dead connects again and runs once more (reads and BEGIN only
// run there, so this is harmless). Inside a transaction nothing reconnects
// (the transaction is gone): the statement fails with "the network database
// connection was lost: …", and so does every later one until rollback(), so
// a request never goes on half outside its transaction. The service never
// exits for a lost connection.
//
// Not thread-safe; belongs to the event loop's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/base/outcome.h"

struct pg_conn;
struct pg_result;

namespace tovanel::service {

// Statement parameters $1, $2, … in the order added.
class PostgresParams {
 public:
  PostgresParams& text(std::string_view value);
  PostgresParams& integer(std::int64_t value);
  PostgresParams& bytes(std::span<const std::uint8_t> value);
  PostgresParams& null();

 private:
  friend class PostgresConnection;
  struct Param {
    unsigned int type = 0;  // the server's type oid
    std::optional<std::string> value;
  };
  std::vector<Param> params_;
};

// A checked result: at most the rows and bytes the query allowed.
class PostgresRows {
 public:
  PostgresRows() = default;
  [[nodiscard]] int size() const { return rows_; }
  [[nodiscard]] bool empty() const { return rows_ == 0; }
  [[nodiscard]] bool is_null(int row, int column) const;
  [[nodiscard]] std::string_view text(int row, int column) const;
  [[nodiscard]] std::span<const std::uint8_t> bytes(int row, int column) const;
  // A bigint column; none when it is null or not 8 bytes wide.
  [[nodiscard]] std::optional<std::int64_t> integer(int row, int column) const;
  // A boolean column; none when it is null or not 1 byte wide.
  [[nodiscard]] std::optional<bool> boolean(int row, int column) const;

 private:
  friend class PostgresConnection;
  struct Free {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Free> result_;
  int rows_ = 0;
};

class PostgresConnection {
 public:
  // What a result may hold unless a query says otherwise.
  static constexpr std::size_t kDefaultMaxBytes = 1 << 20;

  // Connects to `uri` (postgresql://… or postgres://…). Every libpq keyword
  // of the URI passes through (sslmode, sslrootcert, …); a connect timeout,
  // the application name and statement, lock and idle timeouts are set
  // unless the URI sets them.
  [[nodiscard]] static Result<std::unique_ptr<PostgresConnection>> open(std::string uri);

  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;
  ~PostgresConnection();

  // A statement that returns no rows (or whose rows are ignored).
  [[nodiscard]] Result<void> exec(std::string_view sql, const PostgresParams& params = {});
  // Several statements without parameters, as one (a migration step).
  [[nodiscard]] Result<void> script(const char* sql);
  // A statement returning at most `max_rows` rows and `max_bytes` bytes.
  [[nodiscard]] Result<PostgresRows> query(std::string_view sql, const PostgresParams& params,
                                           int max_rows, std::size_t max_bytes = kDefaultMaxBytes);

  // BEGIN; with `lock`, the transaction-level advisory lock of that key is
  // taken in the same round trip.
  [[nodiscard]] Result<void> begin(std::optional<std::int64_t> lock = std::nullopt);
  // BEGIN with the transaction-level advisory lock `lock`, without waiting
  // for another session that holds it: false, with no transaction open,
  // when one does.
  [[nodiscard]] Result<bool> try_begin(std::int64_t lock);
  [[nodiscard]] Result<void> commit();
  // Never fails: on a lost connection there is nothing to roll back.
  void rollback();
  [[nodiscard]] bool in_transaction() const { return in_transaction_; }

  // The session's LISTEN/NOTIFY channel for the change log's wake-ups.
  // Connects again first when the connection was lost.
  [[nodiscard]] Result<void> listen(std::string_view channel);
  // The socket of the current connection, or -1 while there is none.
  [[nodiscard]] int socket() const;
  // Reads what the server sent without blocking and drops the
  // notifications; true when at least one arrived. False (and the
  // connection marked lost) when the read failed.
  [[nodiscard]] bool consume_notifications(bool& lost);
  // True once a statement or read found the connection broken, and while
  // a connection is being made; cleared once one is made.
  [[nodiscard]] bool lost() const;
  // Connects again now (outside a transaction only), waiting up to the
  // connect timeout for the server.
  [[nodiscard]] Result<void> reconnect();

  // Connecting again without ever waiting for the server, for a caller that
  // watches socket() itself (outside a transaction only). Each call does
  // what can be done now and names what the socket must become before the
  // next call: readable, writable, or nothing more (connected). The socket
  // may change between calls. The connect timeout does not apply: the
  // caller bounds the attempt. A host name in the URI is still looked up
  // by the system's resolver.
  enum class ConnectWait : unsigned char { Readable, Writable, Connected };
  [[nodiscard]] Result<ConnectWait> start_connect();
  [[nodiscard]] Result<ConnectWait> continue_connect();
  // LISTEN without waiting for the answer: send_listen() sends it, and
  // listen_answered(), called when the socket is readable, reads what
  // arrived and is true once the server accepted it.
  [[nodiscard]] Result<void> send_listen(std::string_view channel);
  [[nodiscard]] Result<bool> listen_answered();

  // A connection to `uri` that start_connect() makes; nothing is sent yet.
  [[nodiscard]] static std::unique_ptr<PostgresConnection> unconnected(std::string uri);

 private:
  explicit PostgresConnection(std::string uri) : uri_(std::move(uri)) {}
  [[nodiscard]] Result<void> connect();
  [[nodiscard]] Result<void> ready();
  [[nodiscard]] Result<std::unique_ptr<pg_result, PostgresRows::Free>> run(
      std::string_view sql, const PostgresParams& params);

  std::string uri_;
  pg_conn* conn_ = nullptr;
  bool in_transaction_ = false;
  // The transaction's connection broke: statements fail until rollback().
  bool broken_in_transaction_ = false;
};

}  // namespace tovanel::service
