/*
 * Wraps libpq for the network service. `PostgresParams` collects typed parameters sent in binary
 * form, and `PostgresRows` holds one result and decodes its binary columns. `PostgresConnection`
 * runs statements and tracks transaction state. `run` is the common path under `exec`, `query` and
 * `commit`: it reconnects a connection that died while idle, sends the statement, and retries once
 * on a new connection, but only outside a transaction. The flags `in_transaction_` and
 * `broken_in_transaction_` keep a connection lost inside a transaction from being silently
 * replaced; every later statement fails until `commit`, `rollback` or `begin` clears them.
 * `start_connect`, `continue_connect`, `send_listen`, `listen_answered` and
 * `consume_notifications` let an event loop drive a listening connection without blocking, waiting
 * on `socket()`.
 */
#include "service/network/postgresql/postgres_connection.h"

#include <libpq-fe.h>

#include <array>

namespace tovanel::service {

namespace {

// The server's type oids for the parameters' binary forms.
constexpr unsigned int kTextOid = 25;
constexpr unsigned int kInt8Oid = 20;
constexpr unsigned int kByteaOid = 17;

// Used for both parameter and result formats, so integers travel as 8-byte big-endian values and
// bytea as raw bytes.
constexpr int kBinary = 1;
constexpr std::string_view kLost = "the network database connection was lost";

// libpq's messages end in a newline; a null message becomes an empty string.
std::string trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Prefers the server's primary message alone, without the detail and context lines that the full
// error message carries.
std::string server_error(const PGresult* r) {
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  if (primary != nullptr) return "network database: " + trimmed(primary);
  return "network database: " + trimmed(PQresultErrorMessage(r));
}

}  // namespace

PostgresParams& PostgresParams::text(std::string_view value) {
  params_.push_back({kTextOid, std::string(value)});
  return *this;
}

PostgresParams& PostgresParams::integer(std::int64_t value) {
  // Encodes the int8 binary form, most significant byte first: 258 becomes 00 00 00 00 00 00 01
  // 02, and negative values go through the unsigned cast as two's complement.
  std::string be(8, '\0');
  auto u = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) {
    be[static_cast<std::size_t>(i)] = static_cast<char>(u & 0xff);
    u >>= 8;
  }
  params_.push_back({kInt8Oid, std::move(be)});
  return *this;
}

PostgresParams& PostgresParams::bytes(std::span<const std::uint8_t> value) {
  params_.push_back({kByteaOid, std::string(value.begin(), value.end())});
  return *this;
}

// Type 0 lets the server infer the type, and the empty value is sent as a null pointer in `run`,
// which libpq treats as SQL NULL.
PostgresParams& PostgresParams::null() {
  params_.push_back({0, std::nullopt});
  return *this;
}

void PostgresRows::Free::operator()(pg_result* r) const {
  PQclear(r);
}

bool PostgresRows::is_null(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

// The view points into the result held by this object and is valid only while it lives.
std::string_view PostgresRows::text(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::span<const std::uint8_t> PostgresRows::bytes(int row, int column) const {
  return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(result_.get(), row, column)),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

// The reverse of `PostgresParams::integer`. Only an 8-byte value is accepted, so a 4-byte int4
// column yields nullopt like NULL does.
std::optional<std::int64_t> PostgresRows::integer(int row, int column) const {
  if (is_null(row, column)) return std::nullopt;
  auto b = bytes(row, column);
  if (b.size() != 8) return std::nullopt;
  std::uint64_t u = 0;
  for (std::uint8_t byte : b) u = (u << 8) | byte;
  return static_cast<std::int64_t>(u);
}

std::optional<bool> PostgresRows::boolean(int row, int column) const {
  if (is_null(row, column)) return std::nullopt;
  auto b = bytes(row, column);
  if (b.size() != 1) return std::nullopt;
  return b[0] != 0;
}

// Connects synchronously; on failure the new object is discarded and only the error is returned.
Result<std::unique_ptr<PostgresConnection>> PostgresConnection::open(std::string uri) {
  std::unique_ptr<PostgresConnection> c(new PostgresConnection(std::move(uri)));
  if (auto r = c->connect(); !r) return tl::unexpected(r.error());
  return c;
}

PostgresConnection::~PostgresConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

namespace {

// Defaults first: the URI (expanded from "dbname") overrides them. A
// request that waits on a lock or a stuck server fails instead of holding
// the service's event loop for good.
// Over TCP, a peer that vanished is noticed within about half a minute
// rather than when the system gives up on the connection.
constexpr std::array<const char*, 10> kConnectKeywords = {
    "connect_timeout",     "application_name", "client_encoding",  "options", "keepalives_idle",
    "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname",  nullptr};

// The values line up with `kConnectKeywords` one for one. The last pointer points into `uri`, so
// the string must outlive the connect call.
std::array<const char*, 10> connect_values(const std::string& uri) {
  return {"10",
          "tovanel-service",
          "UTF8",
          "-c statement_timeout=60000 -c lock_timeout=10000 "
          "-c idle_in_transaction_session_timeout=60000",
          "10",
          "5",
          "3",
          "30000",
          uri.c_str(),
          nullptr};
}

// A null connection means libpq could not allocate one, so there is no message to ask it for.
std::string cannot_connect(const PGconn* conn) {
  return "cannot connect to the network database: " +
         (conn == nullptr ? std::string("out of memory") : trimmed(PQerrorMessage(conn)));
}

// Notices (a NOTICE from CREATE … IF NOT EXISTS, say) are not errors and go
// nowhere.
void quiet(PGconn* conn) {
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
}

}  // namespace

// Makes the object with no connection: the first `start_connect` or `ready` opens one.
std::unique_ptr<PostgresConnection> PostgresConnection::unconnected(std::string uri) {
  return std::unique_ptr<PostgresConnection>(new PostgresConnection(std::move(uri)));
}

// Closes any earlier connection first. A failed connect leaves `conn_` set but not OK, which
// `lost()` reports.
Result<void> PostgresConnection::connect() {
  if (conn_ != nullptr) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
  const auto values = connect_values(uri_);
  conn_ = PQconnectdbParams(kConnectKeywords.data(), values.data(), 1);
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return fail(cannot_connect(conn_));
  quiet(conn_);
  return {};
}

Result<PostgresConnection::ConnectWait> PostgresConnection::start_connect() {
  // A new connection must not stand in for one that held an open transaction.
  if (in_transaction_) return fail(std::string(kLost));
  if (conn_ != nullptr) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
  const auto values = connect_values(uri_);
  conn_ = PQconnectStartParams(kConnectKeywords.data(), values.data(), 1);
  if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) return fail(cannot_connect(conn_));
  quiet(conn_);
  // The first step writes.
  return ConnectWait::Writable;
}

Result<PostgresConnection::ConnectWait> PostgresConnection::continue_connect() {
  if (conn_ == nullptr) return fail(cannot_connect(conn_));
  // The caller waits on `socket()` for the readiness returned and calls again until it gets
  // `Connected`.
  switch (PQconnectPoll(conn_)) {
    case PGRES_POLLING_READING:
      return ConnectWait::Readable;
    case PGRES_POLLING_WRITING:
      return ConnectWait::Writable;
    case PGRES_POLLING_OK:
      return ConnectWait::Connected;
    default:
      return fail(cannot_connect(conn_));
  }
}

Result<void> PostgresConnection::send_listen(std::string_view channel) {
  // Only sends the statement; its answer is collected later by `listen_answered`.
  const std::string sql = "LISTEN " + std::string(channel);
  if (lost() || PQsendQuery(conn_, sql.c_str()) == 0) {
    return fail(std::string(kLost) + ": " + trimmed(PQerrorMessage(conn_)));
  }
  return {};
}

// Reads what has arrived without blocking. It returns false while libpq still waits for more, and
// true once every result is read. The error of a refused result is kept and reported only after
// the final null result, so the connection is left idle either way.
Result<bool> PostgresConnection::listen_answered() {
  if (conn_ == nullptr || PQconsumeInput(conn_) == 0) {
    return fail(std::string(kLost) + ": " + trimmed(PQerrorMessage(conn_)));
  }
  std::string refused;
  while (PQisBusy(conn_) == 0) {
    std::unique_ptr<pg_result, PostgresRows::Free> r(PQgetResult(conn_));
    if (!r) {
      if (!refused.empty()) return fail(refused);
      return true;
    }
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) refused = server_error(r.get());
  }
  return false;
}

bool PostgresConnection::lost() const {
  return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK;
}

Result<void> PostgresConnection::reconnect() {
  // Refused inside a transaction for the same reason as `start_connect`.
  if (in_transaction_) return fail(std::string(kLost));
  return connect();
}

// Once a loss is seen inside a transaction, the broken flag makes every later statement of it fail
// rather than run on a fresh connection outside that transaction. Outside one, a dead connection
// is simply replaced.
Result<void> PostgresConnection::ready() {
  if (broken_in_transaction_) return fail(std::string(kLost));
  if (!lost()) return {};
  if (in_transaction_) {
    broken_in_transaction_ = true;
    return fail(std::string(kLost));
  }
  return connect();
}

Result<std::unique_ptr<pg_result, PostgresRows::Free>> PostgresConnection::run(
    std::string_view sql, const PostgresParams& params) {
  if (auto r = ready(); !r) return tl::unexpected(r.error());
  const std::size_t n = params.params_.size();
  std::vector<unsigned int> types(n);
  std::vector<const char*> values(n);
  std::vector<int> lengths(n);
  std::vector<int> formats(n, kBinary);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = params.params_[i];
    types[i] = p.type;
    // A null value pointer with length 0 sends SQL NULL.
    values[i] = p.value ? p.value->data() : nullptr;
    lengths[i] = p.value ? static_cast<int>(p.value->size()) : 0;
  }
  const std::string statement(sql);
  std::unique_ptr<pg_result, PostgresRows::Free> result;
  ExecStatusType status = PGRES_FATAL_ERROR;
  // Outside a transaction a statement that found the connection dead runs
  // once more on a new one: it is a read, or the BEGIN of a transaction,
  // so running it again is harmless, and a connection that died while idle
  // (a server restart overnight) costs no request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    result.reset(PQexecParams(conn_, statement.c_str(), static_cast<int>(n), types.data(),
                              values.data(), lengths.data(), formats.data(), kBinary));
    status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    // Stops after the second try, inside a transaction, or when the connection is still up and the
    // failure was the server's answer to the statement.
    if (attempt > 0 || in_transaction_ || !lost()) break;
    if (!connect()) break;
  }
  // A connection lost inside a transaction also marks it broken, so the transaction's remaining
  // statements fail in `ready`.
  if (lost()) {
    if (in_transaction_) broken_in_transaction_ = true;
    return fail(std::string(kLost) + ": " + trimmed(PQerrorMessage(conn_)));
  }
  if (!result) return fail("network database: " + trimmed(PQerrorMessage(conn_)));
  return fail(server_error(result.get()));
}

Result<void> PostgresConnection::exec(std::string_view sql, const PostgresParams& params) {
  auto r = run(sql, params);
  if (!r) return tl::unexpected(r.error());
  return {};
}

// `PQexec` uses the simple protocol: no parameters, but several statements in one string, with the
// last statement's result judged.
Result<void> PostgresConnection::script(const char* sql) {
  if (auto r = ready(); !r) return r;
  std::unique_ptr<pg_result, PostgresRows::Free> result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    result.reset(PQexec(conn_, sql));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
    // As in run(): outside a transaction, once more on a new connection.
    if (attempt > 0 || in_transaction_ || !lost()) break;
    if (!connect()) break;
  }
  if (lost()) {
    if (in_transaction_) broken_in_transaction_ = true;
    return fail(std::string(kLost) + ": " + trimmed(PQerrorMessage(conn_)));
  }
  if (!result) return fail("network database: " + trimmed(PQerrorMessage(conn_)));
  return fail(server_error(result.get()));
}

// Both limits count the whole answer: `max_rows` caps the row count, and `max_bytes` caps the
// summed length of every cell. Exceeding either fails and frees the result; `has` asks for 1 row
// of 64 bytes.
Result<PostgresRows> PostgresConnection::query(std::string_view sql, const PostgresParams& params,
                                               int max_rows, std::size_t max_bytes) {
  auto r = run(sql, params);
  if (!r) return tl::unexpected(r.error());
  PostgresRows rows;
  const int count = PQntuples(r->get());
  if (count > max_rows) return fail("network database: more rows than asked for");
  const int columns = PQnfields(r->get());
  std::size_t total = 0;
  for (int row = 0; row < count; ++row) {
    for (int c = 0; c < columns; ++c) {
      total += static_cast<std::size_t>(PQgetlength(r->get(), row, c));
    }
  }
  if (total > max_bytes) return fail("network database: a larger answer than expected");
  rows.result_ = std::move(*r);
  rows.rows_ = count;
  return rows;
}

Result<void> PostgresConnection::begin(std::optional<std::int64_t> lock) {
  // A transaction never starts on a connection that is known to be broken,
  // so a reconnect can happen here, before anything of the request ran.
  broken_in_transaction_ = false;
  if (lock) {
    // One round trip for both: the simple protocol takes several statements.
    const std::string sql = "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(*lock) + ")";
    if (auto r = script(sql.c_str()); !r) {
      // The lock may have failed after BEGIN succeeded.
      if (!lost()) static_cast<void>(script("ROLLBACK"));
      return r;
    }
  } else if (auto r = exec("BEGIN"); !r) {
    return r;
  }
  // Set only after BEGIN and any lock succeeded, so a failed begin leaves the connection outside a
  // transaction.
  in_transaction_ = true;
  return {};
}

// Takes the lock without waiting. True means a transaction is open holding it; false or an error
// means the transaction was already rolled back.
Result<bool> PostgresConnection::try_begin(std::int64_t lock) {
  if (auto r = begin(); !r) return tl::unexpected(r.error());
  auto got = query("SELECT pg_try_advisory_xact_lock($1)", PostgresParams().integer(lock), 1, 64);
  const std::optional<bool> held = got ? got->boolean(0, 0) : std::nullopt;
  if (!held || !*held) rollback();
  if (!got) return tl::unexpected(got.error());
  if (!held) return fail("network database: the lock's answer is not a boolean");
  return *held;
}

Result<void> PostgresConnection::commit() {
  // Both flags are cleared even when COMMIT fails, so the next `begin` starts from a clean state.
  if (!in_transaction_) return fail("network database: no transaction to commit");
  auto r = run("COMMIT", {});
  in_transaction_ = false;
  broken_in_transaction_ = false;
  if (!r) return tl::unexpected(r.error());
  // A transaction that an error already aborted "commits" as a rollback.
  if (std::string_view(PQcmdStatus(r->get())) != "COMMIT") {
    return fail("network database: the transaction was rolled back");
  }
  return {};
}

void PostgresConnection::rollback() {
  if (!in_transaction_) return;
  // On a dead connection no ROLLBACK is sent; the server drops the transaction with the
  // connection, and the next `ready` reconnects.
  const bool broken = broken_in_transaction_ || lost();
  in_transaction_ = false;
  broken_in_transaction_ = false;
  if (!broken) static_cast<void>(exec("ROLLBACK"));
}

// Blocking counterpart of `send_listen`, through the usual `exec` path.
Result<void> PostgresConnection::listen(std::string_view channel) {
  return exec("LISTEN " + std::string(channel));
}

int PostgresConnection::socket() const {
  return conn_ == nullptr ? -1 : PQsocket(conn_);
}

// Notifications carry no payload the caller uses; only whether any arrived matters. `lost_now` is
// set when reading fails or the connection is no longer OK afterwards.
bool PostgresConnection::consume_notifications(bool& lost_now) {
  lost_now = false;
  if (conn_ == nullptr || PQconsumeInput(conn_) == 0) {
    lost_now = true;
    return false;
  }
  bool any = false;
  while (PGnotify* n = PQnotifies(conn_)) {
    any = true;
    PQfreemem(n);
  }
  if (lost()) lost_now = true;
  return any;
}

}  // namespace tovanel::service
