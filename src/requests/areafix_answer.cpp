#include "requests/areafix_answer.h"

#include <array>

#include "protocol/text.h"

namespace echoreq {
namespace {

struct Named {
  RequestOutcome outcome;
  std::string_view words;
};
constexpr std::array<Named, 9> kOutcomeWords = {{
    {RequestOutcome::kLinked, "linked"},
    {RequestOutcome::kAlreadyLinked, "already linked"},
    {RequestOutcome::kUnknownArea, "unknown at the uplink"},
    {RequestOutcome::kForwarded, "forwarded to the uplink's own uplink"},
    {RequestOutcome::kNoAccess, "no access"},
    {RequestOutcome::kWrongPassword, "wrong password"},
    {RequestOutcome::kNodeUnknown, "node unknown to the uplink"},
    {RequestOutcome::kAnswered, "answered"},
    {RequestOutcome::kUnanswered, "unanswered"},
}};

// A line that answers for one area: `before` (from the line's first
// character that is not a blank), the tag, then after the blanks, dots and
// colons that follow it, words that begin with `after` (a full stop at the
// end of the line not counted). All in small letters.
struct AreaWords {
  std::string_view before;
  std::string_view after;
  RequestOutcome outcome;
};
constexpr std::array<AreaWords, 19> kAreaWords = {{
    // crashmail: the command as it was given, then the result.
    {"+", "attached", RequestOutcome::kLinked},
    {"+", "you are already attached", RequestOutcome::kAlreadyLinked},
    {"+", "unknown area", RequestOutcome::kUnknownArea},
    {"+", "request sent to", RequestOutcome::kForwarded},
    {"+", "you don't have access", RequestOutcome::kNoAccess},
    {"+", "you have been banned", RequestOutcome::kNoAccess},
    // hpt's table, sbbsecho's sentences, binkterm-php's "TAG: status".
    {"", "added", RequestOutcome::kLinked},
    {"", "already linked", RequestOutcome::kAlreadyLinked},
    {"", "already connected", RequestOutcome::kAlreadyLinked},
    {"", "not found", RequestOutcome::kUnknownArea},
    {"", "area not found", RequestOutcome::kUnknownArea},
    {"", "request forwarded", RequestOutcome::kForwarded},
    {"", "no uplinks to forward", RequestOutcome::kUnknownArea},
    {"", "forwarding refused", RequestOutcome::kNoAccess},
    {"", "no access", RequestOutcome::kNoAccess},
    // FTNd and MBSE: the tag inside the sentence.
    {"- connected echo area ", "", RequestOutcome::kLinked},
    {"* you are already connected to ", "", RequestOutcome::kAlreadyLinked},
    {"* area ", "not available", RequestOutcome::kForwarded},
    {"* area ", "not found", RequestOutcome::kUnknownArea},
}};

// A line that answers for the whole request: how it begins, in small letters.
constexpr std::array<Named, 8> kWholeWords = {{
    {RequestOutcome::kWrongPassword, "sorry, wrong password"},
    {RequestOutcome::kWrongPassword, "password error"},
    {RequestOutcome::kWrongPassword, "invalid password"},
    {RequestOutcome::kWrongPassword, "password incorrect"},
    {RequestOutcome::kNodeUnknown, "sorry, your node is not configured here"},
    {RequestOutcome::kNodeUnknown, "your system is unknown"},
    {RequestOutcome::kNodeUnknown, "your node is not configured for areamgr"},
    {RequestOutcome::kNoAccess, "areafix is turned off"},
}};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Blanks (and tabs) removed from both ends.
std::string_view Stripped(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A character an area tag may hold next to the tag itself.
bool IsTagCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// True when what follows a tag ends it: nothing, a blank, a colon, or a full
// stop that ends the sentence (followed by nothing, a blank or more dots).
bool EndsTag(std::string_view rest) {
  if (rest.empty() || IsBlank(rest[0]) || rest[0] == ':') return true;
  return rest[0] == '.' && (rest.size() == 1 || IsBlank(rest[1]) || rest[1] == '.');
}

// The words after a tag: the blanks, dots and colons after it skipped, a
// full stop at the end dropped.
std::string_view WordsAfterTag(std::string_view rest) {
  while (!rest.empty() && (IsBlank(rest[0]) || rest[0] == '.' || rest[0] == ':'))
    rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '.' || IsBlank(rest.back()))) rest.remove_suffix(1);
  return rest;
}

// The outcome one line (in small letters, stripped) gives for `tag`.
std::optional<RequestOutcome> AreaOutcome(std::string_view line, std::string_view tag) {
  for (const AreaWords& words : kAreaWords) {
    if (!line.starts_with(words.before)) continue;
    const std::string_view from_tag = line.substr(words.before.size());
    if (!from_tag.starts_with(tag) || !EndsTag(from_tag.substr(tag.size()))) continue;
    if (WordsAfterTag(from_tag.substr(tag.size())).starts_with(words.after)) return words.outcome;
  }
  return std::nullopt;
}

// True when the line (in small letters) holds the tag as a word of its own.
bool NamesTag(std::string_view line, std::string_view tag) {
  for (std::size_t at = line.find(tag); at != std::string_view::npos; at = line.find(tag, at + 1)) {
    const bool starts = at == 0 || !IsTagCharacter(line[at - 1]);
    if (starts && EndsTag(line.substr(at + tag.size()))) return true;
  }
  return false;
}

}  // namespace

std::string_view OutcomeWords(RequestOutcome outcome) {
  for (const Named& named : kOutcomeWords) {
    if (named.outcome == outcome) return named.words;
  }
  return "answered";
}

std::optional<RequestOutcome> OutcomeOfWords(std::string_view words) {
  for (const Named& named : kOutcomeWords) {
    if (named.words == words) return named.outcome;
  }
  return std::nullopt;
}

bool IsSetupFault(RequestOutcome outcome) {
  return outcome == RequestOutcome::kWrongPassword || outcome == RequestOutcome::kNodeUnknown;
}

std::optional<AnswerReading> ReadWholeAnswer(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string_view shown = Stripped(line);
    const std::string small = Lower(shown);
    for (const Named& named : kWholeWords) {
      if (std::string_view(small).starts_with(named.words))
        return AnswerReading{named.outcome, ShownSafely(shown)};
    }
  }
  return std::nullopt;
}

std::optional<AnswerReading> ReadAreaAnswer(const std::vector<std::string>& lines,
                                            std::string_view area) {
  const std::string tag = Lower(TrimRight(area));
  if (tag.empty()) return std::nullopt;
  for (const std::string& line : lines) {
    const std::string_view shown = Stripped(line);
    if (const auto outcome = AreaOutcome(Lower(shown), tag))
      return AnswerReading{*outcome, ShownSafely(shown)};
  }
  for (const std::string& line : lines) {
    const std::string_view shown = Stripped(line);
    if (NamesTag(Lower(shown), tag))
      return AnswerReading{RequestOutcome::kAnswered, ShownSafely(shown)};
  }
  return std::nullopt;
}

}  // namespace echoreq
