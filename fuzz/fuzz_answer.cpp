// What a tosser leaves in the netmail directory is outside input: any bytes
// may stand in a *.msg file, and the request log and its marks file may be
// cut short or damaged. Reading them must never fail, never let a control
// character through into the words that reach a screen, and what the door
// writes back must read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "requests/areafix_answer.h"
#include "requests/request_log.h"
#include "requests/stored_message.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsPrintable(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

void ReadAnswer(std::string_view bytes) {
  using namespace echoreq;
  const std::optional<ReadMessage> message = ReadStoredMessage(bytes);
  if (!message) return;
  const MessageLines lines = SplitMessageText(message->text);
  for (const std::string& line : lines.lines)
    Require(line.find_first_of("\r\n") == std::string::npos);
  AddressesOf(*message, lines);
  ParseMessageDate(message->date_time);
  for (const char* keyword : {"MSGID", "REPLY"}) {
    if (const std::string* value = lines.Kludge(keyword)) {
      if (const auto id = ParseMessageId(*value)) Require(ParseMessageId(MessageIdText(*id)) == id);
    }
  }
  if (const auto whole = ReadWholeAnswer(lines.lines)) Require(IsPrintable(whole->words));
  // The areas of a request: a fixed one, and the first word of every line.
  std::vector<std::string> areas = {"COMP.LANG"};
  for (const std::string& line : lines.lines) {
    const auto start = line.find_first_not_of(" +-*");
    if (start == std::string::npos) continue;
    areas.push_back(line.substr(start, line.find(' ', start) - start));
    if (areas.size() > 16) break;
  }
  for (const std::string& area : areas) {
    if (const auto reading = ReadAreaAnswer(lines.lines, area))
      Require(IsPrintable(reading->words));
  }
}

void ReadLog(std::string_view text) {
  using namespace echoreq;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (const auto entry = ParseLogLine(line)) {
      const std::string again = LogLine(*entry);
      const auto reread = ParseLogLine(std::string_view(again).substr(0, again.size() - 1));
      Require(reread.has_value());
      Require(LogLine(*reread) == again);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (const auto marks = ParseMarks(text)) {
    const std::string again = MarksText(*marks);
    const auto reread = ParseMarks(again);
    Require(reread.has_value() && MarksText(*reread) == again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadAnswer(bytes);
  ReadLog(bytes);
  return 0;
}
