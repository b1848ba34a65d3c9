// Removing a record rebuilds ECHOREQ.DAT without it, since record numbers are
// positions. The kept records go into ECHOREQ.tmp, which is flushed to the
// disk and then renamed over the data file in one step: at every moment the
// data file holds either the old records or the new ones.
//
// The whole removal (reading the old file, writing the new one, the rename)
// runs under the data file's lock, so a writer on another node either
// finishes before it or waits and then works on the new file.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "config/editor.h"
#include "platform/errors.h"

namespace echoreq {
namespace {

constexpr int kMissingPauseTicks = 26;
constexpr int kRenamePauseTicks = 5;

// Record count of a file length: the length / 225 rounded to the nearest.
int CountOf(off_t length) {
  return static_cast<int>((length + static_cast<off_t>(kRecordSize / 2)) /
                          static_cast<off_t>(kRecordSize));
}

// The data file opened and locked, and still the file at its path: a rename
// or a deletion by another node while this one waited for the lock leaves the
// lock on a file that is no longer the data file, so the open is tried again.
// Not open when the data file is gone.
File OpenLockedDataFile(Files& files, const std::string& name) {
  for (;;) {
    if (!files.FileExists(name)) return File();
    const std::string path = files.FindCaseBlind(name);
    File file;
    try {
      file = files.Open(path, O_RDWR);
    } catch (const DoorError&) {
      if (!files.FileExists(name)) return File();  // removed between the look and the open
      throw;
    }
    file.Lock();
    struct stat held {};
    struct stat named {};
    if (::fstat(file.Descriptor(), &held) != 0) RaiseErrno(errno, "stat " + path);
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return file;
  }
}

}  // namespace

bool RemoveRecord(EditorContext& c, int n, int /*m*/) {
  const std::string name = c.home_directory + RecordFile::kFileName;
  File data = OpenLockedDataFile(c.files, name);
  if (!data.IsOpen()) {
    c.out.PrintLine("I was not able to locate the data file");
    c.clock.DelayTicks(kMissingPauseTicks);
    return false;
  }
  const std::string data_path = data.Path();

  // The count the file has now, under the lock: a record another node added
  // since the form was drawn is kept.
  const int count = CountOf(data.Size());
  if (count <= 1) {
    if (count == 1 && n != 1) return true;  // the shown record is no longer there
    c.files.Remove(data_path);
    c.files.SyncDirectory(DirectoryOf(data_path));
    data.Close();
    return true;
  }
  if (n > count) return true;  // the shown record is no longer there

  c.out.PrintLine(c.out.CentreText("Cleanup"));

  // A temporary file left by an earlier run is replaced by a fresh one with
  // the access rights of the data file it is to become.
  struct stat mode {};
  if (::fstat(data.Descriptor(), &mode) != 0) RaiseErrno(errno, "stat " + data_path);
  const auto rights = static_cast<mode_t>(mode.st_mode & 07777);
  const std::string temp_path = c.files.FindCaseBlind(c.home_directory + kCompactionFileName);
  c.files.Remove(temp_path, /*missing_ok=*/true);
  File temp = c.files.Open(temp_path, O_WRONLY | O_CREAT | O_EXCL, rights);
  if (::fchmod(temp.Descriptor(), rights) != 0) RaiseErrno(errno, "chmod " + temp_path);

  std::uint8_t bytes[kRecordSize];
  off_t kept = 0;
  for (int i = 1; i <= count; ++i) {
    if (i == n) continue;
    const std::size_t got = data.ReadAt(
        bytes, kRecordSize, static_cast<off_t>(i - 1) * static_cast<off_t>(kRecordSize));
    if (got < kRecordSize) {
      // A trailing piece that counts as a record: stored whole, as a read
      // of it gives it.
      const auto whole = EncodeRecord(DecodeRecord(bytes, got));
      std::copy(whole.begin(), whole.end(), bytes);
    }
    temp.WriteAt(bytes, kRecordSize, kept * static_cast<off_t>(kRecordSize));
    ++kept;
  }
  temp.Sync();
  temp.Close();

  c.files.Rename(temp_path, data_path);
  c.files.SyncDirectory(DirectoryOf(data_path));
  data.Close();
  c.clock.DelayTicks(kRenamePauseTicks);
  return true;
}

}  // namespace echoreq
