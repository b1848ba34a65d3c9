/*
 * Wraps the Linux file calls so that their failures come out as DoorErrors, and reads DOS text on
 * top of them. The ways of opening meet in Files::Open, which resolves the name without regard to
 * case and returns a File holding the descriptor, the resolved path and a pointer to its Files.
 * That pointer is used before writes, so the Files object must outlive the File. LineReader pulls
 * blocks through File::ReadAt into one buffer; its public reads start with AtEnd, which refills
 * the buffer and settles the flags left by the line before.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"
#include "protocol/byte_vectors.h"
#include "protocol/text.h"

namespace echoreq {

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), owner_(other.owner_) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, moving an object to itself would close the descriptor it goes on holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    owner_ = other.owner_;
  }
  return *this;
}

// A failed close passes silently here, since a destructor must not throw; call Close to learn of
// it.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// pread may return less than asked, so the loop goes on until the buffer is full or a read gives
// 0. Asking for 65536 bytes of a 100-byte file takes two calls, 100 and then 0, and returns 100.
// The descriptor's own position is neither used nor moved.
std::size_t File::ReadAt(void* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, "read " + path_);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void File::WriteAt(const void* buffer, std::size_t size, off_t offset) {
  // Called once for the whole write and before its first byte, so a throw from it leaves the file
  // as it was.
  if (owner_) owner_->BeforeWrite(path_);
  std::size_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, "write " + path_);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The bytes land at the end because the file was opened with O_APPEND (OpenForAppend, OpenForLog).
// On other descriptors write(2) goes on from the current position, which is 0 for a file just
// created or emptied.
void File::Append(std::string_view bytes) {
  if (owner_) owner_->BeforeWrite(path_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, "write " + path_);
    }
    done += static_cast<std::size_t>(n);
  }
}

off_t File::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) RaiseErrno(errno, "stat " + path_);
  return st.st_size;
}

void File::Truncate(off_t size) {
  if (::ftruncate(fd_, size) != 0) RaiseErrno(errno, "truncate " + path_);
}

// A signal can interrupt the wait, which then starts again. The lock belongs to this opening of
// the file, so a second opening within the same process waits as well.
void File::Lock() {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) RaiseErrno(errno, "lock " + path_);
  }
}

void File::Unlock() {
  ::flock(fd_, LOCK_UN);
}

// Ask this after Lock has returned: the file may be replaced while waiting for the lock. Device
// and inode together identify a file, and a path that cannot be looked at counts as no longer
// naming it.
bool File::StillAtPath() {
  struct stat open_file {};
  struct stat named {};
  if (::fstat(fd_, &open_file) != 0) RaiseErrno(errno, "stat " + path_);
  if (::stat(path_.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void File::Sync() {
  if (::fsync(fd_) != 0) RaiseErrno(errno, "sync " + path_);
}

void File::Close() {
  if (fd_ >= 0) {
    // The descriptor is given up before close, so neither a second Close nor the destructor closes
    // that number again. After EINTR Linux has already released it, so there is no retry, which
    // could hit a file opened since.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) RaiseErrno(errno, "close " + path_);
  }
}

LineReader::LineReader(File file, std::size_t kept) : file_(std::move(file)), kept_(kept) {}

// file_ stays unopened here, so Fill returns false and this text is the only block.
LineReader::LineReader(std::string text, std::size_t kept)
    : kept_(kept), buffer_(std::move(text)) {}

namespace {

constexpr char kEndOfText = '\x1a';  // ^Z

// The first CR, LF or ^Z from `at` on, or `end`, sixteen bytes at a time;
// the bytes from `readable` on may be read.
const char* FindBreak(const char* at, const char* end, const char* readable) {
  return FindFirst16(
      at, end,
      [](Bytes16 bytes) { return (bytes == '\r') | (bytes == '\n') | (bytes == kEndOfText); },
      readable);
}

// The start of the line that `at` lies in, no further back than `begin`.
const char* LineStart(const char* begin, const char* at) {
  while (at != begin && at[-1] != '\r' && at[-1] != '\n') --at;
  return at;
}

}  // namespace

// Replaces the whole block, so call it only when position_ has reached the end of the buffer;
// unread bytes would be lost. Indices into the old block, such as text_end_, are reset with it.
bool LineReader::Fill() {
  if (ended_ || !file_.IsOpen()) return false;
  buffer_.resize(kBlockSize);
  const std::size_t n = file_.ReadAt(buffer_.data(), kBlockSize, offset_);
  buffer_.resize(n);
  position_ = 0;
  text_end_ = std::string::npos;
  offset_ += static_cast<off_t>(n);
  // Runs last, when the block and the offset already agree, because it may throw.
  if (check_) check_();
  return n > 0;
}

// More than a query: it may read a block, step over the LF of a CR LF pair, or set ended_. When it
// returns false, position_ is on a byte of the next line, which may be that line's break.
bool LineReader::AtEnd() {
  for (;;) {
    if (ended_) return true;
    if (position_ == buffer_.size() && !Fill()) {
      ended_ = true;
      return true;
    }
    // The LF is dropped here and not when the CR is taken, because it may be the first byte of the
    // next block. For a text "a\r\n" the LF is skipped and the loop then finds the end, so no
    // empty line follows "a".
    if (after_cr_) {
      after_cr_ = false;
      if (buffer_[position_] == '\n') {
        ++position_;
        continue;
      }
    }
    if (buffer_[position_] == kEndOfText) {
      ended_ = true;
      return true;
    }
    return false;
  }
}

// Expects AtEnd to have just returned false. With "abcdef\r" and room 4, `out` gains "abcd"; then
// drop_rest moves on past the CR and gives kBreak, while without it the position stays on "e" and
// the result is kFull.
LineReader::Stop LineReader::Scan(std::string& out, std::size_t room, bool drop_rest) {
  for (;;) {
    if (position_ == buffer_.size() && !Fill()) {
      ended_ = true;
      return Stop::kEnd;
    }
    const char* const begin = buffer_.data() + position_;
    const char* const end = buffer_.data() + buffer_.size();
    const char* const stop = FindBreak(begin, end, buffer_.data());
    const auto length = static_cast<std::size_t>(stop - begin);
    const std::size_t taken = std::min(length, room);
    out.append(begin, taken);
    room -= taken;
    // A line of exactly `room` bytes is not full: the scan goes on to its break, even into the
    // next block, so no empty piece follows it.
    if (taken < length && !drop_rest) {
      position_ += taken;
      return Stop::kFull;
    }
    position_ += length;
    // The block ran out before the line did; the rest is in the next one, with `room` already
    // reduced.
    if (stop == end) continue;
    if (*stop == kEndOfText) {
      ended_ = true;
      return Stop::kEnd;
    }
    after_cr_ = *stop == '\r';
    ++position_;
    return Stop::kBreak;
  }
}

// A last line without a break still returns true; only the call after it returns false.
bool LineReader::ReadLine(std::string& line) {
  if (AtEnd()) return false;
  line.clear();
  Scan(line, kept_, true);
  return true;
}

bool LineReader::ReadLine(std::string_view& line) {
  if (AtEnd()) return false;
  const char* const begin = buffer_.data() + position_;
  const char* const end = buffer_.data() + buffer_.size();
  const char* const stop = FindBreak(begin, end, buffer_.data());
  // Also reached by a last line that ends with the file and has no break; Scan then finds the end.
  if (stop == end) {
    // The line goes on in the next block.
    gathered_.clear();
    Scan(gathered_, kept_, true);
    line = gathered_;
    return true;
  }
  line = std::string_view(begin, std::min(static_cast<std::size_t>(stop - begin), kept_));
  TakeBreak(static_cast<std::size_t>(stop - buffer_.data()));
  return true;
}

// `at` must be the index of a CR, LF or ^Z. The buffer itself is not touched, so a view into it
// handed out just before stays valid.
void LineReader::TakeBreak(std::size_t at) {
  position_ = at;
  if (buffer_[at] == kEndOfText) {
    ended_ = true;
    return;
  }
  after_cr_ = buffer_[at] == '\r';
  ++position_;
}

// The result is kept until Fill brings a new block; otherwise each hit of ReadLineHolding would
// search the rest of the block for ^Z again.
std::size_t LineReader::TextEndInBlock() {
  if (text_end_ == std::string::npos) {
    // The reader stops at the first ^Z, so none lies before where it is.
    const void* stop =
        std::memchr(buffer_.data() + position_, kEndOfText, buffer_.size() - position_);
    text_end_ = stop ? static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.data())
                     : buffer_.size();
  }
  return text_end_;
}

// Searches all whole lines of the block at once and works out the line only around a hit. In
// "one\r\ntwo cat\r\nend" the needle "CAT" is found at 9; the line start is 5 and its break 12, so
// the view is "two cat". The tail "end" has no break in the block and goes through ReadLine.
bool LineReader::ReadLineHolding(std::string_view& line, std::string_view needle) {
  while (!AtEnd()) {
    const char* const data = buffer_.data();
    const char* const begin = data + position_;
    const char* const end = data + TextEndInBlock();
    // The whole lines of the block from here: up to its last line break.
    const char* last_break = end;
    while (last_break != begin && last_break[-1] != '\r' && last_break[-1] != '\n') --last_break;
    if (last_break == begin) {
      // The line goes on in the next block, or the text ends with it.
      if (ReadLine(line) && FindCaseBlind(line, needle) != std::string_view::npos) return true;
      continue;
    }
    const std::string_view lines(begin, static_cast<std::size_t>(last_break - begin));
    for (std::size_t from = 0;;) {
      const std::size_t found = FindCaseBlind(lines, needle, from);
      if (found == std::string_view::npos) break;
      const char* const start = LineStart(begin, begin + found);
      const char* const stop = FindBreak(begin + found, last_break, data);
      const std::size_t found_end = found + needle.size();
      // Not within one line's kept bytes: neither is any later place of it
      // in this line.
      if (found_end <= static_cast<std::size_t>(stop - begin) &&
          found_end - static_cast<std::size_t>(start - begin) <= kept_) {
        line = std::string_view(start, std::min(static_cast<std::size_t>(stop - start), kept_));
        TakeBreak(static_cast<std::size_t>(stop - data));
        return true;
      }
      // Goes on behind this line's break. The stretch ends with a break, so `from` reaches at most
      // its size.
      from = static_cast<std::size_t>(stop - begin) + 1;
    }
    // Taking the last break, not just moving behind it, sets after_cr_ for a CR that ends the
    // block while its LF opens the next.
    TakeBreak(static_cast<std::size_t>(last_break - 1 - data));
  }
  return false;
}

// With `most` 4, "abcdef" comes as "abcd" with ends_line false, then "ef" with true. kept_ plays
// no part here. A `most` of 0 is raised to 1, since a piece of no bytes would never move the
// position.
bool LineReader::ReadPiece(std::string& piece, std::size_t most, bool& ends_line) {
  if (AtEnd()) return false;
  piece.clear();
  ends_line = Scan(piece, std::max<std::size_t>(most, 1), false) != Stop::kFull;
  return true;
}

namespace {

// lstat, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Finds `name` in `directory` without regard to case; empty when absent.
std::string MatchInDirectory(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    // When several names differ only in case, the first one readdir lists wins, and that order is
    // not sorted.
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A path that exists as written costs one lstat. Otherwise "Data/LOG.TXT" is built up name by
// name: "Data" is missing but "data" matches, then "data/LOG.TXT" becomes "data/log.txt". If one
// component has no match, the path comes back just as written, with none of the earlier matches in
// it.
std::string Files::FindCaseBlind(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    const bool last = end == path.size();
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (!Exists(candidate)) {
        // These are not names to be matched by case; if they cannot be reached, what precedes them
        // is no usable directory.
        if (component == "." || component == "..") return path;
        std::string match = MatchInDirectory(resolved, component);
        if (match.empty()) return path;
        candidate = resolved + match;
      }
      resolved = candidate;
      if (!last) resolved += '/';
    } else if (!last && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    if (last) break;
    start = end + 1;
  }
  if (!path.empty() && path.back() == '/' && (resolved.empty() || resolved.back() != '/'))
    resolved += '/';
  return resolved;
}

// A link whose target is gone is kMissing, because stat follows it; a FIFO or device is kOther.
Files::PathKind Files::KindOf(const std::string& path) {
  struct stat st {};
  const std::string actual = path.empty() ? std::string(".") : FindCaseBlind(path);
  if (::stat(actual.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
  // "file/" fails with ENOTDIR: something is there, but no directory.
  if (errno == ENOTDIR) {
    // For "note.txt/" the bare name exists and gives kOther. For "note.txt/x" there is no slash to
    // strip, the second stat fails too, and the answer is kMissing.
    std::string bare = actual;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    if (::stat(bare.c_str(), &st) == 0) return PathKind::kOther;
  }
  return PathKind::kMissing;
}

bool Files::IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(FindCaseBlind(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// stat follows links, so a link to a regular file counts, while a directory or device does not.
bool Files::FileExists(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  const std::string actual = FindCaseBlind(name);
  return ::stat(actual.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

File Files::Open(const std::string& path, int flags, mode_t mode) {
  const std::string actual = FindCaseBlind(path);
  for (;;) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program the door starts.
    const int fd = ::open(actual.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return File(fd, actual, this);
    if (errno == EINTR) continue;
    // Saved at once, since the stat and the string work below may change errno.
    const int err = errno;
    // A missing directory on the way is "path not found".
    bool on_directory = false;
    if (err == ENOENT) {
      const std::string dir = DirectoryOf(actual);
      struct stat st {};
      // For "spool/x" a missing "spool" gives error 76; with "spool" there and only "x" missing it
      // is 53.
      on_directory = !dir.empty() && ::stat(dir.c_str(), &st) != 0;
    }
    RaiseErrno(err, "open " + actual, on_directory);
  }
}

File Files::OpenForReading(const std::string& path) {
  return Open(path, O_RDONLY, 0);
}

File Files::OpenForAppend(const std::string& path) {
  return Open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
}

// No O_APPEND here: on Linux pwrite would then ignore its offset and write at the end, and WriteAt
// needs the offset.
File Files::OpenForUpdate(const std::string& path) {
  return Open(path, O_RDWR | O_CREAT, 0600);
}

namespace {

// What stands at `path` when it is no regular file, for the sysop's report.
std::string KindText(const std::string& path) {
  // OpenOwnEmptied compares the texts "missing" and "a regular file", so change them in both
  // places.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "a regular file";
}

}  // namespace

// The file is opened without O_TRUNC, examined through its descriptor and only then emptied. The
// checks thus apply to the very file that is truncated, even if the name has come to mean another
// one meanwhile. O_NOFOLLOW concerns the last name of the path only.
std::optional<File> Files::OpenOwnEmptied(const std::string& path) {
  const std::string actual = FindCaseBlind(path);
  const auto refuse = [&actual](const std::string& what) -> DoorError {
    return DoorError(
        error::kPathFileAccessError,
        "write " + actual + ": " + what + ", not a file of the door's own; left as it is");
  };
  File file;
  try {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
    file = Open(actual, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  } catch (const DoorError&) {
    const std::string kind = KindText(actual);
    // For these two kinds the error from Open, such as permission denied, already tells the reason
    // and goes on unchanged.
    if (kind != "missing" && kind != "a regular file") throw refuse(kind);
    throw;
  }
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) RaiseErrno(errno, "stat " + actual);
  // Needed although the open succeeded: a device, or a FIFO that has a reader, can be opened for
  // writing.
  if (!S_ISREG(st.st_mode)) throw refuse(KindText(actual));
  if (st.st_uid != ::geteuid()) return std::nullopt;
  // Both names share one content, so emptying it here would empty it under the other name too.
  if (st.st_nlink != 1) throw refuse("a file with another name too");
  file.Truncate(0);
  return file;
}

// Add to it with Append; because of O_APPEND, WriteAt would not keep to its offset on Linux.
// ReadAt works at any offset.
File Files::OpenForLog(const std::string& path) {
  return Open(path, O_RDWR | O_APPEND | O_CREAT, 0600);
}

// O_EXCL makes the test and the creation one step. As Open looks names up case-blind, an existing
// "new.txt" also makes "NEW.TXT" fail as already there.
File Files::CreateNew(const std::string& path, mode_t rights) {
  return Open(path, O_WRONLY | O_CREAT | O_EXCL, rights);
}

namespace {

// Names already taken (by another door of the same process id, long gone)
// that are passed over before giving up.
constexpr int kTemporaryAttempts = 100;

}  // namespace

File Files::CreateTemporary(const std::string& directory, Processes& processes) {
  for (int attempt = 0;; ++attempt) {
    const std::string path = directory + processes.NextTemporaryName();
    try {
      return CreateNew(path);
    } catch (const DoorError& e) {
      // Only a taken name is worth another try; other errors would meet the next name as well.
      // Attempts 0 to 99 may be passed over, and the one numbered 100 throws.
      if (e.number() != error::kFileAlreadyExists || attempt >= kTemporaryAttempts) throw;
    }
  }
}

mode_t Files::AccessRightsOf(const std::string& path) {
  const std::string actual = FindCaseBlind(path);
  struct stat st {};
  if (::stat(actual.c_str(), &st) != 0) RaiseErrno(errno, "stat " + actual);
  // Drops the file type from st_mode and keeps the permission, set-id and sticky bits: 0100644
  // becomes 0644.
  return static_cast<mode_t>(st.st_mode & 07777);
}

void Files::SetAccessRights(File& file, mode_t rights) {
  if (::fchmod(file.Descriptor(), rights) != 0) RaiseErrno(errno, "chmod " + file.Path());
}

std::string Files::ReadAll(const std::string& path) {
  File file = OpenForReading(path);
  std::string data;
  char chunk[8192];
  off_t offset = 0;
  // Reads until nothing comes instead of asking for the size first, so bytes added during the
  // reading are taken in too.
  for (;;) {
    const std::size_t n = file.ReadAt(chunk, sizeof chunk, offset);
    if (n == 0) break;
    data.append(chunk, n);
    offset += static_cast<off_t>(n);
  }
  return data;
}

LineReader Files::OpenText(const std::string& path, std::size_t kept) {
  return LineReader(OpenForReading(path), kept);
}

// link(2) tests and creates in one step, so of several processes linking to the same `to` only one
// gets true. Neither name is looked up case-blind here.
bool Files::Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  RaiseErrno(errno, "link " + to);
}

// An existing `to` is replaced in one step. Both names are used exactly as given.
void Files::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseErrno(errno, "rename " + from);
}

// unlink takes away a link itself, not its target. With missing_ok, a missing directory on the way
// is no error either, as it is ENOENT too.
void Files::Remove(const std::string& path, bool missing_ok) {
  const std::string actual = FindCaseBlind(path);
  if (::unlink(actual.c_str()) != 0) {
    if (missing_ok && errno == ENOENT) return;
    RaiseErrno(errno, "remove " + actual);
  }
}

// The names come in the directory's own order; a caller that needs them sorted must sort them.
std::vector<std::string> Files::ListDirectory(const std::string& directory) {
  const std::string actual = directory.empty() ? std::string(".") : FindCaseBlind(directory);
  DIR* dir = ::opendir(actual.c_str());
  if (!dir) RaiseErrno(errno, "read directory " + actual, true);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::vector<Files::DirectoryEntry> Files::ListEntries(const std::string& directory) {
  const std::string actual = directory.empty() ? std::string(".") : FindCaseBlind(directory);
  DIR* dir = ::opendir(actual.c_str());
  if (!dir) RaiseErrno(errno, "read directory " + actual, true);
  std::vector<DirectoryEntry> entries;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the view points into readdir's entry, which the next call may
    // overwrite.
    entries.push_back({std::string(name), static_cast<std::uint64_t>(entry->d_ino)});
  }
  ::closedir(dir);
  return entries;
}

std::optional<Files::Stamp> Files::StampOf(const std::string& path) {
  const std::string actual = path.empty() ? std::string(".") : FindCaseBlind(path);
  struct stat st {};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (::stat(actual.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) {
    // Widened before multiplying: 2 s and 5 ns give 2000000005, and 1700000000 s give 1.7e18,
    // which fits below the 9.2e18 limit of 64 bits.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
  };
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               ns(st.st_mtim), ns(now), S_ISDIR(st.st_mode)};
}

std::optional<std::int64_t> Files::SecondsSinceWritten(const std::string& path) {
  struct stat st {};
  if (::stat(FindCaseBlind(path).c_str(), &st) != 0) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The fractions are dropped on both sides first: written at 10.9 and asked at 11.1 gives 1. A
  // file time ahead of the clock gives a negative number.
  return static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The name is taken exactly as written, with no case-blind lookup, so a similar name is not judged
// in its place.
bool Files::OwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void Files::SyncDirectory(const std::string& directory) {
  const std::string actual = directory.empty() ? std::string(".") : FindCaseBlind(directory);
  const int fd = ::open(actual.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only a failed open is raised; the result of the fsync is not looked at.
  if (fd < 0) RaiseErrno(errno, "open directory " + actual, true);
  ::fsync(fd);
  ::close(fd);
}

}  // namespace echoreq
