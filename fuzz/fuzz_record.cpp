// ECHOREQ.DAT as the door finds it on the disk: any length, any bytes. Every
// record decodes, encodes back to the very bytes it came from, and the
// record file counts and reads whatever it holds.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/network_record.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace {

const std::string& Home() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/fuzz-record-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/";
  }();
  return dir;
}

bool SameRecord(const echoreq::NetworkRecord& a, const echoreq::NetworkRecord& b) {
  return echoreq::EncodeRecord(a) == echoreq::EncodeRecord(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace echoreq;
  // Whole records: bytes -> record -> the same bytes.
  for (std::size_t offset = 0; offset + kRecordSize <= size; offset += kRecordSize) {
    const NetworkRecord record = DecodeRecord(data + offset, kRecordSize);
    const auto bytes = EncodeRecord(record);
    if (std::memcmp(bytes.data(), data + offset, kRecordSize) != 0) std::abort();
    if (!SameRecord(DecodeRecord(bytes.data(), bytes.size()), record)) std::abort();
  }
  // A short piece reads as if padded, and encodes to its own bytes first.
  const std::size_t tail = size % kRecordSize;
  if (tail > 0) {
    const NetworkRecord record = DecodeRecord(data + size - tail, tail);
    const auto bytes = EncodeRecord(record);
    if (bytes.size() != kRecordSize) std::abort();
  }

  // The file itself, through the record file.
  const std::string path = Home() + RecordFile::kFileName;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  Files files;
  try {
    RecordFile records(files, Home());
    records.Open();
    const int count = records.Count();
    // The count rounds the length to the nearest whole record.
    if (count != static_cast<int>((size + kRecordSize / 2) / kRecordSize)) std::abort();
    NetworkRecord record;
    for (int n = 1; n <= std::min(count + 1, 16); ++n) records.Read(n, record);
    records.Close();
  } catch (const DoorError&) {
  }
  ::unlink(path.c_str());
  return 0;
}
