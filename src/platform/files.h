// File services: the existence test that never fails loudly, the case-blind
// name lookup of DOS, and the few file operations the door needs, each named
// for what the door does with the file. Every failure is a DoorError with the
// errno's error number.
//
// Every file operation of the door goes through a Files object, so it is the
// seam for tests: the simulated machine can make the n-th write fail (a full
// disk) or stop the door there (a kill), and a test's own Files can fail or
// watch any other operation.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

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

// Reads text as DOS reads a text file: a line ends at CR LF, at LF alone or
// at CR alone, mixed in one file as they come; the text ends at the first ^Z
// (what follows it, such as the SAUCE record of an ANSI picture, is not
// text) or at the end of the file; the last line may lack its line break.
//
// Every byte is looked at once, however long the lines are, and no more of a
// line is kept than the reader is told to keep, so one huge line costs the
// time of reading it and a bounded amount of memory.
class LineReader {
 public:
  static constexpr std::size_t kWholeLine = std::string::npos;
  // The bytes read from the file at a time.
  static constexpr std::size_t kBlockSize = 64 * 1024;

  LineReader() = default;
  // The lines of `file`; ReadLine keeps the first `kept` bytes of each and
  // reads past the rest.
  explicit LineReader(File file, std::size_t kept = kWholeLine);
  // The lines of a text held in memory.
  explicit LineReader(std::string text, std::size_t kept = kWholeLine);

  // Run after every block read from the file, so that the one who reads can
  // end a long read (a hang-up, a request to end) by throwing from it.
  void SetCheck(std::function<void()> check) { check_ = std::move(check); }

  // The next line (its first `kept` bytes); false at the end of the text.
  bool ReadLine(std::string& line);
  // The same as a view, valid until the next read: a line that lies in the
  // block read is not copied.
  bool ReadLine(std::string_view& line);
  // The next line whose kept bytes hold `needle` with the letters A-Z and
  // a-z matched without regard to case (FindCaseBlind); false when no line
  // left does. The lines in between are passed over: the block is searched
  // as a whole, and only the lines the needle is found in are looked at.
  bool ReadLineHolding(std::string_view& line, std::string_view needle);
  // The next piece of the current line, at most `most` bytes (at least 1):
  // `ends_line` tells whether the line ends with it. A line that fits is one
  // piece; an empty line is one empty piece. False at the end of the text.
  bool ReadPiece(std::string& piece, std::size_t most, bool& ends_line);
  // True when no line is left.
  bool AtEnd();
  void Close() { file_.Close(); }

 private:
  enum class Stop { kBreak, kFull, kEnd };
  // Appends up to `room` bytes of the current line to `out`. kBreak: the
  // line break was taken; kEnd: the text ended; kFull: `room` bytes were
  // taken and more of the line follows (only when `drop_rest` is false;
  // otherwise the rest of the line is read past).
  Stop Scan(std::string& out, std::size_t room, bool drop_rest);
  bool Fill();
  // Where the text ends in the block: at its first ^Z, or the block's end.
  std::size_t TextEndInBlock();
  // Takes the line break at `at` in the block.
  void TakeBreak(std::size_t at);

  File file_;
  std::size_t kept_ = kWholeLine;
  std::function<void()> check_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t text_end_ = std::string::npos;  // TextEndInBlock, once found
  std::string gathered_;                      // a line read across blocks, for ReadLine's view
  off_t offset_ = 0;
  bool ended_ = false;     // a ^Z or the end of the file was reached
  bool after_cr_ = false;  // the last line ended at a CR: an LF next is its pair
};

class Files {
 public:
  virtual ~Files() = default;

  // True only for a regular file that exists (stat); an empty name is absent.
  // Names are looked up case-blind.
  virtual bool FileExists(const std::string& name);
  enum class PathKind { kMissing, kDirectory, kOther };
  // What a path names (case-blind, links followed); "" is the current
  // directory.
  virtual PathKind KindOf(const std::string& path);
  // True when the path (case-blind) names a symbolic link itself.
  virtual bool IsSymbolicLink(const std::string& path);
  // The path as it exists on disk: as written when it exists so, otherwise
  // matched without regard to case component by component; as written when
  // nothing matches.
  virtual std::string FindCaseBlind(const std::string& path);

  // The ways the door opens a file; existing files are found case-blind. A
  // file the door creates is for its owner only unless it says otherwise.
  //
  // An existing file, for reading.
  File OpenForReading(const std::string& path);
  // For writing at its end, created when missing (a log).
  File OpenForAppend(const std::string& path);
  // For reading and writing in place, created empty when missing (the
  // record file).
  File OpenForUpdate(const std::string& path);
  // For writing from empty a file in a directory that others write too (a
  // semaphore in a shared spool): created when missing; a link is never
  // followed, a FIFO never waited on, and only a regular file of this
  // user's own with no other name is emptied. Nothing (the file left as it
  // is) when it is a regular file of another user's; a DoorError when it is
  // anything else (a link, a directory, a FIFO, a device, a file with
  // another name too).
  std::optional<File> OpenOwnEmptied(const std::string& path);
  // For reading anywhere and writing at its end, created when missing (a
  // log that is read back as well as appended to).
  File OpenForLog(const std::string& path);
  // A new file for writing, with `rights` (less the umask): a DoorError
  // (kFileAlreadyExists) when something is already there.
  File CreateNew(const std::string& path, mode_t rights = 0600);
  // A new file of this door's own in `directory` (with its trailing "/", or
  // empty), created as CreateNew does under a name that names this process
  // (Processes::NextTemporaryName), so that a later door can tell one that a
  // killed door left behind. The file's Path() is its name.
  File CreateTemporary(const std::string& directory, Processes& processes);

  // The access rights (the permission bits) of a file, so that a file that
  // replaces it can be given the same (SetAccessRights): other nodes may run
  // under other users of its group.
  virtual mode_t AccessRightsOf(const std::string& path);
  // Gives an open file exactly `rights`, whatever the umask took from them
  // when it was created.
  virtual void SetAccessRights(File& file, mode_t rights);

  // Reads a whole file (case-blind).
  std::string ReadAll(const std::string& path);
  // Opens a text file for reading line by line (case-blind), keeping the
  // first `kept` bytes of each line.
  LineReader OpenText(const std::string& path, std::size_t kept = LineReader::kWholeLine);

  // link(2): false when `to` already exists, a DoorError on other failures.
  virtual bool Link(const std::string& from, const std::string& to);
  virtual void Rename(const std::string& from, const std::string& to);
  // unlink(2); a missing file is no error when `missing_ok`.
  virtual void Remove(const std::string& path, bool missing_ok = false);
  // Names in a directory (not "." and ".."); a DoorError when it cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& directory);
  // One name of a directory as the listing gives it: the name and the inode
  // it names.
  struct DirectoryEntry {
    std::string name;
    std::uint64_t inode = 0;
  };
  // The names in a directory with their inodes, without looking at each
  // file; a DoorError when the directory cannot be read.
  virtual std::vector<DirectoryEntry> ListEntries(const std::string& directory);
  // What tells that a file or a directory changed: it is the same one
  // (device and inode; a file replaced under the same name may get the
  // inode of the one removed, but not its time) and the time of its last
  // change is the same (a file's data written; a directory's names added,
  // removed or renamed). `now_ns` is the system clock's time when it was
  // looked at, in the same count.
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed_ns = 0;
    std::int64_t now_ns = 0;
    bool directory = false;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  // Empty when nothing is there (case-blind; links followed).
  virtual std::optional<Stamp> StampOf(const std::string& path);
  // fsync of a directory, so that a rename in it is on the disk.
  virtual void SyncDirectory(const std::string& directory);

  // Leftovers of a killed door: its temporary files are named after its
  // process (Processes::TemporaryOwner), so a later door can tell whether
  // the maker still runs, and how old they are.
  //
  // Whole seconds since the file was last written, by the system clock;
  // empty when it cannot be looked at (it went meanwhile).
  virtual std::optional<std::int64_t> SecondsSinceWritten(const std::string& path);
  // True only for a regular file (a link is not followed) owned by the user
  // this door runs as: the only kind of file the door removes of its own
  // accord, even when it runs as root.
  virtual bool OwnRegularFile(const std::string& path);

  // Called by File before every write; the simulated machine injects faults here.
  virtual void BeforeWrite(const std::string& /*path*/) {}

 protected:
  // open(2) with the case-blind lookup for existing files; every way of
  // opening above comes here, so a test's Files can watch or fail them all.
  virtual File Open(const std::string& path, int flags, mode_t mode);
};

// The directory part of a path, with its trailing "/" ("" when none).
std::string DirectoryOf(const std::string& path);

}  // namespace echoreq
