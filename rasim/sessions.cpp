// SPDX-License-Identifier: Apache-2.0
#include "rasim/sessions.h"

#include "base/random_hex.h"

namespace orv::rasim {

namespace {

// Keeps login sessions and failed-login counts in memory, each table under its own mutex. Create
// stores an account under a new token, CookieValue finds a value such as that token in a request's
// cookie header, and AccountFor turns the token back into the account. LoginThrottle works beside
// them: Begin counts a login as being checked and Finish books it as a success or a failure, so
// the two calls must come in pairs.
constexpr size_t kMaxSessions = 10000;

}  // namespace

std::string SessionTable::Create(const std::string& account) {
  std::string token = base::RandomHex(32);
  // Returning here keeps a failed random source from storing a session under an empty token.
  if (token.empty()) {
    return {};
  }
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  DropExpired(now);
  if (sessions_.size() >= kMaxSessions) {
    // Bounded memory: the least recently used session goes first.
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    sessions_.erase(oldest);
  }
  sessions_[token] = Session{account, now};
  return token;
}

std::optional<std::string> SessionTable::AccountFor(const std::string& token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  auto found = sessions_.find(token);
  if (found == sessions_.end()) return std::nullopt;
  // The idle time must exceed the limit: at exactly 30 minutes, the default, the session still
  // lives and its time starts again.
  if (now - found->second.last_used > idle_limit_) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.last_used = now;
  return found->second.account;
}

void SessionTable::DropExpired(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.last_used > idle_limit_ ? sessions_.erase(it) : std::next(it);
  }
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t position = 0;
  while (position < header.size()) {
    size_t end = header.find(';', position);
    if (end == std::string::npos) end = header.size();
    size_t start = header.find_first_not_of(' ', position);
    // An empty part, as between the semicolons of a=1;;b=2, has no start before its end and is
    // skipped.
    if (start < end) {
      std::string pair = header.substr(start, end - start);
      size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.substr(0, equals) == name) {
        return pair.substr(equals + 1);
      }
    }
    position = end + 1;
  }
  return {};
}

bool LoginThrottle::Begin(const std::string& account, int64_t now) {
  if (lockout_seconds_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  Prune(now);
  Entry& entry = entries_[account];
  if (entry.locked_until != 0) {
    if (now < entry.locked_until) return false;
    entry.locked_until = 0;  // the lockout is over: a fresh count
    entry.failures = 0;
  }
  // With 3 failures and 2 checks running, 3 + 2 reaches 5, so a further attempt is refused until
  // one of the two succeeds, or both fail and the lockout has passed.
  if (entry.failures + entry.checking >= kMaxFailures) return false;
  ++entry.checking;
  return true;
}

void LoginThrottle::Finish(const std::string& account, int64_t now, bool succeeded) {
  if (lockout_seconds_ <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(account);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  --entry.checking;
  if (succeeded) {
    entry.failures = 0;
  } else if (++entry.failures >= kMaxFailures) {
    entry.failures = 0;
    entry.locked_until = now + lockout_seconds_;
  }
  if (entry.failures == 0 && entry.checking == 0 && entry.locked_until == 0) entries_.erase(found);
}

void LoginThrottle::Prune(int64_t now) {
  constexpr size_t kMaxTracked = 10000;
  if (entries_.size() < kMaxTracked) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An account with running checks must stay, or Finish would find no entry and a failure would
    // go uncounted.
    const bool kept = it->second.locked_until > now || it->second.checking > 0;
    it = kept ? std::next(it) : entries_.erase(it);
  }
}

}  // namespace orv::rasim
