// The slow parts of a request, done while no lock is held: copying and
// hashing a bundle into the profile's build store, sharing a build to the
// network's or fetching it from there (up to a bundle's 128 MiB each), and
// deriving a key from a recovery secret with scrypt. Every other service of
// the network waits while one holds the network's write lock, so none of
// this may run under it.
//
// A handler asks for the result where it needs it. While the dispatcher
// runs the handler inside its transactions (`deferring`), a result not made
// yet is noted and the call fails with kDeferred; the dispatcher then rolls
// the transactions back, does the noted work with no transaction open
// (`run_pending`) and runs the handler again, which finds the results and
// reads everything else afresh under the lock. A result is kept by its
// inputs, so a handler that reads something else the second time (another
// salt, another build) asks again. Outside the dispatcher's transactions
// (a read, a last attempt) the work is done at once.
//
// Results live for one request: `clear` forgets them (and wipes the keys).
// Owned by the Context; event loop's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "service/account/account_crypto.h"
#include "service/base/outcome.h"
#include "service/store/build_store.h"

namespace tovanel::service {

struct Context;

class StagedWork {
 public:
  // The failure a deferred call returns; never reaches a client.
  static constexpr std::string_view kDeferred = "slow work must run before the lock is taken";

  // A key derived under a fresh random salt.
  struct SaltedKey {
    std::vector<std::uint8_t> salt;
    account_crypto::SymmetricKey key{};
  };

  StagedWork() = default;
  StagedWork(const StagedWork&) = delete;
  StagedWork& operator=(const StagedWork&) = delete;
  ~StagedWork() { clear(); }

  // The bundle file at `path` imported into the profile's build store (its
  // row is the caller's to record).
  [[nodiscard]] Result<ImportedBuild> import_bundle(Context& ctx, const std::string& path);
  // The profile's build `build` stored in the network's build store.
  [[nodiscard]] Result<void> share_build(Context& ctx, const std::string& build);
  // The network's build `build` copied into the profile's build store.
  [[nodiscard]] Result<ImportedBuild> fetch_build(Context& ctx, const std::string& build);
  // scrypt of `secret` under `salt`.
  [[nodiscard]] Result<account_crypto::SymmetricKey> derive(
      std::string_view secret, const std::vector<std::uint8_t>& salt,
      const account_crypto::ScryptParams& params);
  // scrypt of `secret` under a fresh random salt of `salt_size` bytes; the
  // same salt and key for every call of one request with the same inputs.
  [[nodiscard]] Result<SaltedKey> derive_salted(std::string_view secret, std::size_t salt_size,
                                                const account_crypto::ScryptParams& params);

  // Whether calls note work instead of doing it (set by the dispatcher).
  void set_deferring(bool on) { deferring_ = on; }
  // True when a call noted work since the last run_pending.
  [[nodiscard]] bool pending() const { return !pending_.empty(); }
  // Does the noted work; failures are kept as the results the handler
  // meets on its next run.
  void run_pending();
  void clear();

 private:
  // What a key was derived from: the salt, or for a salted key the salt's
  // size in as many zero bytes.
  struct Derivation {
    std::string secret;
    std::vector<std::uint8_t> salt;
    account_crypto::ScryptParams params;
    bool fresh_salt = false;
    Result<SaltedKey> result = tl::unexpected(std::string());

    [[nodiscard]] bool is(std::string_view s, const std::vector<std::uint8_t>& b,
                          const account_crypto::ScryptParams& p, bool fresh) const {
      return secret == s && salt == b && params == p && fresh_salt == fresh;
    }
  };

  [[nodiscard]] Result<SaltedKey> derivation(std::string_view secret,
                                             const std::vector<std::uint8_t>& salt,
                                             const account_crypto::ScryptParams& params,
                                             bool fresh_salt);

  template <class T>
  Result<T> staged(std::map<std::string, Result<T>>& results, const std::string& key,
                   std::function<Result<T>()> work);

  bool deferring_ = false;
  std::vector<std::function<void()>> pending_;
  std::map<std::string, Result<ImportedBuild>> imported_;
  std::map<std::string, Result<void>> shared_;
  std::map<std::string, Result<ImportedBuild>> fetched_;
  // A few per request at most.
  std::vector<Derivation> derived_;
};

}  // namespace tovanel::service
