// ECHOREQ.DAT: a plain sequence of 225-byte network records, no header, no
// trailer; record n (from 1) at byte (n - 1) * 225. Integers are 16-bit
// little-endian; text fields are fixed width, space-filled, no terminator.
// Records are encoded and decoded field by field at their offsets, never by
// copying a struct's memory.
//
// Every access opens, works and closes. The file is created readable and
// writable by its owner only: it holds the AreaFix passwords in the clear.
//
// Locking: doors on several nodes share the file. Every writer holds an
// exclusive advisory lock (flock) for its write, and the allowance update
// holds it across its read-lower-write. Code that must keep the file still
// across several steps (the record removal's compaction) holds a
// RecordFile::Lock for them:
//
//   RecordFile records(files, home);
//   records.Open();
//   {
//     RecordFile::Lock lock(records);   // waits for other holders
//     ... records.Read / records.Write (Write does not lock again) ...
//     ... write ECHOREQ.tmp and rename it over ECHOREQ.DAT ...
//   }
//   records.Close();
//
// Replacing the file by a rename is safe under the lock: whoever waited for
// the lock on the old file notices that its handle no longer names
// ECHOREQ.DAT once it gets the lock, opens the new file and locks that.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/ftn_address.h"
#include "platform/files.h"

namespace echoreq {

inline constexpr std::size_t kRecordSize = 225;

struct NetworkRecord {
  FtnAddress UplinkAddress;                            // the uplink, where requests go
  FtnAddress OwnAddress;                               // this system in that network
  std::string AreaFixPassword = std::string(35, ' ');  // 35 bytes
  std::string ListingPath = std::string(40, ' ');      // 40 bytes
  std::int16_t NetmailAttribute = 0;
  std::int16_t SysopSecurity = 0;
  std::string NetworkName = std::string(40, ' ');  // 40 bytes
  std::string NetmailPath = std::string(40, ' ');  // 40 bytes
  std::int16_t UserSecurity = 0;
  std::uint8_t RequestAllowance = 0;
  std::string Reserved = std::string(47, ' ');  // 47 bytes
};

// Field by field at the record's offsets; texts cut or space-padded to their
// widths.
std::array<std::uint8_t, kRecordSize> EncodeRecord(const NetworkRecord& record);
// A short buffer reads as if padded with zeros (integers) and blanks (texts).
NetworkRecord DecodeRecord(const std::uint8_t* bytes, std::size_t size);
// `text` cut or space-padded to `width`.
std::string FixedWidth(std::string_view text, std::size_t width);

// True when two records describe the same network: every field that a
// request or the record editor uses is the same (the addresses, the
// password, the echo list, the netmail directory and attribute, the name
// and both security levels), whatever their allowances say, which other
// nodes lower meanwhile. A request goes where the caller chose, so this is
// what a position in the file is checked against before anything is sent
// or stored there; two records that differ only in their netmail directory
// are two networks.
bool SameNetwork(const NetworkRecord& a, const NetworkRecord& b);

// A record's path fields (the echo list, the netmail directory) hold this
// many bytes.
inline constexpr std::size_t kRecordPathWidth = 40;

// A path of a record as the door opens it: right-trimmed; an absolute path
// as it stands, a relative one taken from the home directory `home` (with
// its trailing "/", or empty), never from whatever directory the host
// started the door in. A blank path is the home directory itself.
std::string RecordPathIn(const std::string& home, std::string_view stored);

// The highest security level a record holds; a new record asks it for the
// editor, so that no caller is given the editor by default.
inline constexpr std::int16_t kHighestSecurity = 32767;

// The new-record defaults, applied to the record that was on the editor's
// screen: the uplink, password, listing and attribute cleared, the sysop
// security at its highest, the name "NONE"; own address, netmail path, user
// security and allowance kept.
void ApplyNewRecordDefaults(NetworkRecord& record);

class RecordFile {
 public:
  // `home` is the home directory (with its trailing separator, or empty).
  RecordFile(Files& files, std::string home);

  static constexpr const char* kFileName = "ECHOREQ.DAT";
  std::string Path() const;
  // True when the data file exists (case-blind).
  bool Exists() const;

  // Opens (creating an empty file, owner-only, when missing). Opening an
  // open file opens it afresh.
  void Open();
  bool IsOpen() const { return file_.IsOpen(); }
  // File length / 225, rounded to the nearest whole number.
  int Count();
  // Record n into `record`; past the end: zeros and blanks.
  void Read(int n, NetworkRecord& record);
  // `record` as record n (count + 1 appends), under the file's lock (taken
  // for this write unless a Lock is already held).
  void Write(int n, const NetworkRecord& record);
  void Close();

  // Where `network` is now, under the exclusive lock: record `hint` when it
  // is still that network (SameNetwork), else the first record that is.
  // Records are positions, so removing a record moves every later one.
  // Number 0: the network is no longer in the file. Opens and closes the file
  // itself.
  struct Found {
    int number = 0;
    NetworkRecord record;
  };
  Found Find(const NetworkRecord& network, int hint);
  // The same on the open file, for a caller that holds a Lock.
  Found FindLocked(const NetworkRecord& network, int hint);
  // Finds `network` as Find does and, when it is there, applies `change` to
  // the record as stored and writes it back, all under the exclusive lock.
  // Returns where the network stands (0: gone, nothing written). Opens and
  // closes the file itself.
  int Update(const NetworkRecord& network, int hint,
             const std::function<void(NetworkRecord&)>& change);

  // A request's use of the allowance, all under the exclusive lock: finds
  // `network` as Find does; when it is gone, or its allowance is used up (by
  // any node), calls nothing; otherwise calls send(record) with the record as
  // stored, then lowers the allowance by one and writes it back. If send
  // throws, nothing is lowered. Opens and closes the file itself.
  struct Spent {
    enum class Outcome { kSent, kUsedUp, kGone };
    Outcome outcome = Outcome::kGone;
    int number = 0;  // where the network stands now (0 when gone)
    int left = 0;    // the allowance stored afterwards
  };
  Spent SpendAllowance(const NetworkRecord& network, int hint,
                       const std::function<void(const NetworkRecord&)>& send);

  // Holds the file's exclusive lock from construction to destruction (the
  // file must be open). Nested Locks on one RecordFile share the one lock.
  class Lock {
   public:
    explicit Lock(RecordFile& records);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    RecordFile& records_;
  };

  Files& files() { return files_; }
  const std::string& home() const { return home_; }

 private:
  void RequireOpen(const char* operation) const;
  // Lowers the allowance of `record` (just read as record n) and writes it
  // back; the lock is held.
  void LowerLocked(int n, NetworkRecord& record);
  void AcquireLock();
  void ReleaseLock();

  Files& files_;
  std::string home_;
  File file_;
  int lock_depth_ = 0;
};

}  // namespace echoreq
