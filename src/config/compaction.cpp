// Removing a record rebuilds ECHOREQ.DAT without it, since record numbers are
// positions. The kept records go into ECHOREQ.tmp, which is flushed to the
// disk and then renamed over the data file in one step: at every moment the
// data file holds either the old records or the new ones.
//
// The whole removal (reading the old file, writing the new one, the rename)
// runs under the data file's lock, so a writer on another node either
// finishes before it or waits and then works on the new file (RecordFile's
// lock notices the replaced file).
#include <string>

#include "config/editor.h"

namespace echoreq {
namespace {

constexpr int kMissingPauseTicks = 26;
constexpr int kRenamePauseTicks = 5;

// Writes records 1 to count but n into the temporary file, flushed to the
// disk. The file takes over `rights`, the data file's access rights: other
// nodes may run under other users of its group.
void WriteKeptRecords(const EditorContext& c, RecordFile& records, int n, int count,
                      const std::string& temp_path, mode_t rights) {
  // A temporary file left by an earlier run is replaced by a fresh one.
  c.files.Remove(temp_path, /*missing_ok=*/true);
  File temp = c.files.CreateNew(temp_path, rights);
  c.files.SetAccessRights(temp, rights);

  off_t j = 0;
  for (int i = 1; i <= count; ++i) {
    if (i == n) continue;
    NetworkRecord kept;
    records.Read(i, kept);
    const auto bytes = EncodeRecord(kept);
    temp.WriteAt(bytes.data(), bytes.size(), j * static_cast<off_t>(kRecordSize));
    ++j;
  }
  temp.Sync();
  temp.Close();
}

}  // namespace

bool RemoveRecord(const EditorContext& c, int n, const NetworkRecord& shown) {
  RecordFile records(c.files, c.home_directory);
  if (!records.Exists()) {
    c.out.PrintLine("I was not able to locate the data file");
    c.clock.DelayTicks(kMissingPauseTicks);
    return false;
  }

  bool compacted = false;
  records.Open();
  {
    RecordFile::Lock lock(records);
    const std::string data_path = c.files.FindCaseBlind(records.Path());
    // The file as it is now, under the lock: a record another node added
    // since the form was drawn is kept, and the form's network may stand
    // elsewhere, or be gone, after another node's removal.
    const int count = records.Count();
    const int at = count == 0 ? 0 : records.FindLocked(shown, n).number;
    if (count == 0 || (count == 1 && at == 1)) {
      // The only record, or none: no file at all.
      c.files.Remove(data_path);
      c.files.SyncDirectory(DirectoryOf(data_path));
    } else if (at == 0) {
      c.out.PrintLine(c.out.CentreText(kRecordMovedText));
      c.clock.DelayTicks(kMissingPauseTicks);
    } else {
      c.out.PrintLine(c.out.CentreText("Cleanup"));
      const std::string temp_path = c.files.FindCaseBlind(c.home_directory + kCompactionFileName);
      WriteKeptRecords(c, records, at, count, temp_path, c.files.AccessRightsOf(data_path));
      c.files.Rename(temp_path, data_path);
      c.files.SyncDirectory(DirectoryOf(data_path));
      compacted = true;
    }
  }
  records.Close();
  if (compacted) c.clock.DelayTicks(kRenamePauseTicks);
  return true;
}

}  // namespace echoreq
