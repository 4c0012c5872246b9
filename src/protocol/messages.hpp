// Every message between optimal-tax-report and its solver program,
// optimal-tax-optimum, and their one encoding.
//
// The report asks, the solver program answers, one request after another
// over a pair of pipes:
//
//   OptimumRequest     -> OptimumAnswer      the optimum and first-best of an economy
//   SweepValueRequest  -> SweepValueAnswer   one economy of a sweep: its run, and its
//                                            optimum (and its schedule's) when asked
//   ScheduleRequest    -> ScheduleAnswer     the schedule in force of an economy: the
//                                            optimum at its revenue and its reform
//   either             -> Refusal            the economy cannot be computed, and why
//
// A message is a 16-byte header - the magic "OTAX", the protocol version
// and the kind (16 bits each) and the length of the body (64 bits) - and its
// body (protocol/wire_format.hpp). A header with another magic, version or
// kind, or a body longer than kMaxMessageBody, is refused before any body
// is read; a body must decode to exactly one sound message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/tables.hpp"
#include "optimum/optimum_result.hpp"

namespace optimal_tax {

inline constexpr std::uint32_t kProtocolMagic = 0x5841544fu;  // "OTAX", little-endian
inline constexpr std::uint16_t kProtocolVersion = 6;
inline constexpr std::size_t kMessageHeaderBytes = 16;
// The largest body: a sweep's answer for 1,000,000 types (five allocations
// of 16 bytes a type and a skill table of 8, and with a schedule in force
// two allocations more and its floors' multipliers) with room to spare.
inline constexpr std::uint64_t kMaxMessageBody = std::uint64_t{384} << 20;

enum class MessageKind : std::uint16_t {
  OptimumRequest = 1,
  OptimumAnswer = 2,
  SweepValueRequest = 3,
  SweepValueAnswer = 4,
  Refusal = 5,
  ScheduleRequest = 6,
  ScheduleAnswer = 7,
};

// What the report's own run of the economy computed, handed to the solver
// program so that it is not computed twice: the skills, the flat tax's
// bundles and the allocation the optimum starts from.
struct RunTables {
  SkillTable n;
  Allocation start;       // the bundles under the best flat tax
  Allocation allocation;  // refined, or the flat tax's where the refinement did not run
  bool refined = true;
  // The best flat tax's rate and grant: with participation, its grant is
  // the transfer to those who do not work.
  double flatRate = 0.0;
  double flatGrant = 0.0;

  bool operator==(const RunTables&) const = default;
};

struct OptimumRequest {
  Economy economy;
  RunTables run;

  bool operator==(const OptimumRequest&) const = default;
};

// The schedule in force of the economy (economy.schedule), with the
// report's run of the economy handed over as for the optimum.
struct ScheduleRequest {
  Economy economy;
  RunTables run;

  bool operator==(const ScheduleRequest&) const = default;
};

struct SweepValueRequest {
  Economy economy;
  bool withOptimum = true;
  bool refine = true;

  bool operator==(const SweepValueRequest&) const = default;
};

// What one economy of a sweep came to in the solver program: the run's
// stages and, when asked, its optimum. The sweep summarises it into a row.
struct SweepValueAnswer {
  bool completed = false;
  std::string error;  // why the run did not complete
  double flatRate = 0.0;
  double grant = 0.0;
  SkillTable n;
  Allocation start;    // the bundles under the best flat tax
  Allocation refined;  // after the refinement
  int passes = 0;
  std::vector<std::string> warnings;
  bool optimumSolved = false;  // asked for, and attempted
  OptimumReport optimum;
  bool scheduleSolved = false;  // a schedule given, and the optimum asked for
  ScheduleInForceReport schedule;

  bool operator==(const SweepValueAnswer&) const = default;
};

struct Refusal {
  std::string reason;

  bool operator==(const Refusal&) const = default;
};

// Whole messages, header and body.
std::string encodeMessage(const OptimumRequest& message);
std::string encodeMessage(const OptimumReport& answer);
std::string encodeMessage(const SweepValueRequest& message);
std::string encodeMessage(const SweepValueAnswer& message);
std::string encodeMessage(const Refusal& message);
std::string encodeMessage(const ScheduleRequest& message);
std::string encodeMessage(const ScheduleInForceReport& answer);

struct MessageHeader {
  MessageKind kind = MessageKind::Refusal;
  std::uint64_t bodyBytes = 0;
};

// The header at the start of bytes (at least kMessageHeaderBytes long), or
// why it is refused.
std::optional<std::string> decodeHeader(const std::string& bytes, MessageHeader& header);

// Bodies: true when the bytes are exactly one sound message of the kind.
bool decodeBody(const std::string& body, OptimumRequest& message);
bool decodeBody(const std::string& body, OptimumReport& answer);
bool decodeBody(const std::string& body, SweepValueRequest& message);
bool decodeBody(const std::string& body, SweepValueAnswer& message);
bool decodeBody(const std::string& body, Refusal& message);
bool decodeBody(const std::string& body, ScheduleRequest& message);
bool decodeBody(const std::string& body, ScheduleInForceReport& answer);

// Collects the bytes that arrive from a peer and takes whole messages from
// them, refusing a bad header as soon as it is complete: the bytes held
// never exceed one header, one body and one read.
class MessageBuffer {
 public:
  void append(const char* data, std::size_t size) { bytes_.append(data, size); }
  // A whole message is there: its header and body are moved out.
  bool take(MessageHeader& header, std::string& body);
  // Why the peer's bytes are not a message, or "".
  const std::string& error() const { return error_; }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string bytes_;
  std::string error_;
};

}  // namespace optimal_tax
