/*
 * Pins the user-facing and debug text of two error layers: kvdb::Error from the storage engine,
 * and store::Error, which either wraps an engine error or carries a kind of its own with an
 * optional text payload. Each table row is checked through to_string and debug_string, and store
 * errors are also checked through kind(). The last test pins equality, which compares kind and
 * payload, and the engine() and text() accessors that expose the payload.
 */
#include "store/error.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovanel::store {
namespace {

TEST(EngineError, DisplaysEachKindsText) {
  // Each row holds an engine error with its expected display text and debug text.
  struct Case {
    kvdb::Error error;
    std::string_view text;
    std::string_view debug;
  };
  using K = kvdb::ErrorKind;
  // The storage variant carries a signed integer code, shown in decimal in both texts. INT32_MIN
  // checks that the most negative value prints in full, and 7 checks that positive codes are kept
  // as given.
  const Case cases[] = {
      {kvdb::Error(K::NotFound), "not found", "NotFound"},
      {kvdb::Error(K::Exists), "database already exists", "Exists"},
      {kvdb::Error(K::InvalidArgument), "invalid argument", "InvalidArgument"},
      {kvdb::Error(K::InvalidKey), "invalid key", "InvalidKey"},
      {kvdb::Error(K::KeySize), "key too large", "KeySize"},
      {kvdb::Error(K::ValueSize), "value too large", "ValueSize"},
      {kvdb::Error(K::ReadOnly), "read-only transaction", "ReadOnly"},
      {kvdb::Error(K::Busy), "write transaction already active", "Busy"},
      {kvdb::Error(K::Corrupt), "corrupt database", "Corrupt"},
      {kvdb::Error(K::Version), "incompatible database version", "Version"},
      {kvdb::Error(K::Mode), "operation not supported in this database mode", "Mode"},
      {kvdb::Error(K::HashKeyMismatch), "replica hash keys differ", "HashKeyMismatch"},
      {kvdb::Error(K::BranchFactorMismatch), "replica branching factors differ",
       "BranchFactorMismatch"},
      {kvdb::Error(K::Protocol), "malformed sync message", "Protocol"},
      {kvdb::Error(K::Remote), "remote peer error", "Remote"},
      {kvdb::Error(K::Capacity), "capacity exceeded", "Capacity"},
      {kvdb::Error(K::ClockExhausted), "logical clock exhausted", "ClockExhausted"},
      {kvdb::Error::storage(-5), "storage backend error -5", "Storage(-5)"},
      {kvdb::Error::storage(INT32_MIN), "storage backend error -2147483648",
       "Storage(-2147483648)"},
      {kvdb::Error::storage(7), "storage backend error 7", "Storage(7)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
  // storage_code returns the stored code, and engine errors whose codes differ compare unequal.
  EXPECT_EQ(kvdb::Error::storage(3).storage_code(), 3);
  EXPECT_NE(kvdb::Error::storage(3), kvdb::Error::storage(4));
}

TEST(StoreError, DisplaysTheWholeUserMessage) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string_view text;
    std::string_view debug;
  };
  const Case cases[] = {
      {Error::store(kvdb::Error(kvdb::ErrorKind::Busy)), ErrorKind::Store,
       "store error: write transaction already active", "Store(Busy)"},
      {Error::store(kvdb::Error::storage(-1)), ErrorKind::Store,
       "store error: storage backend error -1", "Store(Storage(-1))"},
      {Error::not_found("volume"), ErrorKind::NotFound, "volume not found", "NotFound(\"volume\")"},
      {Error::already_exists("session"), ErrorKind::AlreadyExists, "session already exists",
       "AlreadyExists(\"session\")"},
      {Error::access_denied("not a member"), ErrorKind::AccessDenied, "access denied: not a member",
       "AccessDenied(\"not a member\")"},
      {Error::invalid_input("bad \"name\"\n"), ErrorKind::InvalidInput, "bad \"name\"\n",
       "InvalidInput(\"bad \\\"name\\\"\\n\")"},
      {Error::corrupt(), ErrorKind::Corrupt, "corrupt Halvenreach store", "Corrupt"},
      {Error::local_contention("store is busy"), ErrorKind::LocalContention, "store is busy",
       "LocalContention(\"store is busy\")"},
      {Error::limit_exceeded(), ErrorKind::LimitExceeded, "resource limit exceeded",
       "LimitExceeded"},
      {Error::system(std::string("disk \\ full\x01")), ErrorKind::System, "disk \\ full\x01",
       "System(\"disk \\\\ full\\u{1}\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST(StoreError, ComparesKindAndPayload) {
  EXPECT_EQ(Error::not_found("volume"), Error::not_found("volume"));
  EXPECT_NE(Error::not_found("volume"), Error::already_exists("volume"));
  EXPECT_NE(Error::not_found("volume"), Error::not_found("object"));
  // Payloads compare by content, so a literal and a built std::string with the same characters are
  // equal.
  EXPECT_EQ(Error::system("a"), Error::system(std::string(1, 'a')));
  EXPECT_NE(Error::store(kvdb::Error(kvdb::ErrorKind::Busy)),
            Error::store(kvdb::Error(kvdb::ErrorKind::Corrupt)));
  const Error store = Error::store(kvdb::Error::storage(9));
  // engine() gives the wrapped kvdb::Error for a store error and nullptr for corrupt, so callers
  // must test it before dereferencing.
  ASSERT_NE(store.engine(), nullptr);
  EXPECT_EQ(store.engine()->storage_code(), 9);
  EXPECT_EQ(Error::corrupt().engine(), nullptr);
  // text() returns the payload alone, without the `access denied: ` prefix that to_string adds.
  EXPECT_EQ(Error::access_denied("why").text(), "why");
}

}  // namespace
}  // namespace tovanel::store
