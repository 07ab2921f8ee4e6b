// SPDX-License-Identifier: Apache-2.0
// Open files that close themselves, and the write loop every whole-file writer needs.
#ifndef ORV_BASE_FILE_DESCRIPTOR_H
#define ORV_BASE_FILE_DESCRIPTOR_H

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace orv::base {

// FileDescriptor owns one open descriptor (or none, when given a negative value) and closes it
// on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // close closes now and returns 0 or the errno value, so that a write error which only shows
  // on close is not lost.
  int close();

 private:
  int fd_;
};

// FilePtr owns a stdio stream and closes it on every path out.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// WriteAll writes all of |bytes| to |fd|, carrying on after interruptions and short writes.
// Returns 0 or the errno value of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// IsNoSpaceError tells whether |error| (an errno value) means the file system has no room left
// for this user: the disk is full or the user's quota is spent.
bool IsNoSpaceError(int error);

}  // namespace orv::base

#endif  // ORV_BASE_FILE_DESCRIPTOR_H
