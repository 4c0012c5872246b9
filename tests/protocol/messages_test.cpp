// The protocol between the report and the solver program: every message
// travels with every field, and nothing a peer sends - a short body, a lying
// length, an enumeration out of range - is believed. The solver program
// itself is run as the report runs it, on bytes no report would send.
#include "protocol/messages.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "model/economy_keys.hpp"
#include "protocol/solver_program.hpp"
#include "protocol/wire_format.hpp"
#include "support/built_in_run.hpp"
#include "support/child_process.hpp"
#include "support/field_count.hpp"

namespace optimal_tax {
namespace {

using testing::fieldCount;

// Records whose every field a test below sets to a value of its own; a field
// added to one of them must be added to its message and to these tests.
static_assert(fieldCount<OptimumCheck>() == 5);
static_assert(fieldCount<OptimumResult>() == 12);
static_assert(fieldCount<FirstBestResult>() == 7);
static_assert(fieldCount<OptimumReport>() == 2);
static_assert(fieldCount<SweepValueAnswer>() == 13);
static_assert(fieldCount<ReformResult>() == 14);
static_assert(fieldCount<ScheduleInForceReport>() == 4);

Allocation allocationFrom(double base, int types) {
  Allocation x(types);
  for (TypeIndex i = 0; i <= types; ++i) {
    x.c[i] = base + 0.25 * i;
    x.z[i] = -base - 0.5 * i;
  }
  return x;
}

// Every field different from its default and from its neighbours of the
// same type, so that two fields swapped in an encoder or decoder differ.
OptimumReport distinctReport() {
  OptimumReport r;
  OptimumResult& s = r.secondBest;
  s.status = OptimumStatus::CheckFailed;
  s.solverStatus = SolverStatus::SolvedToAcceptableLevel;
  s.solverMessage = "solved to an acceptable level";
  s.start = "flat-tax allocation";
  s.allocation = allocationFrom(0.5, 4);
  s.transfer = 0.3125;
  s.welfare = -41.5;
  s.budgetMultiplier = 1.75;
  s.iterations = 37;
  s.global = true;
  s.check = OptimumCheck{2.5e-8, -3.5e-10, true, false, true};
  s.bunchedGroups = {{2, 3}, {5, 9}};
  FirstBestResult& f = r.firstBest;
  f.solved = true;
  f.solverStatus = SolverStatus::IterationLimit;
  f.solverMessage = "the solver hit its iteration limit";
  f.allocation = allocationFrom(1.5, 3);
  f.welfare = -39.25;
  f.thresholds = {0.0, -0.5, 0.625, 1.875};
  f.idleConsumption = {0.0, 0.125, 0.25, 0.375};
  return r;
}

ScheduleInForceReport distinctSchedule() {
  ScheduleInForceReport r;
  r.evaluated = true;
  r.failure = "no failure";
  r.optimum = distinctReport().secondBest;
  r.optimum.start = "schedule in force";
  ReformResult& f = r.reform;
  f.status = OptimumStatus::Solved;
  f.solverStatus = SolverStatus::SolvedToAcceptableLevel;
  f.solverMessage = "reformed";
  f.iterations = 19;
  f.allocation = allocationFrom(2.5, 3);
  f.floorMultipliers = {0.0, 0.75, 1.25, 0.5};
  f.transfer = 0.375;
  f.revenue = 0.125;
  f.scheduleRevenue = 0.0625;
  f.largestViolation = -1e-3;
  f.floorShortfall = 2e-9;
  f.withinBounds = true;
  f.incomeRises = false;
  f.global = true;
  return r;
}

Economy distinctEconomy() {
  Economy e;
  e.skills.levels = {0.5, 1.5, 2.5};
  e.skills.types = 3;
  e.skills.logMean = 0.125;
  e.skills.logSd = 0.375;
  e.skills.gridStart = -2.25;
  e.skills.gridStep = 0.002;
  e.skills.paretoTailIndex = 2.5;
  e.skills.paretoFrom = 0.75;
  e.skills.joinWidth = 0.25;
  e.skills.weights = {1.0, 2.0, 3.5};
  e.skills.file = "skills.csv";
  e.skills.sample = SkillSample{{0.25, 0.5}, {3.0, 1.0}};
  e.skills.incomeFile = "incomes.csv";
  e.skills.calibrateUnder = "in-force.toml";
  e.skills.kinkWindow = 0.0125;
  e.skills.smoothing = SkillSmoothing::Kernel;
  e.skills.bandwidth = 0.125;
  e.skills.tailFrom = 0.875;
  e.preferences = PreferenceOptions{
      1.25, 0.875, 0.0125, PreferenceForm::Isoelastic, 2.5, 0.75, 1.5, 0.375, "p25", {}};
  e.welfare = WelfareOptions{
      WelfareCriterion::InequalityAverse, 1.5, {0.5, 1.0, 0.0}, WeightsRule::Rank, 0.75};
  e.government.revenuePerType = 0.0625;
  e.flatTax = FlatTaxOptions{0.11, 0.37, 0.02};
  e.refinement = RefinementOptions{0.002, 0.00003, 7, 77};
  e.schedule.form = ScheduleForm::Points;
  e.schedule.name = "in-force";
  e.schedule.thresholds = {0.0, 0.5};
  e.schedule.rates = {-0.25, 0.4};
  e.schedule.grant = 0.125;
  e.schedule.incomes = {0.0, 1.0};
  e.schedule.taxes = {-0.1, 0.3};
  e.schedule.consumptions = {0.2, 0.9};
  e.schedule.level = 0.875;
  e.schedule.progressivity = 0.125;
  e.schedule.file = "points.csv";
  e.schedule.fileData = ScheduleData{{0.0, 2.0}, {-0.5, 0.25}};
  e.schedule.balance = ScheduleBalance::Grant;
  e.participation =
      ParticipationOptions{ParticipationCosts::Logistic, -0.375, 0.625, 0.0375, 0.875, {}};
  e.reform = ReformLimits{0.0125, -0.25, 0.875, 0.0625};
  return e;
}

template <typename Message>
Message roundTrip(const Message& message, MessageKind kind) {
  const std::string bytes = encodeMessage(message);
  MessageHeader header;
  EXPECT_FALSE(decodeHeader(bytes, header).has_value());
  EXPECT_EQ(header.kind, kind);
  EXPECT_EQ(header.bodyBytes, bytes.size() - kMessageHeaderBytes);
  Message back;
  EXPECT_TRUE(decodeBody(bytes.substr(kMessageHeaderBytes), back));
  return back;
}

TEST(Messages, EveryMessageTravelsWithEveryField) {
  const Economy economy = distinctEconomy();
  for (const EconomyKey& key : economyKeys()) {
    if (key.numeric()) {
      EXPECT_NE(key.number(economy), key.number(Economy::builtIn())) << key.path() << " unset";
    }
  }
  const OptimumRequest optimum{economy, RunTables{{0.0, 0.4, 0.9, 1.7},
                                                  allocationFrom(0.25, 3),
                                                  allocationFrom(0.75, 3),
                                                  false,
                                                  0.23,
                                                  0.0875}};
  EXPECT_EQ(roundTrip(optimum, MessageKind::OptimumRequest), optimum);
  const SweepValueRequest sweep{economy, false, false};
  EXPECT_EQ(roundTrip(sweep, MessageKind::SweepValueRequest), sweep);
  EXPECT_EQ(roundTrip(distinctReport(), MessageKind::OptimumAnswer), distinctReport());

  SweepValueAnswer answer;
  answer.completed = true;
  answer.error = "not an error";
  answer.flatRate = 0.21;
  answer.grant = 0.09;
  answer.n = {0.0, 0.4, 0.9, 1.7};
  answer.start = allocationFrom(0.25, 3);
  answer.refined = allocationFrom(0.75, 3);
  answer.passes = 211;
  answer.warnings = {"first", "second"};
  answer.optimumSolved = true;
  answer.optimum = distinctReport();
  answer.scheduleSolved = true;
  answer.schedule = distinctSchedule();
  EXPECT_EQ(roundTrip(answer, MessageKind::SweepValueAnswer), answer);
  const ScheduleRequest schedule{economy, optimum.run};
  EXPECT_EQ(roundTrip(schedule, MessageKind::ScheduleRequest), schedule);
  EXPECT_EQ(roundTrip(distinctSchedule(), MessageKind::ScheduleAnswer), distinctSchedule());
  EXPECT_EQ(roundTrip(Refusal{"skills.log_sd: must be above 0"}, MessageKind::Refusal).reason,
            "skills.log_sd: must be above 0");
}

TEST(Messages, ABodyMustBeExactlyOneMessageOfItsKind) {
  const std::string body = encodeMessage(distinctReport()).substr(kMessageHeaderBytes);
  OptimumReport report;
  EXPECT_FALSE(decodeBody(body.substr(0, body.size() - 1), report)) << "one byte short";
  EXPECT_FALSE(decodeBody(body + '\0', report)) << "one byte over";
  OptimumRequest request;
  EXPECT_FALSE(decodeBody(body, request)) << "an answer is no request";
  EXPECT_FALSE(decodeBody("", report));
}

// The bytes of an optimum request whose choice key `path` is given as
// `choice`, as a faulty or hostile peer might write it; the economy is the
// built-in one, the run handed over empty.
std::string requestWithChoice(const std::string& path, std::uint64_t choice) {
  WireWriter body;
  const Economy economy;
  for (const EconomyKey& key : economyKeys()) {
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
        body.i64(static_cast<std::int64_t>(key.number(economy)));
        break;
      case EconomyKey::Kind::Number:
        body.f64(key.number(economy));
        break;
      case EconomyKey::Kind::Choice:
        body.u64(key.path() == path ? choice : 0);
        break;
      case EconomyKey::Kind::NumberList:
        body.numbers(key.list(economy));
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        body.text(key.text(economy));
        break;
    }
  }
  body.numbers({});  // no skill file's sample
  body.numbers({});
  body.numbers({});  // no schedule file's rows
  body.numbers({});
  body.numbers({});  // the run handed over: skills, two allocations, refined
  body.allocation(Allocation{});
  body.allocation(Allocation{});
  body.truth(true);
  body.f64(0.0);  // the flat tax's rate and grant
  body.f64(0.0);
  return body.bytes();
}

std::string requestWithCriterion(std::uint64_t criterion) {
  return requestWithChoice("welfare.criterion", criterion);
}

// The body of distinctReport() with the 8 bytes at `offset` replaced by value.
std::string reportWithEnumeration(std::size_t offset, std::uint64_t value) {
  std::string body = encodeMessage(distinctReport()).substr(kMessageHeaderBytes);
  WireWriter field;
  field.u64(value);
  body.replace(offset, 8, field.bytes());
  return body;
}

TEST(Messages, ValuesNoMessageCanHoldAreRefused) {
  OptimumRequest request;
  EXPECT_TRUE(decodeBody(requestWithCriterion(1), request));
  EXPECT_EQ(request.economy.welfare.criterion, WelfareCriterion::InequalityAverse);
  for (std::uint64_t criterion : {std::uint64_t{4}, std::uint64_t{7}, ~std::uint64_t{0}}) {
    EXPECT_FALSE(decodeBody(requestWithCriterion(criterion), request)) << criterion;
  }
  // Every choice of an economy: its last value travels, one past it does not.
  for (const EconomyKey& key : economyKeys()) {
    if (key.kind != EconomyKey::Kind::Choice) {
      continue;
    }
    const std::uint64_t count = key.choices.size();
    EXPECT_TRUE(decodeBody(requestWithChoice(key.path(), count - 1), request)) << key.path();
    EXPECT_EQ(static_cast<std::uint64_t>(key.choice(request.economy)), count - 1) << key.path();
    EXPECT_FALSE(decodeBody(requestWithChoice(key.path(), count), request)) << key.path();
  }
  // Every enumeration of an answer: the optimum's status and its solver's,
  // the first-best solver's (which sits before its message, its allocation
  // of 4 slots, its welfare and its two lists of 4 at the end of the body).
  const FirstBestResult& first = distinctReport().firstBest;
  const std::size_t firstBestStatus =
      encodeMessage(distinctReport()).size() - kMessageHeaderBytes - 8 -
      (8 + first.solverMessage.size()) - (8 + 16 * first.allocation.c.size()) - 8 -
      (8 + 8 * first.thresholds.size()) - (8 + 8 * first.idleConsumption.size());
  const std::pair<std::size_t, int> enumerations[] = {
      {0, kOptimumStatusCount}, {8, kSolverStatusCount}, {firstBestStatus, kSolverStatusCount}};
  for (const auto& [offset, count] : enumerations) {
    OptimumReport report;
    EXPECT_TRUE(decodeBody(reportWithEnumeration(offset, count - 1), report)) << offset;
    EXPECT_FALSE(decodeBody(reportWithEnumeration(offset, count), report)) << offset;
  }
  // A truth value other than 0 or 1, a whole number beyond an int, a list
  // longer than the bytes that follow.
  std::string sweep =
      encodeMessage(SweepValueRequest{Economy{}, true, true}).substr(kMessageHeaderBytes);
  sweep.back() = 2;
  SweepValueRequest sweepRequest;
  EXPECT_FALSE(decodeBody(sweep, sweepRequest));
  WireWriter big;
  big.i64(std::int64_t{1} << 40);
  WireReader bigReader(big.bytes());
  bigReader.integer();
  EXPECT_FALSE(bigReader.ok());
  WireWriter longList;
  longList.u64(1000);  // a thousand numbers announced, one given
  longList.f64(1.0);
  WireReader listReader(longList.bytes());
  EXPECT_TRUE(listReader.numbers(kMaxWireTypes).empty());
  EXPECT_FALSE(listReader.ok());
}

std::string header(std::uint32_t magic, std::uint16_t version, std::uint16_t kind,
                   std::uint64_t length) {
  WireWriter out;
  out.u32(magic);
  out.u16(version);
  out.u16(kind);
  out.u64(length);
  return out.bytes();
}

TEST(Messages, AHeaderIsRefusedBeforeAnyBodyArrives) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"another magic", header(0x12345678u, kProtocolVersion, 1, 8),
       "not a message of this protocol"},
      {"another version", header(kProtocolMagic, kProtocolVersion + 1, 1, 8),
       "protocol version " + std::to_string(kProtocolVersion + 1)},
      {"an unknown kind", header(kProtocolMagic, kProtocolVersion, 99, 8), "unknown kind"},
      {"no kind", header(kProtocolMagic, kProtocolVersion, 0, 8), "unknown kind"},
      {"one kind past the last", header(kProtocolMagic, kProtocolVersion, 8, 8), "unknown kind"},
      {"a body of 4 GB", header(kProtocolMagic, kProtocolVersion, 2, std::uint64_t{1} << 32),
       "beyond the limit"},
  };
  for (const Case& c : cases) {
    MessageHeader parsed;
    const auto refused = decodeHeader(c.bytes, parsed);
    ASSERT_TRUE(refused.has_value()) << c.why;
    EXPECT_NE(refused->find(c.reason), std::string::npos) << c.why << ": " << *refused;
    // The buffer refuses it as soon as the header is whole, without waiting
    // for (or keeping) the body it announces.
    MessageBuffer buffer;
    buffer.append(c.bytes.data(), c.bytes.size());
    std::string body;
    EXPECT_FALSE(buffer.take(parsed, body)) << c.why;
    EXPECT_FALSE(buffer.error().empty()) << c.why;
  }
  MessageBuffer partial;
  const std::string whole = encodeMessage(Refusal{"why"});
  partial.append(whole.data(), whole.size() - 1);
  MessageHeader parsed;
  std::string body;
  EXPECT_FALSE(partial.take(parsed, body));
  EXPECT_TRUE(partial.error().empty()) << "a message still arriving is no fault";
  partial.append(whole.data() + whole.size() - 1, 1);
  EXPECT_TRUE(partial.take(parsed, body));
}

// The real solver program given bytes on its standard input under a memory
// limit of 1 GB (none under AddressSanitizer, which reserves far more): how
// it ended, and what it answered.
struct SolverRun {
  int status = -1;
  std::string answer;
};

SolverRun runSolverOn(const std::string& input) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (!testing::kUnderAddressSanitizer) {
      const rlimit limit{1ul << 30, 1ul << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execl(OPTIMAL_TAX_SOLVER_PROGRAM, OPTIMAL_TAX_SOLVER_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  sendMessage(in[1], input);
  ::close(in[1]);
  SolverRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    run.answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(SolverProgram, RefusesBytesThatAreNoRequestWithoutAllocatingForThem) {
  struct Case {
    const char* why;
    std::string input;
  };
  const std::string criterionSeven = requestWithCriterion(7);
  const Case cases[] = {
      {"a header announcing 4 GB, and no body",
       header(kProtocolMagic, kProtocolVersion, 1, std::uint64_t{1} << 32)},
      {"a header announcing 60 MB, and 3 bytes",
       header(kProtocolMagic, kProtocolVersion, 1, 60u << 20) + "abc"},
      {"a criterion out of range",
       header(kProtocolMagic, kProtocolVersion, 1, criterionSeven.size()) + criterionSeven},
      {"an answer where a request belongs", encodeMessage(Refusal{"no"})},
      {"half a header", header(kProtocolMagic, kProtocolVersion, 1, 8).substr(0, 7)},
  };
  for (const Case& c : cases) {
    const SolverRun run = runSolverOn(c.input);
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_EQ(run.answer, "") << c.why;
  }
}

// The reason of the one refusal an answer holds, whole and nothing after
// it; none where the answer is anything else.
std::optional<std::string> refusalIn(const std::string& answer) {
  MessageHeader parsed;
  Refusal refusal;
  if (answer.size() < kMessageHeaderBytes || decodeHeader(answer, parsed).has_value() ||
      parsed.kind != MessageKind::Refusal ||
      !decodeBody(answer.substr(kMessageHeaderBytes), refusal)) {
    return std::nullopt;
  }
  return refusal.reason;
}

TEST(SolverProgram, RefusesARunThatDoesNotFitTheEconomy) {
  // The report hands its run over; tables of another size, a skill that is
  // no number or skills that fall are refused, not read past their end.
  const ModelRun& built = testing::builtInRun();
  const RunTables sound{built.n, built.start, built.allocation, true};
  RunTables shorter = sound;
  shorter.n.pop_back();
  RunTables notANumber = sound;
  notANumber.allocation.c[7] = std::nan("");
  RunTables falling = sound;
  std::swap(falling.n[3], falling.n[4]);
  for (const RunTables& tables : {shorter, notANumber, falling}) {
    const SolverRun run = runSolverOn(encodeMessage(OptimumRequest{built.economy, tables}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(refusalIn(run.answer), "the run handed over does not fit the economy");
  }
}

TEST(SolverProgram, RefusesAnInvalidEconomyNamingTheKey) {
  Economy economy;
  economy.skills.logSd = -1.0;
  const SolverRun run = runSolverOn(encodeMessage(OptimumRequest{economy, RunTables{}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(refusalIn(run.answer), "skills.log_sd: must be above 0 and at most 5");
}

}  // namespace
}  // namespace optimal_tax
