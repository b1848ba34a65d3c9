/*
 * Checks the coding of the 225-byte network record and the file that holds such records, by
 * comparing raw bytes. Expected records are built by hand from a separate table of offsets and
 * widths and compared as whole strings, so a stray byte anywhere shows. The file tests write
 * ECHOREQ.DAT into a temporary directory, work on it through RecordFile and read it back from
 * disk. The later ones move, change or remove records, or replace the file, between the choice of
 * a record and its use, and check which bytes changed.
 */
#include "config/network_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/errors.h"

namespace echoreq {
namespace {

// One record's length as the file layout publishes it.
constexpr std::size_t kRecordBytes = 225;

// ECHOREQ.DAT's layout as the file format defines it, independent of the
// code under test. Integers are 16-bit little-endian, texts space-filled.
enum class Kind { kInt16, kText, kByte };
struct FieldAt {
  std::size_t offset;
  std::size_t width;
  Kind kind;
};
// The fields meet without gaps: each offset is the one before plus its width. For example,
// kPassword 16 + 35 gives kListing 51, and kReserved 178 + 47 gives 225, the end of the record. A
// changed width moves every later offset.
constexpr FieldAt kUplinkZone{0, 2, Kind::kInt16}, kUplinkNet{2, 2, Kind::kInt16},
    kUplinkNode{4, 2, Kind::kInt16}, kUplinkPoint{6, 2, Kind::kInt16}, kOwnZone{8, 2, Kind::kInt16},
    kOwnNet{10, 2, Kind::kInt16}, kOwnNode{12, 2, Kind::kInt16}, kOwnPoint{14, 2, Kind::kInt16},
    kPassword{16, 35, Kind::kText}, kListing{51, 40, Kind::kText}, kAttribute{91, 2, Kind::kInt16},
    kSysopSecurity{93, 2, Kind::kInt16}, kName{95, 40, Kind::kText},
    kNetmailPath{135, 40, Kind::kText}, kUserSecurity{175, 2, Kind::kInt16},
    kAllowance{177, 1, Kind::kByte}, kReserved{178, 47, Kind::kText};

using Bytes = std::string;

// Stores the low byte first: 1000 is 0x03E8 and becomes E8 03, and -2 becomes FE FF.
void Put(Bytes& bytes, const FieldAt& field, int value) {
  bytes[field.offset] = static_cast<char>(value & 0xFF);
  // The allowance is one byte wide at 177; a second byte would land on the first reserved byte at
  // 178.
  if (field.width == 2) bytes[field.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// Cuts the text to the field, then fills it with blanks, so the replacement is exactly as long as
// what it replaces and the record keeps its length. An empty text blanks the whole field.
void Put(Bytes& bytes, const FieldAt& field, std::string_view text) {
  Bytes value(text.substr(0, field.width));
  value.resize(field.width, ' ');
  bytes.replace(field.offset, field.width, value);
}

// An empty record as stored: integers 0, texts blank.
Bytes BlankRecordBytes() {
  // The zero fill already gives the integer fields their value; only the text fields need a second
  // pass, because their empty form is blanks and not zeros.
  Bytes bytes(225, '\0');
  for (const FieldAt* f : {&kPassword, &kListing, &kName, &kNetmailPath, &kReserved})
    Put(bytes, *f, "");
  return bytes;
}

// Copies by iterators, so zero bytes inside the record do not end the string early.
Bytes Encoded(const NetworkRecord& record) {
  const auto bytes = EncodeRecord(record);
  return Bytes(bytes.begin(), bytes.end());
}

// Holds the same values as SampleRecordBytes(), and a change to one needs the same change in the
// other. Reserved is not set here, and its encoded form is expected to be blank.
NetworkRecord SampleRecord() {
  NetworkRecord r;
  // The members stand in the order zone, net, node, point, so the own address ends in point -2, a
  // negative value that tests the sign of a 16-bit field.
  r.UplinkAddress = {2, 250, 1, 0};
  r.OwnAddress = {2, 250, 1000, -2};
  r.AreaFixPassword = FixedWidth("SECRET", 35);
  r.ListingPath = FixedWidth("/bbs/lists/fido.na", 40);
  r.NetmailAttribute = 1410;
  r.SysopSecurity = 32000;
  r.NetworkName = FixedWidth("FidoNet", 40);
  r.NetmailPath = FixedWidth("/bbs/netmail/", 40);
  r.UserSecurity = 10;
  r.RequestAllowance = 250;
  return r;
}

// Built without EncodeRecord(), so a mistake in the encoder cannot slip into the expected bytes.
// The uplink point is left at the blank record's 0.
Bytes SampleRecordBytes() {
  Bytes b = BlankRecordBytes();
  Put(b, kUplinkZone, 2);
  Put(b, kUplinkNet, 250);
  Put(b, kUplinkNode, 1);
  Put(b, kOwnZone, 2);
  Put(b, kOwnNet, 250);
  Put(b, kOwnNode, 1000);
  Put(b, kOwnPoint, -2);
  Put(b, kPassword, "SECRET");
  Put(b, kListing, "/bbs/lists/fido.na");
  Put(b, kAttribute, 1410);
  Put(b, kSysopSecurity, 32000);
  Put(b, kName, "FidoNet");
  Put(b, kNetmailPath, "/bbs/netmail/");
  Put(b, kUserSecurity, 10);
  Put(b, kAllowance, 250);
  return b;
}

// A directory that lives as long as the object and is removed with all its contents. The tests
// declare it before the RecordFile, so it is destroyed after it.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "records.XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's in pattern itself and returns a pointer to
    // that buffer, so the string must be writable and is copied into path_ at once.
    path_ = ::mkdtemp(pattern.data());
    // With the slash at the end, file names can simply be appended.
    path_ += '/';
  }
  ~TempHome() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  Bytes Read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    // Opening truncates the file, so old content never remains behind a shorter one. The temporary
    // stream closes at the end of the statement, and the bytes are in the file before the caller
    // goes on.
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

TEST(RecordCoding, EveryFieldAtItsOffset) {
  const Bytes expected = SampleRecordBytes();
  EXPECT_EQ(Encoded(SampleRecord()), expected);
  EXPECT_EQ(static_cast<unsigned char>(expected[177]), 0xFA);  // 250 is one binary byte

  // Encoding the decoded record again covers all the fields at once. The direct comparisons below
  // are still needed: a point read as 65534 instead of -2 would encode to the same two bytes.
  const NetworkRecord back =
      DecodeRecord(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size());
  EXPECT_EQ(Encoded(back), expected);
  EXPECT_EQ(back.OwnAddress.point, -2);
  EXPECT_EQ(back.RequestAllowance, 250);
  // Decoded texts keep their padding: 13 characters and 27 blanks fill the 40 bytes.
  EXPECT_EQ(back.NetmailPath, "/bbs/netmail/" + std::string(27, ' '));
}

TEST(RecordCoding, TextsAreCutOrPaddedToTheirField) {
  struct Case {
    std::string name;
    Bytes stored;
  } cases[] = {
      {"NONE", "NONE" + Bytes(36, ' ')},
      {Bytes(40, 'N'), Bytes(40, 'N')},
      {Bytes(40, 'N') + "OVERFLOW", Bytes(40, 'N')},
      {"", Bytes(40, ' ')},
  };
  // Each name goes into a 40-byte and a 35-byte field. The first 35 bytes of the 40-byte form are
  // right for the password in both situations, cut or padded: "NONE" is followed by 36 blanks in
  // one and 31 in the other.
  for (const Case& c : cases) {
    NetworkRecord r;
    r.NetworkName = c.name;
    r.AreaFixPassword = c.name;  // 35 wide: cut there
    const Bytes bytes = Encoded(r);
    EXPECT_EQ(bytes.substr(kName.offset, 40), c.stored) << c.name;
    EXPECT_EQ(bytes.substr(kPassword.offset, 35), c.stored.substr(0, 35)) << c.name;
    // The listing starts at 51, directly behind the 35 password bytes, so a password written too
    // long would spill into it.
    EXPECT_EQ(bytes.substr(kListing.offset, 40), Bytes(40, ' ')) << "neighbour untouched";
  }
}

TEST(RecordCoding, ShortBufferReadsAsZerosAndBlanks) {
  const Bytes full = SampleRecordBytes();
  // The sizes stop at different places: before anything, after half of the first integer, inside
  // the listing text (19 bytes into it), and between the allowance and the reserved bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70}, std::size_t{178}}) {
    Bytes expected = BlankRecordBytes();
    // Lays the bytes that were read over a blank record; what lies behind them keeps its zeros and
    // blanks.
    expected.replace(0, size, full.substr(0, size));
    const NetworkRecord r = DecodeRecord(reinterpret_cast<const std::uint8_t*>(full.data()), size);
    EXPECT_EQ(Encoded(r), expected) << size;
  }
  // One byte of a 16-bit field is its low byte.
  EXPECT_EQ(DecodeRecord(reinterpret_cast<const std::uint8_t*>("\x07\x01"), 1).UplinkAddress.zone,
            7);
}

// A new record grants the editor to nobody until the sysop sets a level: its
// sysop security is the highest a 16-bit field holds.
TEST(RecordCoding, NewRecordKeepsOwnAddressPathSecurityAndAllowance) {
  NetworkRecord r = SampleRecord();
  // Filled on purpose, so the test sees that the defaults blank these bytes too.
  r.Reserved = FixedWidth("junk", 47);
  ApplyNewRecordDefaults(r);
  // Fields not put here must come back empty: the uplink address, password, listing, netmail
  // attribute and reserved bytes, although the sample fills all of these but the uplink point.
  Bytes expected = BlankRecordBytes();
  Put(expected, kOwnZone, 2);
  Put(expected, kOwnNet, 250);
  Put(expected, kOwnNode, 1000);
  Put(expected, kOwnPoint, -2);
  Put(expected, kNetmailPath, "/bbs/netmail/");
  Put(expected, kUserSecurity, 10);
  Put(expected, kAllowance, 250);
  Put(expected, kName, "NONE");
  // FF 7F, low byte first, is 0x7FFF or 32767. The sample holds 32000, so a level that was merely
  // kept would fail.
  expected[kSysopSecurity.offset] = '\xff';
  expected[kSysopSecurity.offset + 1] = '\x7f';
  EXPECT_EQ(Encoded(r), expected);
}

TEST(RecordFileTest, CountRoundsToTheNearestRecord) {
  const struct {
    std::size_t length;
    int count;
  } cases[] = {{0, 0}, {225, 1}, {675, 3}, {225 + 112, 1}, {225 + 113, 2}, {112, 0}, {113, 1}};
  TempHome home;
  Files files;
  for (const auto& c : cases) {
    home.Write("ECHOREQ.DAT", Bytes(c.length, 'x'));
    RecordFile records(files, home.path());
    records.Open();
    EXPECT_EQ(records.Count(), c.count) << c.length;
    records.Close();
  }
}

TEST(RecordFileTest, CreatedEmptyForItsOwnerOnly) {
  TempHome home;
  Files files;
  RecordFile records(files, home.path());
  // Constructing a RecordFile does not create the file; Open() does.
  EXPECT_FALSE(records.Exists());
  ::umask(0);  // the mode must not depend on the umask being strict
  records.Open();
  ::umask(022);
  EXPECT_EQ(records.Count(), 0);
  records.Close();
  struct stat st {};
  ASSERT_EQ(::stat((home.path() + "ECHOREQ.DAT").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(records.Exists());
}

TEST(RecordFileTest, ReadsPastTheEndGiveAnEmptyRecord) {
  TempHome home;
  Files files;
  // One whole record and a trailing piece of 120 bytes.
  home.Write("ECHOREQ.DAT", SampleRecordBytes() + SampleRecordBytes().substr(0, 120));
  RecordFile records(files, home.path());
  records.Open();
  // Starts out filled, so that a Read() that left old values in place would be noticed.
  NetworkRecord r = SampleRecord();
  // Record 3 would start at byte 450, but the file ends at 345, so nothing at all is read for it.
  records.Read(3, r);
  EXPECT_EQ(Encoded(r), BlankRecordBytes());
  records.Read(2, r);
  Bytes piece = BlankRecordBytes();
  // The piece ends at byte 120, which is 25 bytes into the name field at 95; the rest of the
  // record reads as zeros and blanks.
  piece.replace(0, 120, SampleRecordBytes().substr(0, 120));
  EXPECT_EQ(Encoded(r), piece);
  records.Read(1, r);
  EXPECT_EQ(Encoded(r), SampleRecordBytes());
  records.Close();
}

TEST(RecordFileTest, AddingARecordAppendsAtCountPlusOne) {
  TempHome home;
  Files files;
  Bytes three;
  for (int i = 1; i <= 3; ++i) {
    Bytes rec = SampleRecordBytes();
    // The uplink node tells the three records apart, so a record overwritten or moved by the
    // append would show.
    Put(rec, kUplinkNode, i);
    three += rec;
  }
  home.Write("ECHOREQ.DAT", three);
  RecordFile records(files, home.path());
  records.Open();
  NetworkRecord working;
  // The last record serves as the model for the new one: the defaults keep its own address,
  // netmail path, user security and allowance and reset the rest.
  records.Read(records.Count(), working);
  ApplyNewRecordDefaults(working);
  // Count() + 1 is the highest number Write() accepts; the count then includes the new record
  // while the file is still open.
  records.Write(records.Count() + 1, working);
  EXPECT_EQ(records.Count(), 4);
  records.Close();

  const Bytes file = home.Read("ECHOREQ.DAT");
  // Four records of 225 bytes. The first 675 bytes must be the old ones unchanged.
  ASSERT_EQ(file.size(), 900u);
  EXPECT_EQ(file.substr(0, 675), three);
  const Bytes added = file.substr(675);
  // Eight bytes cover the whole uplink address, four integers of two bytes each.
  EXPECT_EQ(added.substr(kUplinkZone.offset, 8), Bytes(8, '\0'));
  // 1000 in low-byte-first order. The explicit length makes the string exactly the field's two
  // bytes.
  EXPECT_EQ(added.substr(kOwnNode.offset, 2), Bytes("\xE8\x03", 2));
  EXPECT_EQ(added.substr(kName.offset, 40), "NONE" + Bytes(36, ' '));
  EXPECT_EQ(added.substr(kNetmailPath.offset, 13), "/bbs/netmail/");
  EXPECT_EQ(static_cast<unsigned char>(added[kAllowance.offset]), 250);
}

TEST(RecordFileTest, FileIsFoundWhateverItsCase) {
  TempHome home;
  Files files;
  home.Write("echoreq.dat", SampleRecordBytes());
  RecordFile records(files, home.path());
  EXPECT_TRUE(records.Exists());
  records.Open();
  EXPECT_EQ(records.Count(), 1);
  records.Close();
  // Opening must use the lower-case file and not create a second one beside it.
  EXPECT_FALSE(std::filesystem::exists(home.path() + "ECHOREQ.DAT"));
}

TEST(RecordFileTest, MisuseIsARunTimeError) {
  TempHome home;
  Files files;
  RecordFile records(files, home.path());
  NetworkRecord r;
  try {
    records.Read(1, r);
    // FAIL() ends the test here, so a Read() that does not throw cannot pass unnoticed.
    FAIL() << "read of a closed file";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), error::kBadFileNameOrNumber);
  }
  records.Open();
  // Records are numbered from 1, and in an empty file 1 is also the next free number. Both 0 and 2
  // are therefore refused.
  EXPECT_THROW(records.Write(0, r), DoorError);
  // A record past the next free one would leave a gap of zeros.
  EXPECT_THROW(records.Write(2, r), DoorError);
  records.Close();
  // The refused writes must not have left anything in the file.
  EXPECT_EQ(home.Read("ECHOREQ.DAT"), "");
}

TEST(AllowanceUpdate, LowersOnlyTheStoredByte) {
  const struct {
    int stored;
    int left;
  } cases[] = {{250, 249}, {1, 0}, {0, 0}};
  TempHome home;
  Files files;
  for (const auto& c : cases) {
    // The neighbours carry another name, so only the middle record matches the chosen network.
    Bytes other = SampleRecordBytes();
    Put(other, kName, "Other");
    Bytes mine = SampleRecordBytes();
    Put(mine, kAllowance, c.stored);
    home.Write("ECHOREQ.DAT", other + mine + other);
    RecordFile records(files, home.path());
    const NetworkRecord network =
        DecodeRecord(reinterpret_cast<const std::uint8_t*>(mine.data()), mine.size());
    // The 2 is the position where the caller last saw the record. An allowance of 0 stays 0 and
    // does not wrap round to 255.
    EXPECT_EQ(records.SpendAllowance(network, 2, [](const NetworkRecord&) {}).left, c.left)
        << c.stored;
    // SpendAllowance() opens the file by itself and must leave it closed.
    EXPECT_FALSE(records.IsOpen());
    Put(mine, kAllowance, c.left);
    // The whole file is compared: only byte 225 + 177 = 402, the allowance of record 2, may differ
    // from what was written.
    EXPECT_EQ(home.Read("ECHOREQ.DAT"), other + mine + other) << c.stored;
  }
}

TEST(AllowanceUpdate, ARecordThatIsGoneIsNotCreated) {
  TempHome home;
  Files files;
  home.Write("ECHOREQ.DAT", SampleRecordBytes());
  RecordFile records(files, home.path());
  NetworkRecord gone = SampleRecord();
  gone.NetworkName = FixedWidth("Gone", 40);
  // Position 2 is just past the single record, where a plain Write() would append. Since no record
  // matches, nothing may be added.
  EXPECT_EQ(records.SpendAllowance(gone, 2, [](const NetworkRecord&) {}).left, 0);
  EXPECT_EQ(home.Read("ECHOREQ.DAT"), SampleRecordBytes());
}

// A request's use of the allowance: the message is sent from the record as
// stored, and the allowance is lowered only when the message went out.
TEST(AllowanceUpdate, SpendingSendsFromTheStoredRecordAndLowersOnlyAfterIt) {
  using Outcome = RecordFile::Spent::Outcome;
  TempHome home;
  Files files;
  Bytes stored = SampleRecordBytes();
  // The stored allowance is 1 while the caller's copy below says 250, so the results show which of
  // the two is used.
  stored[kAllowance.offset] = 1;
  home.Write("ECHOREQ.DAT", stored);
  RecordFile records(files, home.path());
  const NetworkRecord chosen = SampleRecord();

  // The exception must pass through to the caller, and the allowance must still be 1 afterwards.
  EXPECT_THROW(
      records.SpendAllowance(
          chosen, 1, [](const NetworkRecord&) { throw DoorError(error::kDiskFull, "netmail"); }),
      DoorError);
  EXPECT_EQ(home.Read("ECHOREQ.DAT"), stored) << "lowered for a message that was not written";

  int sent = 0;
  const RecordFile::Spent first = records.SpendAllowance(chosen, 1, [&](const NetworkRecord& r) {
    ++sent;
    // 1 is the stored value, not the 250 of the chosen record, and it is not yet lowered while the
    // message is being sent.
    EXPECT_EQ(r.RequestAllowance, 1);
  });
  EXPECT_EQ(first.outcome, Outcome::kSent);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.left, 0);
  // Used up (here or on another node): nothing is sent.
  EXPECT_EQ(records.SpendAllowance(chosen, 1, [&](const NetworkRecord&) { ++sent; }).outcome,
            Outcome::kUsedUp);
  // Still 1: the second call did not run its callback.
  EXPECT_EQ(sent, 1);
  stored[kAllowance.offset] = 0;
  EXPECT_EQ(home.Read("ECHOREQ.DAT"), stored);
}

// Records are positions: a removal on another node moves every later record
// up. What is sent or stored goes to the network the caller or the sysop
// chose (its name, uplink and password), wherever it stands now, or nowhere.
TEST(AllowanceUpdate, TheChosenNetworkIsFoundWhereverItStandsNow) {
  using Outcome = RecordFile::Spent::Outcome;
  // Builds a record that differs from the sample in the three values that identify a network, with
  // an allowance of 5 so that one use leaves 4.
  const auto network = [](const char* name, int uplink_node, const char* password) {
    Bytes r = SampleRecordBytes();
    Put(r, kName, name);
    Put(r, kUplinkNode, uplink_node);
    Put(r, kPassword, password);
    Put(r, kAllowance, 5);
    return r;
  };
  const Bytes a = network("Alpha", 1, "PA"), b = network("Bravo", 2, "PB"),
              c = network("Charlie", 3, "PC");
  const auto decoded = [](const Bytes& r) {
    return DecodeRecord(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
  };
  const NetworkRecord chosen = decoded(b);  // record 2 of A, B, C when the caller chose it
  // The number is the position where the network is found now, counted from 1, or 0 when it is
  // gone. In the last three cases a single identifying value differs, and that alone must be
  // enough to refuse the record.
  const struct {
    const char* what;
    Bytes file;
    Outcome outcome;
    int number;
  } cases[] = {
      {"still there", a + b + c, Outcome::kSent, 2},
      {"moved up by a removal", b + c, Outcome::kSent, 1},
      {"removed", a + c, Outcome::kGone, 0},
      {"renamed by the sysop", a + network("Bravo2", 2, "PB") + c, Outcome::kGone, 0},
      {"another uplink now", a + network("Bravo", 9, "PB") + c, Outcome::kGone, 0},
      {"another password now", a + network("Bravo", 2, "XX") + c, Outcome::kGone, 0},
  };
  TempHome home;
  Files files;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    home.Write("ECHOREQ.DAT", test.file);
    RecordFile records(files, home.path());
    std::vector<std::string> sent_to;
    const RecordFile::Spent spent = records.SpendAllowance(chosen, 2, [&](const NetworkRecord& r) {
      // The stored name is padded, so it is cut at the first blank to compare as plain "Bravo".
      sent_to.push_back(r.NetworkName.substr(0, r.NetworkName.find(' ')));
    });
    EXPECT_EQ(spent.outcome, test.outcome);
    EXPECT_EQ(spent.number, test.number);
    if (test.outcome == Outcome::kSent) {
      // One entry also means the callback ran exactly once.
      EXPECT_EQ(sent_to, std::vector<std::string>{"Bravo"});
      Bytes expected = test.file;
      // For number 2 this is byte 1 * 225 + 177 = 402; for number 1, after the move, it is byte
      // 177.
      expected[static_cast<std::size_t>(test.number - 1) * kRecordBytes + kAllowance.offset] = 4;
      EXPECT_EQ(home.Read("ECHOREQ.DAT"), expected) << "only Bravo's allowance is lowered";
    } else {
      EXPECT_TRUE(sent_to.empty());
      EXPECT_EQ(home.Read("ECHOREQ.DAT"), test.file);
    }

    // A field edit takes the same way.
    home.Write("ECHOREQ.DAT", test.file);
    // Update() returns the position it wrote to, or 0 when the network is gone, in which case the
    // file must stay as it was.
    const int at = records.Update(chosen, 2, [](NetworkRecord& r) { r.UserSecurity = 77; });
    EXPECT_EQ(at, test.number);
    if (at != 0) {
      Bytes expected = test.file;
      const std::size_t from = static_cast<std::size_t>(at - 1) * kRecordBytes;
      // Put() counts offsets from the start of a record, so the record is cut out of the file,
      // edited and put back in its place.
      Bytes edited = expected.substr(from, kRecordBytes);
      Put(edited, kUserSecurity, 77);
      expected.replace(from, kRecordBytes, edited);
      EXPECT_EQ(home.Read("ECHOREQ.DAT"), expected);
    } else {
      EXPECT_EQ(home.Read("ECHOREQ.DAT"), test.file);
    }
  }
}

// The compaction replaces the file by a rename while holding the lock; a
// writer whose handle still names the old file must write to the new one.
TEST(RecordLock, WriteAfterTheFileWasReplacedReachesTheNewFile) {
  TempHome home;
  Files files;
  home.Write("ECHOREQ.DAT", SampleRecordBytes() + SampleRecordBytes());
  RecordFile writer(files, home.path());
  // Must come before the rename below, so that the writer holds a handle to the old file.
  writer.Open();

  Bytes compacted = SampleRecordBytes();
  Put(compacted, kName, "Compacted");
  home.Write("ECHOREQ.tmp", compacted);
  // The name now leads to the new file, while the writer's open handle still refers to the old
  // one, which no longer has a name.
  std::filesystem::rename(home.path() + "ECHOREQ.tmp", home.path() + "ECHOREQ.DAT");

  NetworkRecord r = SampleRecord();
  r.NetworkName = FixedWidth("Edited", 40);
  {
    RecordFile::Lock outer(writer);
    writer.Write(1, r);  // under a held lock: no second lock, no early unlock
  }
  writer.Close();
  // The new file held one record, now overwritten. A write to the old handle would leave
  // "Compacted" here.
  EXPECT_EQ(home.Read("ECHOREQ.DAT"), Encoded(r));
}

}  // namespace
}  // namespace echoreq
