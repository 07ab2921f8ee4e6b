#include "sessions.h"

#include <openssl/rand.h>

namespace orv::rasim {

namespace {

constexpr size_t kMaxSessions = 10000;

}  // namespace

std::string SessionTable::Create(const std::string& account) {
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : random) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0F]);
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

bool LoginThrottle::Locked(const std::string& account, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(account);
  if (found == entries_.end() || found->second.locked_until == 0) return false;
  if (now < found->second.locked_until) return true;
  entries_.erase(found);  // the lockout is over: a fresh count
  return false;
}

void LoginThrottle::RecordFailure(const std::string& account, int64_t now) {
  if (lockout_seconds_ <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Prune(now);
  Entry& entry = entries_[account];
  if (++entry.failures >= kMaxFailures) {
    entry.failures = 0;
    entry.locked_until = now + lockout_seconds_;
  }
}

void LoginThrottle::RecordSuccess(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(account);
}

void LoginThrottle::Prune(int64_t now) {
  constexpr size_t kMaxTracked = 10000;
  if (entries_.size() < kMaxTracked) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.locked_until > now ? std::next(it) : entries_.erase(it);
  }
}

}  // namespace orv::rasim
