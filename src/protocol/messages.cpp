/*
 * Turns each request and answer between the report and its solver program into bytes and back.
 * Each part has a writer and a reader, and the reader takes the same fields in the same order.
 * withHeader puts the header in front: magic, version, kind and body length. The readers bound
 * every list and enumeration they take and leave the economy's soundness to its validation. Each
 * decodeBody counts a body good only when its reader ends complete. MessageBuffer sits in front of
 * decodeBody and holds a peer's bytes until decodeHeader has passed a header and the whole body it
 * announces has arrived.
 */
#include "protocol/messages.hpp"

#include "model/economy_keys.hpp"
#include "protocol/wire_format.hpp"

namespace optimal_tax {

namespace {

// The economy, key by key in the order of the one list of keys: a new key
// travels without a change here. Then the skills a data file held.
void writeEconomy(WireWriter& out, const Economy& economy) {
  // The wire carries no key names: readEconomy takes the values back by walking the same list in
  // the same order, so both programs must share one list of keys.
  for (const EconomyKey& key : economyKeys()) {
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
        // The key holds a double, so the cast drops any fraction: a value of 3.0 goes as the
        // integer 3.
        out.i64(static_cast<std::int64_t>(key.number(economy)));
        break;
      case EconomyKey::Kind::Number:
        out.f64(key.number(economy));
        break;
      case EconomyKey::Kind::Choice:
        out.u64(static_cast<std::uint64_t>(key.choice(economy)));
        break;
      case EconomyKey::Kind::NumberList:
        out.numbers(key.list(economy));
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        out.text(key.text(economy));
        break;
    }
  }
  // What a skill file held: data, not a key.
  out.numbers(economy.skills.sample.skills);
  out.numbers(economy.skills.sample.weights);
  // What a schedule's file held.
  out.numbers(economy.schedule.fileData.incomes);
  out.numbers(economy.schedule.fileData.values);
}

// Checks what the wire can say wrong: a whole number beyond an int, a choice
// that is none of the key's, an overlong list. Whether the values make a
// valid economy is Economy::validate()'s to say.
Economy readEconomy(WireReader& in) {
  Economy economy;
  for (const EconomyKey& key : economyKeys()) {
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
        // integer() gives an int, which is widened back to the double the key stores.
        key.setNumber(economy, static_cast<double>(in.integer()));
        break;
      case EconomyKey::Kind::Number:
        key.setNumber(economy, in.f64());
        break;
      case EconomyKey::Kind::Choice:
        key.setChoice(economy, in.enumeration(static_cast<int>(key.choices.size())));
        break;
      case EconomyKey::Kind::NumberList:
        // Every list taken here, the sample and schedule data below included, is capped at
        // kMaxWireTypes entries. A message therefore cannot make the reader build a list of any
        // size it names.
        key.setList(economy, in.numbers(kMaxWireTypes));
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        key.setText(economy, in.text());
        break;
    }
  }
  economy.skills.sample.skills = in.numbers(kMaxWireTypes);
  economy.skills.sample.weights = in.numbers(kMaxWireTypes);
  economy.schedule.fileData.incomes = in.numbers(kMaxWireTypes);
  economy.schedule.fileData.values = in.numbers(kMaxWireTypes);
  return economy;
}

void writeOptimumResult(WireWriter& out, const OptimumResult& s) {
  // readOptimumResult takes these fields in this order. Nothing on the wire marks where a field
  // ends, so a field added to one must be added at the same place in the other.
  out.u64(static_cast<std::uint64_t>(s.status));
  out.u64(static_cast<std::uint64_t>(s.solverStatus));
  out.text(s.solverMessage);
  out.text(s.start);
  out.allocation(s.allocation);
  out.f64(s.transfer);
  out.f64(s.welfare);
  out.f64(s.budgetMultiplier);
  out.i64(s.iterations);
  out.truth(s.global);
  out.f64(s.check.largestViolation);
  out.f64(s.check.budgetGap);
  out.truth(s.check.withinBounds);
  out.truth(s.check.incomeRises);
  out.truth(s.check.passed);
  // Groups go as a count followed by pairs of first and last type, each as a 64-bit integer: the
  // groups (1,3) and (5,6) go as 2, 1, 3, 5, 6.
  out.u64(s.bunchedGroups.size());
  for (const auto& [first, last] : s.bunchedGroups) {
    out.i64(first);
    out.i64(last);
  }
}

OptimumResult readOptimumResult(WireReader& in) {
  OptimumResult s;
  // enumeration() bounds the value by the count of statuses before it is cast to one.
  s.status = static_cast<OptimumStatus>(in.enumeration(kOptimumStatusCount));
  s.solverStatus = static_cast<SolverStatus>(in.enumeration(kSolverStatusCount));
  s.solverMessage = in.text();
  s.start = in.text();
  s.allocation = in.allocation();
  s.transfer = in.f64();
  s.welfare = in.f64();
  s.budgetMultiplier = in.f64();
  s.iterations = in.integer();
  s.global = in.truth();
  s.check.largestViolation = in.f64();
  s.check.budgetGap = in.f64();
  s.check.withinBounds = in.truth();
  s.check.incomeRises = in.truth();
  s.check.passed = in.truth();
  // The count is bounded before the loop. The loop also checks ok() before each group, so a body
  // cut short ends the loop at the next group after a read fails.
  const std::uint64_t groups = in.count(kMaxWireTypes, 16);
  for (std::uint64_t k = 0; k < groups && in.ok(); ++k) {
    const int first = in.integer();
    const int last = in.integer();
    s.bunchedGroups.emplace_back(first, last);
  }
  return s;
}

void writeOptimumReport(WireWriter& out, const OptimumReport& report) {
  writeOptimumResult(out, report.secondBest);
  const FirstBestResult& f = report.firstBest;
  out.truth(f.solved);
  out.u64(static_cast<std::uint64_t>(f.solverStatus));
  out.text(f.solverMessage);
  out.allocation(f.allocation);
  out.f64(f.welfare);
  out.numbers(f.thresholds);
  out.numbers(f.idleConsumption);
}

OptimumReport readOptimumReport(WireReader& in) {
  OptimumReport report;
  report.secondBest = readOptimumResult(in);
  FirstBestResult& f = report.firstBest;
  f.solved = in.truth();
  f.solverStatus = static_cast<SolverStatus>(in.enumeration(kSolverStatusCount));
  f.solverMessage = in.text();
  f.allocation = in.allocation();
  f.welfare = in.f64();
  // These lists, like the skill tables of a run and of a sweep answer, are read with room for one
  // entry beyond kMaxWireTypes.
  f.thresholds = in.numbers(kMaxWireTypes + 1);
  f.idleConsumption = in.numbers(kMaxWireTypes + 1);
  return report;
}

void writeReform(WireWriter& out, const ReformResult& r) {
  out.u64(static_cast<std::uint64_t>(r.status));
  out.u64(static_cast<std::uint64_t>(r.solverStatus));
  out.text(r.solverMessage);
  out.i64(r.iterations);
  out.allocation(r.allocation);
  out.numbers(r.floorMultipliers);
  out.f64(r.transfer);
  out.f64(r.revenue);
  out.f64(r.scheduleRevenue);
  out.f64(r.largestViolation);
  out.f64(r.floorShortfall);
  out.truth(r.withinBounds);
  out.truth(r.incomeRises);
  out.truth(r.global);
}

ReformResult readReform(WireReader& in) {
  ReformResult r;
  r.status = static_cast<OptimumStatus>(in.enumeration(kOptimumStatusCount));
  r.solverStatus = static_cast<SolverStatus>(in.enumeration(kSolverStatusCount));
  r.solverMessage = in.text();
  r.iterations = in.integer();
  r.allocation = in.allocation();
  r.floorMultipliers = in.numbers(kMaxWireTypes + 1);
  r.transfer = in.f64();
  r.revenue = in.f64();
  r.scheduleRevenue = in.f64();
  r.largestViolation = in.f64();
  r.floorShortfall = in.f64();
  r.withinBounds = in.truth();
  r.incomeRises = in.truth();
  r.global = in.truth();
  return r;
}

void writeScheduleReport(WireWriter& out, const ScheduleInForceReport& report) {
  // A schedule answer is its flag and failure text, then a whole optimum result and a reform, in
  // that order; readScheduleReport takes them in the same order.
  out.truth(report.evaluated);
  out.text(report.failure);
  writeOptimumResult(out, report.optimum);
  writeReform(out, report.reform);
}

ScheduleInForceReport readScheduleReport(WireReader& in) {
  ScheduleInForceReport report;
  report.evaluated = in.truth();
  report.failure = in.text();
  report.optimum = readOptimumResult(in);
  report.reform = readReform(in);
  return report;
}

// The economy and the run tables handed over: an optimum's request and a
// schedule's.
void writeRunRequest(WireWriter& body, const Economy& economy, const RunTables& run) {
  // An optimum's request and a schedule's share this body, so only the header's kind tells them
  // apart.
  writeEconomy(body, economy);
  body.numbers(run.n);
  body.allocation(run.start);
  body.allocation(run.allocation);
  body.truth(run.refined);
  body.f64(run.flatRate);
  body.f64(run.flatGrant);
}

void readRunRequest(WireReader& in, Economy& economy, RunTables& run) {
  // The economy and run are assigned whether or not the reads succeed; only decodeBody's result
  // says whether they may be used.
  economy = readEconomy(in);
  run.n = in.numbers(kMaxWireTypes + 1);
  run.start = in.allocation();
  run.allocation = in.allocation();
  run.refined = in.truth();
  run.flatRate = in.f64();
  run.flatGrant = in.f64();
}

// The header is 4 + 2 + 2 + 8 = 16 bytes, which is kMessageHeaderBytes. Its length field is the
// body's size, so a 40-byte body makes a 56-byte message.
std::string withHeader(MessageKind kind, const WireWriter& body) {
  WireWriter header;
  header.u32(kProtocolMagic);
  header.u16(kProtocolVersion);
  header.u16(static_cast<std::uint16_t>(kind));
  header.u64(body.bytes().size());
  return header.bytes() + body.bytes();
}

}  // namespace

std::string encodeMessage(const OptimumRequest& message) {
  WireWriter body;
  writeRunRequest(body, message.economy, message.run);
  return withHeader(MessageKind::OptimumRequest, body);
}

std::string encodeMessage(const ScheduleRequest& message) {
  WireWriter body;
  writeRunRequest(body, message.economy, message.run);
  return withHeader(MessageKind::ScheduleRequest, body);
}

std::string encodeMessage(const ScheduleInForceReport& answer) {
  WireWriter body;
  writeScheduleReport(body, answer);
  return withHeader(MessageKind::ScheduleAnswer, body);
}

std::string encodeMessage(const OptimumReport& answer) {
  WireWriter body;
  writeOptimumReport(body, answer);
  return withHeader(MessageKind::OptimumAnswer, body);
}

// A sweep request carries only the economy and two flags, with no run tables, so the solver
// program runs the economy's stages itself and returns them in its answer.
std::string encodeMessage(const SweepValueRequest& message) {
  WireWriter body;
  writeEconomy(body, message.economy);
  body.truth(message.withOptimum);
  body.truth(message.refine);
  return withHeader(MessageKind::SweepValueRequest, body);
}

std::string encodeMessage(const SweepValueAnswer& m) {
  WireWriter body;
  body.truth(m.completed);
  body.text(m.error);
  body.f64(m.flatRate);
  body.f64(m.grant);
  body.numbers(m.n);
  body.allocation(m.start);
  body.allocation(m.refined);
  body.i64(m.passes);
  body.lines(m.warnings);
  body.truth(m.optimumSolved);
  writeOptimumReport(body, m.optimum);
  body.truth(m.scheduleSolved);
  writeScheduleReport(body, m.schedule);
  return withHeader(MessageKind::SweepValueAnswer, body);
}

std::string encodeMessage(const Refusal& message) {
  WireWriter body;
  body.text(message.reason);
  return withHeader(MessageKind::Refusal, body);
}

std::optional<std::string> decodeHeader(const std::string& bytes, MessageHeader& header) {
  WireReader in(bytes);
  // All four fields are read before any check. A short header leaves the reader not ok and is
  // refused first, so no comparison runs on values read past the end.
  const std::uint32_t magic = in.u32();
  const std::uint16_t version = in.u16();
  const std::uint16_t kind = in.u16();
  const std::uint64_t length = in.u64();
  if (!in.ok()) {
    return "a header shorter than " + std::to_string(kMessageHeaderBytes) + " bytes";
  }
  if (magic != kProtocolMagic) {
    return std::string("not a message of this protocol");
  }
  if (version != kProtocolVersion) {
    return "protocol version " + std::to_string(version) + " where " +
           std::to_string(kProtocolVersion) + " is spoken";
  }
  // The kinds are numbered 1 to 7 with no gap, so this range covers every kind; 0 or 8 is refused.
  if (kind < static_cast<std::uint16_t>(MessageKind::OptimumRequest) ||
      kind > static_cast<std::uint16_t>(MessageKind::ScheduleAnswer)) {
    return "an unknown kind of message (" + std::to_string(kind) + ")";
  }
  // The length is checked before any body is waited for, so no peer can make the buffer wait for a
  // body beyond kMaxMessageBody, 384 MiB.
  if (length > kMaxMessageBody) {
    return "a message of " + std::to_string(length) + " bytes, beyond the limit of " +
           std::to_string(kMaxMessageBody);
  }
  header.kind = static_cast<MessageKind>(kind);
  header.bodyBytes = length;
  return std::nullopt;
}

bool decodeBody(const std::string& body, OptimumRequest& message) {
  WireReader in(body);
  readRunRequest(in, message.economy, message.run);
  // True only when the reader ends complete. When it is false, the message may hold values read up
  // to the failure.
  return in.complete();
}

bool decodeBody(const std::string& body, ScheduleRequest& message) {
  WireReader in(body);
  readRunRequest(in, message.economy, message.run);
  return in.complete();
}

bool decodeBody(const std::string& body, ScheduleInForceReport& answer) {
  WireReader in(body);
  answer = readScheduleReport(in);
  return in.complete();
}

bool decodeBody(const std::string& body, OptimumReport& answer) {
  WireReader in(body);
  answer = readOptimumReport(in);
  return in.complete();
}

bool decodeBody(const std::string& body, SweepValueRequest& message) {
  WireReader in(body);
  message.economy = readEconomy(in);
  message.withOptimum = in.truth();
  message.refine = in.truth();
  return in.complete();
}

bool decodeBody(const std::string& body, SweepValueAnswer& m) {
  WireReader in(body);
  m.completed = in.truth();
  m.error = in.text();
  m.flatRate = in.f64();
  m.grant = in.f64();
  m.n = in.numbers(kMaxWireTypes + 1);
  m.start = in.allocation();
  m.refined = in.allocation();
  m.passes = in.integer();
  m.warnings = in.lines();
  m.optimumSolved = in.truth();
  m.optimum = readOptimumReport(in);
  m.scheduleSolved = in.truth();
  m.schedule = readScheduleReport(in);
  return in.complete();
}

bool decodeBody(const std::string& body, Refusal& message) {
  WireReader in(body);
  message.reason = in.text();
  return in.complete();
}

// The header is decoded again on each call until its body has arrived. Between calls the buffer
// keeps no decoded state besides error_.
bool MessageBuffer::take(MessageHeader& header, std::string& body) {
  // A refused header sets error_ for good, and every later call returns false at once. The caller
  // reads error() to tell that case from a message not yet whole.
  if (!error_.empty() || bytes_.size() < kMessageHeaderBytes) {
    return false;
  }
  if (const auto refused = decodeHeader(bytes_.substr(0, kMessageHeaderBytes), header)) {
    error_ = *refused;
    return false;
  }
  // Here the buffer holds at least a header, so the subtraction cannot wrap. With 20 bytes held
  // and a header announcing 10, 4 < 10 gives false, and the bytes stay to wait for more.
  if (bytes_.size() - kMessageHeaderBytes < header.bodyBytes) {
    return false;
  }
  body = bytes_.substr(kMessageHeaderBytes, static_cast<std::size_t>(header.bodyBytes));
  // Only the taken message is erased, so bytes of a following message that came in the same read
  // stay for the next call.
  bytes_.erase(0, kMessageHeaderBytes + static_cast<std::size_t>(header.bodyBytes));
  return true;
}

}  // namespace optimal_tax
