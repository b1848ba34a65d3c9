/*
 * Turns network records into fixed-size byte images and back, and finds and changes them in the
 * data file while other nodes may be doing the same. Encoder and decoder share one table of
 * offsets, so a field moved there moves for both. A record number is only a position and can
 * shift, so lookups compare contents and take the number as a hint. The file must be open before
 * records are counted, read or written. Search, change and write then run under one counted lock,
 * so a record cannot move between being found and being written.
 */
#include "config/network_record.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "protocol/text.h"

namespace echoreq {
namespace {

// Offsets of the fields in a record.
struct AddressAt {
  std::size_t zone, net, node, point;
};
// The fields lie end to end, each offset being the previous one plus its width: the password at 16
// with 35 bytes ends where the listing path starts, at 51. Changing a width shifts everything
// after it and makes existing data files unreadable.
constexpr AddressAt kUplinkAddressAt{0, 2, 4, 6};
constexpr AddressAt kOwnAddressAt{8, 10, 12, 14};
constexpr std::size_t kAreaFixPasswordAt = 16, kAreaFixPasswordWidth = 35;
constexpr std::size_t kListingPathAt = 51, kListingPathWidth = kRecordPathWidth;
constexpr std::size_t kNetmailAttributeAt = 91;
constexpr std::size_t kSysopSecurityAt = 93;
constexpr std::size_t kNetworkNameAt = 95, kNetworkNameWidth = 40;
constexpr std::size_t kNetmailPathAt = 135, kNetmailPathWidth = kRecordPathWidth;
constexpr std::size_t kUserSecurityAt = 175;
constexpr std::size_t kRequestAllowanceAt = 177;
constexpr std::size_t kReservedAt = 178, kReservedWidth = 47;

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// Low byte first, whatever the machine's own order: 300 (0x012C) is stored as 2C 01. Going through
// the unsigned type gives a negative value its two's complement bytes, so -1 becomes FF FF.
void PutInt(RecordBytes& bytes, std::size_t at, std::int16_t value) {
  const auto word = static_cast<std::uint16_t>(value);
  bytes[at] = static_cast<std::uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

void PutText(RecordBytes& bytes, std::size_t at, std::size_t width, std::string_view text) {
  const std::string field = FixedWidth(text, width);
  std::memcpy(bytes.data() + at, field.data(), width);
}

void PutAddress(RecordBytes& bytes, const AddressAt& at, const FtnAddress& address) {
  PutInt(bytes, at.zone, address.zone);
  PutInt(bytes, at.net, address.net);
  PutInt(bytes, at.node, address.node);
  PutInt(bytes, at.point, address.point);
}

std::int16_t GetInt(const RecordBytes& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// The padding blanks stay in the result, so a caller that needs the bare text trims it.
std::string GetText(const RecordBytes& bytes, std::size_t at, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), width);
}

FtnAddress GetAddress(const RecordBytes& bytes, const AddressAt& at) {
  return FtnAddress{GetInt(bytes, at.zone), GetInt(bytes, at.net), GetInt(bytes, at.node),
                    GetInt(bytes, at.point)};
}

// Record 1 starts at offset 0 and record 3 at twice the record size. The factors are widened
// before multiplying, so the product is not computed in int.
off_t RecordOffset(int n) {
  return static_cast<off_t>(n - 1) * static_cast<off_t>(kRecordSize);
}

}  // namespace

std::string FixedWidth(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, std::min(text.size(), width)));
  field.resize(width, ' ');
  return field;
}

// RequestAllowance and Reserved are left out on purpose: spending a request lowers the allowance,
// and a copy read before that must still match its record.
bool SameNetwork(const NetworkRecord& a, const NetworkRecord& b) {
  // Compared as stored: the text fields are fixed width, so cut or pad both
  // sides alike.
  const auto same_text = [](std::string_view x, std::string_view y, std::size_t width) {
    return FixedWidth(x, width) == FixedWidth(y, width);
  };
  return a.UplinkAddress == b.UplinkAddress && a.OwnAddress == b.OwnAddress &&
         same_text(a.NetworkName, b.NetworkName, kNetworkNameWidth) &&
         same_text(a.AreaFixPassword, b.AreaFixPassword, kAreaFixPasswordWidth) &&
         same_text(a.ListingPath, b.ListingPath, kListingPathWidth) &&
         same_text(a.NetmailPath, b.NetmailPath, kNetmailPathWidth) &&
         a.NetmailAttribute == b.NetmailAttribute && a.SysopSecurity == b.SysopSecurity &&
         a.UserSecurity == b.UserSecurity;
}

// The two parts are joined as they are, so home needs its trailing "/" or must be empty: "/door/"
// with "echo.lst" padded by blanks gives "/door/echo.lst". A blank field yields home itself.
std::string RecordPathIn(const std::string& home, std::string_view stored) {
  std::string path = TrimRight(stored);
  if (!path.empty() && path.front() == '/') return path;
  return home + path;
}

RecordBytes EncodeRecord(const NetworkRecord& record) {
  RecordBytes bytes{};
  PutAddress(bytes, kUplinkAddressAt, record.UplinkAddress);
  PutAddress(bytes, kOwnAddressAt, record.OwnAddress);
  PutText(bytes, kAreaFixPasswordAt, kAreaFixPasswordWidth, record.AreaFixPassword);
  PutText(bytes, kListingPathAt, kListingPathWidth, record.ListingPath);
  PutInt(bytes, kNetmailAttributeAt, record.NetmailAttribute);
  PutInt(bytes, kSysopSecurityAt, record.SysopSecurity);
  PutText(bytes, kNetworkNameAt, kNetworkNameWidth, record.NetworkName);
  PutText(bytes, kNetmailPathAt, kNetmailPathWidth, record.NetmailPath);
  PutInt(bytes, kUserSecurityAt, record.UserSecurity);
  bytes[kRequestAllowanceAt] = record.RequestAllowance;
  PutText(bytes, kReservedAt, kReservedWidth, record.Reserved);
  return bytes;
}

NetworkRecord DecodeRecord(const std::uint8_t* data, std::size_t size) {
  // What the buffer lacks reads as an empty record: integer bytes 0, text
  // bytes blank.
  RecordBytes bytes = EncodeRecord(NetworkRecord{});
  // Given 100 bytes, the fields before offset 95 and the first five characters of NetworkName come
  // from the buffer, and the rest keeps its empty value. Bytes beyond one record are ignored.
  if (size > 0) std::memcpy(bytes.data(), data, std::min(size, kRecordSize));

  NetworkRecord record;
  record.UplinkAddress = GetAddress(bytes, kUplinkAddressAt);
  record.OwnAddress = GetAddress(bytes, kOwnAddressAt);
  record.AreaFixPassword = GetText(bytes, kAreaFixPasswordAt, kAreaFixPasswordWidth);
  record.ListingPath = GetText(bytes, kListingPathAt, kListingPathWidth);
  record.NetmailAttribute = GetInt(bytes, kNetmailAttributeAt);
  record.SysopSecurity = GetInt(bytes, kSysopSecurityAt);
  record.NetworkName = GetText(bytes, kNetworkNameAt, kNetworkNameWidth);
  record.NetmailPath = GetText(bytes, kNetmailPathAt, kNetmailPathWidth);
  record.UserSecurity = GetInt(bytes, kUserSecurityAt);
  record.RequestAllowance = bytes[kRequestAllowanceAt];
  record.Reserved = GetText(bytes, kReservedAt, kReservedWidth);
  return record;
}

// OwnAddress, NetmailPath, UserSecurity and RequestAllowance keep what the caller passed in, so a
// record copied from an existing one inherits them.
void ApplyNewRecordDefaults(NetworkRecord& record) {
  record.UplinkAddress = FtnAddress{};
  record.AreaFixPassword = std::string(kAreaFixPasswordWidth, ' ');
  record.ListingPath = std::string(kListingPathWidth, ' ');
  record.NetmailAttribute = 0;
  record.SysopSecurity = kHighestSecurity;
  record.NetworkName = FixedWidth("NONE", kNetworkNameWidth);
  record.Reserved = std::string(kReservedWidth, ' ');
}

RecordFile::RecordFile(Files& files, std::string home) : files_(files), home_(std::move(home)) {}

std::string RecordFile::Path() const {
  return home_ + kFileName;
}

bool RecordFile::Exists() const {
  return files_.FileExists(Path());
}

void RecordFile::Open() {
  file_ = files_.OpenForUpdate(Path());
  lock_depth_ = 0;
}

void RecordFile::RequireOpen(const char* operation) const {
  if (!file_.IsOpen())
    throw DoorError(error::kBadFileNameOrNumber,
                    std::string(operation) + " " + Path() + ": file not open");
}

int RecordFile::Count() {
  RequireOpen("count");
  const off_t size = file_.Size();
  const off_t record = static_cast<off_t>(kRecordSize);
  // Rounds to the nearest whole record. A tail longer than half a record counts as one, and Read
  // fills in what it lacks; a shorter tail is not counted, and the next appended record overwrites
  // it.
  return static_cast<int>((size + record / 2) / record);
}

// Takes no lock itself, so a caller that will act on the result must already hold one. The editor
// relies on a number past the end giving an empty record: it shows record 1 of 0 for an empty
// file.
void RecordFile::Read(int n, NetworkRecord& record) {
  RequireOpen("read");
  if (n < 1) throw DoorError(error::kBadRecordNumber, "read " + Path() + ": bad record number");
  std::uint8_t bytes[kRecordSize];
  const std::size_t got = file_.ReadAt(bytes, kRecordSize, RecordOffset(n));
  record = DecodeRecord(bytes, got);
}

void RecordFile::Write(int n, const NetworkRecord& record) {
  RequireOpen("write");
  if (n < 1) throw DoorError(error::kBadRecordNumber, "write " + Path() + ": bad record number");
  const RecordBytes bytes = EncodeRecord(record);
  Lock lock(*this);
  // Under the lock the count is current: a record beyond the next free one
  // would leave a gap of zeros (for example after another node removed the
  // records this one was shown).
  const off_t length = file_.Size();
  // With 3 records, number 4 appends and number 5 is refused.
  if (n > Count() + 1)
    throw DoorError(error::kBadRecordNumber, "write " + Path() + ": bad record number");
  try {
    file_.WriteAt(bytes.data(), bytes.size(), RecordOffset(n));
  } catch (const DoorError&) {
    // A record added on a full disk may be half written: take it back, so
    // the file stays whole records.
    if (file_.Size() > length) file_.Truncate(length);
    throw;
  }
}

// Clearing the depth first makes a Lock that is still in scope do nothing when it is destroyed
// later.
void RecordFile::Close() {
  lock_depth_ = 0;
  file_.Close();  // closing the descriptor drops its lock
}

// The caller holds the lock and has checked that the allowance is above 0, since lowering 0 would
// store 255. The caller's record is lowered too, which SpendAllowance uses to report what is left.
void RecordFile::LowerLocked(int n, NetworkRecord& record) {
  --record.RequestAllowance;
  // Every other field goes back as it was just read, under the same lock.
  const RecordBytes bytes = EncodeRecord(record);
  file_.WriteAt(bytes.data(), bytes.size(), RecordOffset(n));
}

// The lock is gone on return, so the number may already be out of date; pass it on as a hint
// together with the record.
RecordFile::Found RecordFile::Find(const NetworkRecord& network, int hint) {
  Open();
  Found found;
  {
    Lock lock(*this);
    found = FindLocked(network, hint);
  }
  Close();
  return found;
}

// Needs the lock held, or positions could shift during the scan. If record 1 was removed and the
// hint is 3, record 3 no longer matches and the scan finds the network at 2. Among identical
// records the hinted one wins, otherwise the lowest number.
RecordFile::Found RecordFile::FindLocked(const NetworkRecord& network, int hint) {
  const int count = Count();
  Found found;
  if (hint >= 1 && hint <= count) {
    Read(hint, found.record);
    if (SameNetwork(found.record, network)) {
      found.number = hint;
      return found;
    }
  }
  for (int n = 1; n <= count; ++n) {
    if (n == hint) continue;
    Read(n, found.record);
    if (SameNetwork(found.record, network)) {
      found.number = n;
      return found;
    }
  }
  // A fresh result, because found.record still holds the last record that failed to match.
  return Found{};
}

int RecordFile::Update(const NetworkRecord& network, int hint,
                       const std::function<void(NetworkRecord&)>& change) {
  Open();
  int number = 0;
  {
    Lock lock(*this);
    Found found = FindLocked(network, hint);
    if (found.number != 0) {
      // The change is applied to the record as just read, not to the caller's copy, so an
      // allowance lowered by another node meanwhile survives an edit of another field.
      change(found.record);
      Write(found.number, found.record);
      number = found.number;
    }
  }
  Close();
  return number;
}

RecordFile::Spent RecordFile::SpendAllowance(
    const NetworkRecord& network, int hint, const std::function<void(const NetworkRecord&)>& send) {
  Open();
  Spent spent;
  {
    Lock lock(*this);
    Found found = FindLocked(network, hint);
    spent.number = found.number;
    spent.left = found.record.RequestAllowance;
    if (found.number == 0) {
      spent.outcome = Spent::Outcome::kGone;
    } else if (found.record.RequestAllowance == 0) {
      spent.outcome = Spent::Outcome::kUsedUp;
    } else {
      // Sending comes before lowering, so a send that throws costs no allowance. Both happen under
      // the lock, so two nodes cannot spend the same last request: the first takes 1 to 0, and the
      // second gets kUsedUp without sending.
      send(found.record);
      LowerLocked(found.number, found.record);
      spent.outcome = Spent::Outcome::kSent;
      spent.left = found.record.RequestAllowance;
    }
  }
  Close();
  return spent;
}

void RecordFile::AcquireLock() {
  RequireOpen("lock");
  // Only the outermost request locks the file. Write, called from Update, merely raises the depth
  // from 1 to 2 and lowers it again.
  if (lock_depth_++ > 0) return;
  try {
    for (;;) {
      file_.Lock();
      // A reopened file is not locked yet and may be replaced again during the wait, so the loop
      // locks and checks it anew.
      if (file_.StillAtPath()) return;
      // The file was replaced (compaction) or removed while we waited: the
      // lock we hold guards an old copy. Take the current file instead.
      file_ = files_.OpenForUpdate(Path());
    }
  } catch (...) {
    // When the Lock constructor throws, its destructor does not run, so the depth must be reset
    // here; otherwise the next request would take the file for locked.
    lock_depth_ = 0;
    throw;
  }
}

void RecordFile::ReleaseLock() {
  if (lock_depth_ == 0) return;
  if (--lock_depth_ == 0 && file_.IsOpen()) file_.Unlock();
}

RecordFile::Lock::Lock(RecordFile& records) : records_(records) {
  records_.AcquireLock();
}

RecordFile::Lock::~Lock() {
  records_.ReleaseLock();
}

}  // namespace echoreq
