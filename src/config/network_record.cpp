#include "config/network_record.h"

namespace echoreq {

// Placeholder until the record file lands.
std::array<std::uint8_t, kRecordSize> EncodeRecord(const NetworkRecord&) { return {}; }
NetworkRecord DecodeRecord(const std::uint8_t*, std::size_t) { return {}; }
std::string FixedWidth(std::string_view text, std::size_t) { return std::string(text); }
void ApplyNewRecordDefaults(NetworkRecord&) {}
RecordFile::RecordFile(Files& files, std::string home) : files_(files), home_(std::move(home)) {}
std::string RecordFile::Path() const { return home_ + kFileName; }
bool RecordFile::Exists() const { return false; }
void RecordFile::Open() {}
int RecordFile::Count() { return 0; }
void RecordFile::Read(int, NetworkRecord& record) { record = {}; }
void RecordFile::Write(int, const NetworkRecord&) {}
void RecordFile::Close() {}
int RecordFile::LowerAllowance(int) { return 0; }

}  // namespace echoreq
