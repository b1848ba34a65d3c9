// What an uplink's AreaFix robot answered to a request, read from the lines
// of its answer. Robots answer in their own words; these are read:
//
//   crashmail        "+TAG" padded to 30 columns, then "Attached", "You are
//                    already attached to that area", "Unknown area",
//                    "Request sent to ADDR", "You don't have access to that
//                    area", "You have been banned from that area";
//                    "Sorry, wrong password.", "Sorry, your node is not
//                    configured here."
//   hpt (husky)      " TAG .....  added", "already linked", "not found",
//                    "request forwarded", "no uplinks to forward",
//                    "forwarding refused", "no access"; " password error",
//                    " your system is unknown", " areafix is turned off"
//   sbbsecho         "TAG added.", "TAG already connected.", "TAG not
//                    found."; "Invalid Password.", "Your node is not
//                    configured for AreaMgr, ..."
//   FTNd / MBSE      " - Connected echo area TAG", " * You are already
//                    connected to TAG.", " * Area TAG not available,
//                    requested from uplink ADDR", " * Area TAG not found."
//   binkterm-php     "TAG: added", "TAG: area not found"; "Password
//                    incorrect."
//
// Tags and words are compared without regard to letter case. Pure code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace echoreq {

// What became of a request.
enum class RequestOutcome {
  kLinked,
  kAlreadyLinked,
  kUnknownArea,
  kForwarded,
  kNoAccess,
  kWrongPassword,
  kNodeUnknown,
  // An answer that names the area in words this door does not know.
  kAnswered,
  // No answer within kUnansweredDays of the request.
  kUnanswered,
};

inline constexpr int kUnansweredDays = 14;

// The outcome in plain words, as the caller, the sysop and the log see it:
// "linked", "already linked", "unknown at the uplink", "forwarded to the
// uplink's own uplink", "no access", "wrong password", "node unknown to the
// uplink", "answered", "unanswered".
std::string_view OutcomeWords(RequestOutcome outcome);
// The outcome those words name; empty for any other text.
std::optional<RequestOutcome> OutcomeOfWords(std::string_view words);
// True for the outcomes that are a fault of the BBS's own setup (a wrong
// AreaFix password, a system the uplink does not know), which the sysop must
// hear of.
bool IsSetupFault(RequestOutcome outcome);

// What an answer says, and the robot's own line that says it.
struct AnswerReading {
  RequestOutcome outcome;
  std::string words;
};

// The answer's word on the whole request (a wrong password, an unknown node,
// a robot that is turned off), when it gives one.
std::optional<AnswerReading> ReadWholeAnswer(const std::vector<std::string>& lines);

// What the answer says of `area` (compared without trailing blanks). A line
// in a robot's words gives the outcome; otherwise the first line that names
// the area gives kAnswered with that line. Empty when no line names it.
std::optional<AnswerReading> ReadAreaAnswer(const std::vector<std::string>& lines,
                                            std::string_view area);

}  // namespace echoreq
