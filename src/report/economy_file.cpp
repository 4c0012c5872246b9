#include "report/economy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "files/message_text.hpp"
#include "model/economy_keys.hpp"
#include "report/csv_columns.hpp"
#include "report/regular_file.hpp"
#include "report/skill_file.hpp"
#include "schedule/income_calibration.hpp"
#include "sweep/elasticity_target.hpp"

namespace optimal_tax {

namespace {

using Kind = EconomyKey::Kind;

// The most parts a key or a table header may have, and the deepest arrays
// and inline tables may nest. An economy file needs two and one; the parser
// descends recursively, and a key of thousands of parts would overflow the
// stack before it could say anything.
constexpr int kMaxKeyParts = 8;
constexpr int kMaxNesting = 8;

// The line and the reason when the text nests keys or values deeper than an
// economy file can; none otherwise. It reads the text as TOML does only as
// far as it must: strings (where dots and brackets mean nothing) and
// comments are skipped.
std::optional<std::pair<std::size_t, std::string>> tooDeep(const std::string& text) {
  std::size_t line = 1;
  int depth = 0;      // open [ and { outside strings
  int dots = 0;       // dots of the key or header being read
  bool inKey = true;  // before the = of a key line, or inside a header
  char quote = 0;     // the quote of the string being read, or 0
  bool tripleQuote = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\n') {
      ++line;
      if (!tripleQuote) {
        quote = 0;
      }
      if (depth == 0 && quote == 0) {
        inKey = true;
        dots = 0;
      }
      continue;
    }
    if (quote != 0) {
      if (c == '\\' && quote == '"') {
        ++k;
      } else if (c == quote) {
        if (!tripleQuote) {
          quote = 0;
        } else if (text.compare(k, 3, std::string(3, quote)) == 0) {
          quote = 0;
          tripleQuote = false;
          k += 2;
        }
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      tripleQuote = text.compare(k, 3, std::string(3, c)) == 0;
      k += tripleQuote ? 2 : 0;
    } else if (c == '#') {
      while (k + 1 < text.size() && text[k + 1] != '\n') {
        ++k;
      }
    } else if (c == '=') {
      inKey = false;
    } else if (c == '.' && inKey && ++dots >= kMaxKeyParts) {
      return std::make_pair(line, "a key or table name of more than " +
                                      std::to_string(kMaxKeyParts) +
                                      " parts; an economy file needs two (section.key)");
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) {
        return std::make_pair(line, "arrays or tables nested more than " +
                                        std::to_string(kMaxNesting) +
                                        " deep; an economy file needs one level");
      }
      if (c == '{') {
        inKey = true;
        dots = 0;
      }
    } else if (c == ']' || c == '}') {
      depth = depth > 0 ? depth - 1 : 0;
    } else if (c == ',' && depth > 0) {
      inKey = true;
      dots = 0;
    }
  }
  return std::nullopt;
}

// Builds "name:line: key: message".
std::string located(const std::string& name, std::optional<std::size_t> line,
                    const std::string& key, const std::string& message) {
  std::string text = printable(name);
  if (line) {
    text.push_back(':');
    text.append(std::to_string(*line));
  }
  if (!key.empty()) {
    text.append(": ").append(printable(key, kQuotedValueBytes));
  }
  return text.append(": ").append(message);
}

// The edits (insertions, deletions, substitutions) that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key of the section a misspelled name most likely meant (labor for
// labour, a letter left out or doubled), or "" when none is that close.
std::string nearestKey(const std::string& section, const std::string& name) {
  std::string nearest;
  std::size_t best = 3;  // at most two edits away
  for (const EconomyKey& key : economyKeys()) {
    if (section != key.section) {
      continue;
    }
    const std::size_t distance = editDistance(name, key.name);
    if (distance < best) {
      best = distance;
      nearest = key.name;
    }
  }
  return nearest;
}

const char* typeName(const toml::node& node);

// The value as the file wrote it, for messages.
std::string shown(const toml::node& node) {
  if (const auto text = node.as_string()) {
    return quotedValue(text->get());
  }
  if (const auto integer = node.as_integer()) {
    return std::to_string(integer->get());
  }
  if (const auto real = node.as_floating_point()) {
    std::ostringstream out;
    out << real->get();
    return out.str();
  }
  if (const auto boolean = node.as_boolean()) {
    return boolean->get() ? "true" : "false";
  }
  return typeName(node);
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    default:
      return "a date or time";
  }
}

// A schedule's default name: its file's name, with every character a name
// may not hold made a _.
std::string scheduleNameFrom(const std::string& fileStem) {
  std::string name = fileStem.substr(0, 40);
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    c = allowed ? c : '_';
  }
  return name.empty() ? "schedule" : name;
}

struct ScheduleDataResult {
  ScheduleData data;
  std::optional<std::string> error;
};

// The columns of a schedule's CSV file: income and tax for points; income
// and consumption for a menu, or a report's allocation file, whose
// optimum's columns are the menu.
ScheduleDataResult readScheduleDataFile(const std::filesystem::path& path, ScheduleForm form) {
  ScheduleDataResult result;
  std::string text;
  if (const auto problem =
          readRegularFile(path, kMaxSkillFileBytes * 4, "a schedule's CSV file", text)) {
    result.error = printable(path.string()) + ": " + *problem;
    return result;
  }
  const CsvColumn income{{"income", "optimum_income"}, 0.0, true, kMaxScheduleAmount};
  const CsvColumn value =
      form == ScheduleForm::Points
          ? CsvColumn{{"tax"}, -kMaxScheduleAmount, true, kMaxScheduleAmount}
          : CsvColumn{{"consumption", "optimum_consumption"}, 0.0, false, kMaxScheduleAmount};
  const CsvColumnsResult read = parseCsvColumns(text, path.string(), {income, value},
                                                "a schedule's CSV file", kMaxSchedulePoints);
  if (read.error) {
    result.error = read.error;
    return result;
  }
  // Incomes that do not rise are named by the CSV's own lines: the key
  // that names the file would say only which entry.
  for (std::size_t k = 1; k < read.columns[0].size(); ++k) {
    if (!(read.columns[0][k] > read.columns[0][k - 1])) {
      result.error = printable(path.string()) + ":" + std::to_string(read.lines[k]) + ": income " +
                     numberText(read.columns[0][k]) + " is not above " +
                     numberText(read.columns[0][k - 1]) + ", the income of line " +
                     std::to_string(read.lines[k - 1]) +
                     ": a schedule's incomes must rise strictly";
      return result;
    }
  }
  result.data.incomes = read.columns[0];
  result.data.values = read.columns[1];
  return result;
}

struct Reader {
  const std::string& name;
  Economy economy;
  std::map<std::string, std::size_t> lines;  // key path -> line
  std::optional<std::string> error;

  void refuse(const std::string& key, const toml::node& node, const std::string& message) {
    if (!error) {
      error = located(name, node.source().begin.line, key, message);
    }
  }

  void readNumber(const EconomyKey& key, const toml::node& node) {
    const std::string path = key.path();
    if (key.kind == Kind::WholeNumber) {
      const auto value = node.as_integer();
      if (value == nullptr) {
        // A fraction is a number, just not a whole one: say which.
        refuse(path, node,
               std::string("must be a whole number, not ") +
                   (node.is_floating_point() ? shown(node) : typeName(node)));
        return;
      }
      const std::int64_t v = value->get();
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        refuse(path, node, "is far out of range (" + shown(node) + ")");
        return;
      }
      key.setNumber(economy, static_cast<double>(v));
      return;
    }
    const std::optional<double> value = node.value<double>();
    if (!node.is_number() || !value) {
      refuse(path, node, std::string("must be a number, not ") + typeName(node));
      return;
    }
    key.setNumber(economy, *value);
  }

  void readChoice(const EconomyKey& key, const toml::node& node) {
    const auto value = node.as_string();
    const std::string text = value != nullptr ? value->get() : "";
    for (std::size_t k = 0; k < key.choices.size(); ++k) {
      if (text == key.choices[k]) {
        key.setChoice(economy, static_cast<int>(k));
        return;
      }
    }
    refuse(key.path(), node, "must be " + key.rangeText() + ", not " + shown(node));
  }

  void readList(const EconomyKey& key, const toml::node& node) {
    const auto array = node.as_array();
    if (array == nullptr) {
      refuse(key.path(), node, std::string("must be an array of numbers, not ") + typeName(node));
      return;
    }
    std::vector<double> values;
    for (const toml::node& entry : *array) {
      const std::optional<double> value = entry.value<double>();
      if (!entry.is_number() || !value) {
        refuse(key.path(), entry, std::string("must hold numbers only, not ") + typeName(entry));
        return;
      }
      values.push_back(*value);
    }
    key.setList(economy, values);
  }

  void readText(const EconomyKey& key, const toml::node& node) {
    const auto value = node.as_string();
    if (value == nullptr) {
      refuse(key.path(), node, std::string("must be a string, not ") + typeName(node));
      return;
    }
    if (value->get().empty()) {
      refuse(key.path(), node,
             key.kind == Kind::Name ? "must not be empty" : "must name a file, not be empty");
      return;
    }
    key.setText(economy, value->get());
  }

  // The skills of skills.file, read relative to the economy file's
  // directory. Without skills.types each distinct skill is a type.
  void readSkillFile(const std::filesystem::path& directory) {
    if (error || economy.skills.file.empty()) {
      return;
    }
    const std::filesystem::path given(economy.skills.file);
    const SkillFileResult read = optimal_tax::readSkillFile(
        given.is_absolute() || directory.empty() ? given : directory / given);
    if (read.error) {
      error = *read.error;
      return;
    }
    economy.skills.sample = read.sample;
    if (!lines.contains("skills.types")) {
      economy.skills.types = 0;
    }
  }

  // The incomes of skills.income_file and the schedule of
  // skills.calibrate_under, both read relative to the economy file's
  // directory. Without skills.types each distinct calibrated skill is a type.
  void readIncomeData(const std::filesystem::path& directory) {
    SkillOptions& skills = economy.skills;
    if (error || !economy.calibratedFromIncomes() || !skills.file.empty() ||
        skills.calibrateUnder.empty()) {
      return;  // the key checks refuse what is missing or doubled
    }
    auto relative = [&](const std::string& file) {
      const std::filesystem::path given(file);
      return given.is_absolute() || directory.empty() ? given : directory / given;
    };
    const IncomeFileResult incomes = optimal_tax::readIncomeFile(relative(skills.incomeFile));
    if (incomes.error) {
      error = located(name, lines["skills.income_file"], "skills.income_file", *incomes.error);
      return;
    }
    skills.incomeSample = incomes.sample;
    const ScheduleFileResult schedule =
        readScheduleFile(relative(skills.calibrateUnder), Economy::builtIn());
    if (schedule.error) {
      error = located(name, lines["skills.calibrate_under"], "skills.calibrate_under",
                      "cannot be read: " + *schedule.error);
      return;
    }
    skills.calibrationSchedule = schedule.schedule;
    if (!lines.contains("skills.types")) {
      skills.types = 0;
    }
  }

  // The parameters that meet the elasticity and the share working the file
  // asks for, once the skills are known.
  void meetTargets() {
    if (error) {
      return;
    }
    std::string key;
    if (const std::string failure = optimal_tax::meetTargets(economy, key); !failure.empty()) {
      error = located(name, lines[key], key, failure);
    }
  }

  // Each earner's skill read back from its income, once every key has
  // passed its check.
  void calibrate() {
    if (error || !economy.calibratedFromIncomes()) {
      return;
    }
    if (const std::string failure = calibrateEconomySkills(economy); !failure.empty()) {
      error = located(name, lines["skills.income_file"], "skills.income_file",
                      printable(economy.skills.incomeFile) + ": " + failure);
    }
  }

  void readKey(const EconomyKey& key, const toml::node& node) {
    lines[key.path()] = node.source().begin.line;
    switch (key.kind) {
      case Kind::WholeNumber:
      case Kind::Number:
        readNumber(key, node);
        break;
      case Kind::Choice:
        readChoice(key, node);
        break;
      case Kind::NumberList:
        readList(key, node);
        break;
      case Kind::Text:
      case Kind::Name:
        readText(key, node);
        break;
    }
  }

  // The points or the menu of schedule.file, read relative to the
  // directory of the file that names it; a schedule without a name takes
  // its file's.
  void readScheduleData(const std::filesystem::path& directory, const std::string& fileStem) {
    ScheduleOptions& schedule = economy.schedule;
    if (error || !schedule.given()) {
      return;
    }
    if (schedule.name.empty()) {
      schedule.name = scheduleNameFrom(fileStem);
    }
    const bool pointsOrMenu =
        schedule.form == ScheduleForm::Points || schedule.form == ScheduleForm::Menu;
    if (!schedule.fromFile() || !pointsOrMenu) {
      return;  // a file beside another form is the key check's to refuse
    }
    const std::filesystem::path given(schedule.file);
    const ScheduleDataResult read = readScheduleDataFile(
        given.is_absolute() || directory.empty() ? given : directory / given, schedule.form);
    if (read.error) {
      error = *read.error;
      return;
    }
    schedule.fileData = read.data;
  }

  // where names the keys' place in messages: "[skills]", "a schedule file".
  void readTable(const std::string& section, const toml::table& table, const std::string& where) {
    for (const auto& [keyName, value] : table) {
      const std::string path = section + "." + std::string(keyName.str());
      const EconomyKey* key = findEconomyKey(path);
      if (key == nullptr) {
        std::string known;
        for (const EconomyKey& k : economyKeys()) {
          if (section == k.section) {
            known += (known.empty() ? "" : ", ") + std::string(k.name);
          }
        }
        const std::string nearest = nearestKey(section, std::string(keyName.str()));
        refuse(path, value,
               "unknown key" +
                   (nearest.empty() ? "" : " (did you mean " + section + "." + nearest + "?)") +
                   "; " + where + " holds " + known);
        continue;
      }
      readKey(*key, value);
    }
  }

  void readSection(const std::string& section, const toml::node& node) {
    const auto table = node.as_table();
    if (table == nullptr) {
      refuse(section, node,
             std::string("must be a section ([") + section + "]), not " + typeName(node));
      return;
    }
    readTable(section, *table, "[" + section + "]");
  }

  // A file that shapes the distribution (its types, mean, spread or tail)
  // without naming how skills are placed and without a grid gets exact
  // quantiles: the tabulated ones are the built-in economy's, whose grid
  // misses some bands' midpoints, and nothing in such a file asks for them.
  void chooseQuantiles() {
    if (error || lines.contains("skills.quantiles") || lines.contains("skills.grid_start") ||
        lines.contains("skills.grid_step") || !economy.skillsFromDistribution()) {
      return;
    }
    for (const char* key : {"skills.types", "skills.log_mean", "skills.log_sd",
                            "skills.pareto_tail_index", "skills.pareto_from"}) {
      if (lines.contains(key)) {
        economy.skills.quantiles = SkillQuantiles::Exact;
        return;
      }
    }
  }

  // Every key given must be one the economy reads, and the economy valid.
  void checkEconomy() {
    if (error) {
      return;
    }
    for (const EconomyKey& key : economyKeys()) {
      const auto given = lines.find(key.path());
      if (given == lines.end()) {
        continue;
      }
      const std::string reason = key.notRead(economy);
      if (!reason.empty()) {
        error = located(name, given->second, key.path(), reason);
        return;
      }
    }
    if (const auto invalid = economy.validate()) {
      const auto line = lines.find(invalid->key);
      error = located(name,
                      line == lines.end() ? std::nullopt : std::optional<std::size_t>(line->second),
                      invalid->key, invalid->message);
    }
  }
};

// The key a line of text sets, with the table above it ("skills.log_sd"),
// or "" where the line sets none: so that a value the TOML reader cannot
// read (1e400, beyond any double) is refused naming its key.
std::string keyOnLine(const std::string& text, std::size_t line) {
  std::istringstream lines(text);
  std::string table;
  std::string current;
  for (std::size_t at = 1; at <= line && std::getline(lines, current); ++at) {
    const std::size_t start = current.find_first_not_of(" \t");
    if (start == std::string::npos) {
      continue;
    }
    if (current[start] == '[') {
      const std::size_t end = current.find(']', start);
      const bool plain = current.compare(start, 2, "[[") != 0 && end != std::string::npos;
      table = plain ? current.substr(start + 1, end - start - 1) : "";
      continue;
    }
    if (at == line) {
      const std::size_t equals = current.find('=', start);
      if (equals == std::string::npos) {
        return "";
      }
      std::string key = current.substr(start, equals - start);
      key.erase(key.find_last_not_of(" \t") + 1);
      const bool bare = !key.empty() && key.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-.") == std::string::npos;
      return bare ? (table.empty() ? key : table + "." + key) : "";
    }
  }
  return "";
}

// The TOML of text, or the one line that refuses it: keys or values nested
// deeper than a file of ours needs, or no TOML at all.
std::optional<std::string> parsedToml(const std::string& text, const std::string& name,
                                      toml::table& root) {
  if (const auto deep = tooDeep(text)) {
    return located(name, deep->first, "", deep->second);
  }
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    const std::size_t line = e.source().begin.line;
    const std::string key = keyOnLine(text, line);
    return located(name, line, key,
                   (key.empty() ? "is not a TOML file: " : "cannot be read as TOML: ") +
                       printable(e.description(), 200));
  }
  return std::nullopt;
}

// The lines of a file's schedule keys.
ScheduleSource scheduleSourceOf(const std::string& name,
                                const std::map<std::string, std::size_t>& lines) {
  ScheduleSource source;
  source.file = name;
  for (const auto& [key, line] : lines) {
    if (key.rfind("schedule.", 0) == 0) {
      source.lines[key] = line;
    }
  }
  return source;
}

}  // namespace

std::string ScheduleSource::at(const std::string& key) const {
  if (file.empty()) {
    return "";
  }
  const auto line = lines.find(key);
  return printable(file) + (line != lines.end() ? ":" + std::to_string(line->second) : "") + ": " +
         key + ": ";
}

EconomyFileResult parseEconomy(const std::string& text, const std::string& fileName,
                               const std::filesystem::path& directory) {
  EconomyFileResult result;
  const std::string& name = fileName;
  toml::table root;
  if (const auto refused = parsedToml(text, name, root)) {
    result.error = refused;
    return result;
  }
  Reader reader{name, Economy::builtIn(), {}, std::nullopt};
  for (const auto& [section, node] : root) {
    const std::string sectionName(section.str());
    const std::vector<std::string> sections = economySections();
    if (std::find(sections.begin(), sections.end(), sectionName) == sections.end()) {
      std::string known;
      for (std::size_t k = 0; k < sections.size(); ++k) {
        known += (k == 0 ? "[" : (k + 1 == sections.size() ? " and [" : ", [")) + sections[k] + "]";
      }
      reader.refuse(sectionName, node, "unknown section; an economy file has " + known);
      continue;
    }
    reader.readSection(sectionName, node);
  }
  reader.readSkillFile(directory);
  reader.readIncomeData(directory);
  reader.readScheduleData(directory, std::filesystem::path(fileName).stem().string());
  reader.chooseQuantiles();
  reader.checkEconomy();
  reader.calibrate();
  reader.checkEconomy();
  reader.meetTargets();
  result.economy = reader.economy;
  result.error = reader.error;
  result.scheduleSource = scheduleSourceOf(name, reader.lines);
  return result;
}

ScheduleFileResult parseSchedule(const std::string& text, const std::string& fileName,
                                 const Economy& economy, const std::filesystem::path& directory) {
  ScheduleFileResult result;
  const std::string& name = fileName;
  toml::table root;
  if (const auto refused = parsedToml(text, name, root)) {
    result.error = refused;
    return result;
  }
  Economy withSchedule = economy;
  withSchedule.schedule = ScheduleOptions{};
  Reader reader{name, withSchedule, {}, std::nullopt};
  reader.readTable("schedule", root, "a schedule file");
  if (!reader.error && !reader.lines.contains("schedule.form")) {
    reader.error = located(name, std::nullopt, "form",
                           "missing; a schedule file names its form: \"brackets\", \"points\", "
                           "\"power\" or \"menu\"");
  }
  if (!reader.error && !reader.economy.schedule.given()) {
    reader.error = located(name, reader.lines["schedule.form"], "form",
                           "must name a schedule in a schedule file, not \"none\"");
  }
  reader.readScheduleData(directory, std::filesystem::path(fileName).stem().string());
  reader.checkEconomy();
  result.schedule = reader.economy.schedule;
  result.error = reader.error;
  result.source = scheduleSourceOf(name, reader.lines);
  return result;
}

ScheduleFileResult readScheduleFile(const std::filesystem::path& path, const Economy& economy) {
  ScheduleFileResult result;
  std::string text;
  if (const auto problem = readRegularFile(path, kMaxEconomyFileBytes, "a schedule file", text)) {
    result.error = located(path.string(), std::nullopt, "", *problem);
    return result;
  }
  return parseSchedule(text, path.string(), economy, path.parent_path());
}

EconomyFileResult readEconomyFile(const std::filesystem::path& path) {
  EconomyFileResult result;
  std::string text;
  if (const auto problem = readRegularFile(path, kMaxEconomyFileBytes, "an economy file", text)) {
    result.error = located(path.string(), std::nullopt, "", *problem);
    return result;
  }
  return parseEconomy(text, path.string(), path.parent_path());
}

}  // namespace optimal_tax
