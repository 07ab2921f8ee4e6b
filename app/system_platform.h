// SPDX-License-Identifier: Apache-2.0
// The system half of the platform seam: the command line, the environment, files, the clock and
// the diagnostic log, everything a program without a window needs. The expiry check runs on it
// alone; the window half (app/platform.h) builds on it. The Qt implementation is in desktop/, the
// scripted one in testing/.
//
// Threads: environment, the file functions (readFile to lockFile), sleepFor and log may be called
// from any thread, also at the same time as each other; an implementation makes them safe to. The
// others are called on the main thread.
#ifndef ORV_APP_SYSTEM_PLATFORM_H
#define ORV_APP_SYSTEM_PLATFORM_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::app {

class SystemPlatform {
 public:
  virtual ~SystemPlatform() = default;

  // arguments returns the command line, the program path first.
  virtual std::vector<std::string> arguments() const = 0;

  // environment returns the value of the environment variable |name| ("HOME"), or nothing.
  // Callable from any thread: the environment is set up before any worker starts and only read
  // afterwards.
  virtual std::optional<std::string> environment(const std::string& name) const = 0;

  // The file functions are callable from any thread: a worker writes the key before it sends the
  // request that names it, and files the certificate when it comes. Two calls on one path from
  // different threads at once leave it as one of them would, never a mix.
  //
  // readFile returns the whole content of |path|; a missing or unreadable file reads as nothing.
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;
  // fileExists tells whether |path| names an existing file.
  virtual bool fileExists(const std::string& path) const = 0;
  // createFile creates |path| or replaces it with a file holding |bytes|, readable by its owner
  // only. The replacement is atomic and on disk when it returns: |path| holds the old content or
  // the whole new one, never a part. Returns 0 on success, otherwise an error number (errno
  // style) and |path| is left as it was.
  virtual int createFile(const std::string& path, const std::string& bytes) = 0;
  // createNewFile creates |path| holding |bytes| as createFile does, but never replaces a file:
  // when |path| exists, also because another process created it meanwhile, it returns EEXIST and
  // leaves that file as it is. For files that must not be lost to a later write, such as a key
  // that waits for its certificate.
  virtual int createNewFile(const std::string& path, const std::string& bytes) = 0;
  // removeFile deletes |path|; returns 0 on success, otherwise an error number (errno style).
  virtual int removeFile(const std::string& path) = 0;

  // FileStamp tells one version of a file from another without reading it: a file rewritten
  // since the stamp was taken almost surely has another modification time or size.
  struct FileStamp {
    std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  // fileStamp returns the stamp of the regular file |path|, or nothing when there is none.
  virtual std::optional<FileStamp> fileStamp(const std::string& path) const = 0;
  // makeFolders creates |path| and the folders above it that are missing, each new one
  // accessible by its owner only. Returns 0 when |path| is a folder afterwards, otherwise an
  // error number (errno style).
  virtual int makeFolders(const std::string& path) = 0;

  // The state files the tool keeps for itself (the expiry records) need a little more than whole
  // files. These work on the local file system unless an implementation keeps its files
  // elsewhere (the scripted platform's in-memory files); like the other file functions they are
  // callable from any thread.
  //
  // PathKind tells what |path| names, without following a symbolic link.
  enum class PathKind { kNone, kFile, kLink, kFolder, kOther };
  virtual PathKind pathKind(const std::string& path) const;
  // moveAside gives whatever |from| names (a file, a link, a folder) the new name |to| in the
  // same folder, never replacing anything at |to|. Returns 0 or an error number (EEXIST).
  virtual int moveAside(const std::string& from, const std::string& to);
  // folderEntries returns the names in |folder| ("." and ".." left out), or nothing when it
  // cannot be read.
  virtual std::optional<std::vector<std::string>> folderEntries(const std::string& folder) const;
  // FileLock is an exclusive lock taken by lockFile; destroying it releases the lock.
  class FileLock {
   public:
    virtual ~FileLock() = default;
  };
  // lockFile waits until it holds the exclusive lock of the lock file |path| (created when
  // missing) against every other process and thread; nothing when it cannot be taken.
  virtual std::unique_ptr<FileLock> lockFile(const std::string& path);

  // localNow returns the current local wall-clock date and time, to the second, as a plain
  // date-time without zone (the RA service's validity times are of that kind).
  virtual std::chrono::local_seconds localNow() const = 0;
  // sleepFor blocks the calling thread for |duration|. Callable from any thread.
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;

  // log writes one diagnostic line. Callable from any thread.
  virtual void log(const std::string& line) = 0;
};

}  // namespace orv::app

#endif  // ORV_APP_SYSTEM_PLATFORM_H
