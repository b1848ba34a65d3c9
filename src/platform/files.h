// File services: the existence test that never fails loudly, the case-blind
// name lookup of DOS, and the few file operations the door needs. Every
// failure is a DoorError with the errno's error number.
//
// The Files object is the seam for tests: the simulated machine can make the
// n-th write fail (a full disk) or stop the door there (a kill).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace echoreq {

class Files;

// An open file descriptor, closed when the object goes.
class File {
 public:
  File() = default;
  File(int fd, std::string path, Files* owner) : fd_(fd), path_(std::move(path)), owner_(owner) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Reads up to `size` bytes at `offset`; returns how many were read (fewer
  // only at the end of the file).
  std::size_t ReadAt(void* buffer, std::size_t size, off_t offset);
  // Writes all `size` bytes at `offset`.
  void WriteAt(const void* buffer, std::size_t size, off_t offset);
  // Writes all bytes at the end of the file.
  void Append(std::string_view bytes);
  off_t Size();
  void Truncate(off_t size);
  // Holds an exclusive advisory lock (flock) until Unlock or Close; waits for
  // other holders.
  void Lock();
  void Unlock();
  // True while Path() still names this open file: false once the file has
  // been replaced by a rename or removed (a lock on it then guards nothing).
  bool StillAtPath();
  // Flushes the file's data to the disk.
  void Sync();
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
  Files* owner_ = nullptr;
};

// Reads a text file line by line: a line ends at LF, and a CR before the LF
// is not part of it; the last line may lack its line break.
class LineReader {
 public:
  explicit LineReader(File file);
  // The next line; false at the end of the file.
  bool ReadLine(std::string& line);
  bool AtEnd();
  void Close() { file_.Close(); }

 private:
  bool Fill();
  File file_;
  std::string buffer_;
  std::size_t position_ = 0;
  off_t offset_ = 0;
  bool eof_ = false;
};

class Files {
 public:
  virtual ~Files() = default;

  // True only for a regular file that exists (stat); an empty name is absent.
  // Names are looked up case-blind.
  virtual bool FileExists(const std::string& name);
  // The path as it exists on disk: as written when it exists so, otherwise
  // matched without regard to case component by component; as written when
  // nothing matches.
  virtual std::string FindCaseBlind(const std::string& path);

  // open(2) with the case-blind lookup for existing files. Creation uses
  // `mode`; the door creates its own files for its owner only by default.
  virtual File Open(const std::string& path, int flags, mode_t mode = 0600);
  // Reads a whole file (case-blind).
  std::string ReadAll(const std::string& path);
  // Opens a text file for reading line by line (case-blind).
  LineReader OpenText(const std::string& path);

  // link(2): false when `to` already exists, a DoorError on other failures.
  virtual bool Link(const std::string& from, const std::string& to);
  virtual void Rename(const std::string& from, const std::string& to);
  // unlink(2); a missing file is no error when `missing_ok`.
  virtual void Remove(const std::string& path, bool missing_ok = false);
  // Names in a directory (not "." and ".."); a DoorError when it cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& directory);
  // fsync of a directory, so that a rename in it is on the disk.
  virtual void SyncDirectory(const std::string& directory);

  // Called by File before every write; the simulated machine injects faults here.
  virtual void BeforeWrite(const std::string& /*path*/) {}
};

// The directory part of a path, with its trailing "/" ("" when none).
std::string DirectoryOf(const std::string& path);

}  // namespace echoreq
