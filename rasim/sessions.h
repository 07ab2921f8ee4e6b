// SPDX-License-Identifier: Apache-2.0
// Login sessions: a successful login hands out a random session token in a cookie, and the
// proxy operations act only on the account that the session logged in.
#ifndef ORV_RASIM_SESSIONS_H
#define ORV_RASIM_SESSIONS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orv::rasim {

inline constexpr const char* kSessionCookie = "RASESSION";

class SessionTable {
 public:
  explicit SessionTable(std::chrono::seconds idle_limit = std::chrono::minutes(30))
      : idle_limit_(idle_limit) {}

  // Create returns a new token for |account| (256 random bits as hexadecimal), or an empty text
  // when the random source fails.
  std::string Create(const std::string& account);
  // AccountFor returns the account of a live session and refreshes its idle time.
  std::optional<std::string> AccountFor(const std::string& token);

 private:
  using Clock = std::chrono::steady_clock;
  struct Session {
    std::string account;
    Clock::time_point last_used;
  };
  void DropExpired(Clock::time_point now);

  std::chrono::seconds idle_limit_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

// LoginThrottle counts each account's consecutive failed logins. After kMaxFailures in a row
// the account refuses logins for the lockout time, whatever password comes; a success resets the
// count. Unknown account names are counted alike, so the answer does not tell which exist.
//
// A login is admitted with Begin before its slow password check and reported with Finish after
// it. Attempts still being checked count as possible failures, so however concurrent attempts
// interleave, at most kMaxFailures of them in a row are checked before the lockout.
class LoginThrottle {
 public:
  static constexpr int kMaxFailures = 5;

  // A lockout of 0 seconds turns throttling off.
  explicit LoginThrottle(int64_t lockout_seconds) : lockout_seconds_(lockout_seconds) {}

  // Begin admits a login for |account| at |now| (seconds), or refuses it (false) while the
  // account is locked or enough earlier attempts are being checked to lock it. Every admitted
  // login must be reported with Finish.
  bool Begin(const std::string& account, int64_t now);
  void Finish(const std::string& account, int64_t now, bool succeeded);

 private:
  struct Entry {
    int failures = 0;
    int checking = 0;  // admitted attempts not finished yet
    int64_t locked_until = 0;
  };
  // Forgets the accounts that are neither locked nor being checked once many names are tracked,
  // so a stream of invented names cannot grow the table without bound.
  void Prune(int64_t now);

  int64_t lockout_seconds_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// CookieValue finds |name| in a Cookie request header ("a=1; b=2").
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace orv::rasim

#endif  // ORV_RASIM_SESSIONS_H
