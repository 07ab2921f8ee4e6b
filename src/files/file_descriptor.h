// SPDX-License-Identifier: Apache-2.0
// An open file descriptor that closes itself, and the write loop every whole-file writer needs.
#ifndef TQ_FILES_FILE_DESCRIPTOR_H
#define TQ_FILES_FILE_DESCRIPTOR_H

#include <string_view>
#include <utility>

namespace tq::files {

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

// WriteAll writes all of |bytes| to |fd|, carrying on after interruptions and short writes.
// Returns 0 or the errno value of the write that failed.
int WriteAll(int fd, std::string_view bytes);

}  // namespace tq::files

#endif  // TQ_FILES_FILE_DESCRIPTOR_H
