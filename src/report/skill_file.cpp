/*
 * Reads CSV samples of skills or incomes into checked rows. parseSampleRows walks the text line by
 * line, takes the first line that is neither blank nor a note as the header naming the main column
 * and an optional weight column, and checks each later row against the limits of its SampleColumn.
 * A Parser keeps only the first error, prefixed with the file's name and line, and the first error
 * ends the walk. parseSkillFile hands the rows to mergedSample, while parseIncomeFile keeps each
 * row in order with its line; the read functions read at most kMaxSkillFileBytes before parsing.
 */
#include "report/skill_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "files/message_text.hpp"
#include "model/economy_keys.hpp"
#include "report/csv_columns.hpp"
#include "report/regular_file.hpp"

namespace optimal_tax {

namespace {

// Header names are matched in any case through this; the cast to unsigned char keeps tolower
// defined for bytes above 127.
std::string lowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// line is the row's 1-based line in the file, counting blank and note lines, so a message can
// point back to it.
struct Row {
  double skill;  // the value of the file's main column: a skill or an income
  double weight;
  long line;
};

// What one kind of sample file holds: its main column and the values it takes.
struct SampleColumn {
  const char* column;    // "skill" or "income"
  const char* fileWord;  // "a skill file"
  bool zeroAllowed;      // incomes may be 0, skills may not
  // The upper bound of the main column, which mostReason completes in the refusal's wording.
  double most;
  const char* mostReason;
};

// Both kinds share kMaxMoneyAmount as their top; skills are also held at or above kMinSkill, while
// incomes may go down to 0.
constexpr SampleColumn kSkillColumn{"skill", "a skill file", false, kMaxMoneyAmount,
                                    "an economy takes (in its units of money)"};
constexpr SampleColumn kIncomeColumn{"income", "an income file", true, kMaxMoneyAmount,
                                     "the largest amount of money an economy takes"};

// name is held by reference, so the caller's string must outlive the Parser.
struct Parser {
  const std::string& name;
  std::optional<std::string> error;

  void refuse(std::size_t line, const std::string& message) {
    if (!error) {
      error = printable(name) + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message;
    }
  }

  // The value of one column of a row, positive and finite, or none (and the
  // error said).
  std::optional<double> positive(const std::vector<std::string>& fields, std::size_t column,
                                 const char* columnName, std::size_t line,
                                 bool zeroAllowed = false) {
    double value = 0.0;
    const std::string where =
        std::string(columnName) + " (column " + std::to_string(column + 1) + "): ";
    switch (numberInField(fields[column], value)) {
      case FieldNumber::NotANumber:
        refuse(line, where + fieldText(fields[column]) + " is not a number");
        return std::nullopt;
      case FieldNumber::OutOfRange:
        refuse(line, where + fieldText(fields[column]) +
                         " is out of range: beyond what a double can hold");
        return std::nullopt;
      case FieldNumber::Finite:
        break;
    }
    // The tests are written negated so that a NaN would fail them as well.
    if (zeroAllowed && !(value >= 0.0)) {
      refuse(line, where + numberText(value) + " is negative; every " + columnName +
                       " must be 0 or more");
      return std::nullopt;
    }
    if (!zeroAllowed && !(value > 0.0)) {
      refuse(line, where + numberText(value) + " is not positive; every " + columnName +
                       " must be above 0");
      return std::nullopt;
    }
    return value;
  }
};

// The rows of a sample file, in the file's order, or the error.
std::optional<std::string> parseSampleRows(const std::string& text, const std::string& name,
                                           const SampleColumn& kind, std::vector<Row>& rows) {
  Parser parser{name, std::nullopt};
  // compare on text shorter than three bytes finds no match, so such text starts at 0.
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  std::size_t line = 0;
  bool haveHeader = false;
  std::size_t skillColumn = 0;
  std::optional<std::size_t> weightColumn;
  std::size_t columnsNeeded = 0;
  std::vector<std::string> fields;
  const std::string main = kind.column;
  while (at < text.size() && !parser.error) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string content = text.substr(at, end - at);
    // On a last line with no newline, at passes the end and the loop stops; a trailing newline
    // leaves at equal to the size, so no empty extra line is read.
    at = end + 1;
    ++line;
    // Files with CRLF endings lose the carriage return here, so it never reaches the last field.
    if (!content.empty() && content.back() == '\r') {
      content.pop_back();
    }
    // Blank lines, and lines of notes that begin with #, hold no row.
    const std::size_t first = content.find_first_not_of(" \t");
    if (first == std::string::npos || content[first] == '#') {
      continue;
    }
    // fields is reused from line to line and refilled on each call.
    if (!splitCsvFields(content, fields)) {
      parser.refuse(line, "a quote is left open");
      break;
    }
    // The first line that holds content is the header; it yields no row.
    if (!haveHeader) {
      haveHeader = true;
      std::optional<std::size_t> skill;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string column = lowered(fields[k]);
        // The slot is chosen before columns with other names are skipped; for them the reference
        // is simply never used. A name seen twice is refused, and the whole walk ends once the
        // header is done.
        std::optional<std::size_t>& slot = column == main ? skill : weightColumn;
        if (column != main && column != "weight") {
          continue;
        }
        if (slot) {
          parser.refuse(line, "the header names the column " + column + " twice");
        }
        slot = k;
      }
      if (!skill) {
        // The hint fires only when the header splits into a single field holding a semicolon, as
        // "skill;weight" does.
        const bool semicolons = fields.size() == 1 && content.find(';') != std::string::npos;
        const std::string file = kind.fileWord;
        parser.refuse(
            line, semicolons ? "the header is separated by semicolons; " + file +
                                   " separates its columns by commas, such as " + main + ",weight"
                             : "the header of " + std::to_string(fields.size()) +
                                   " columns names no " + main + " column; " + file +
                                   "'s first line names its columns, such as " + main + ",weight");
        break;
      }
      skillColumn = *skill;
      // For a header "id,weight,skill" the main column is 2 and weight is 1, so each row needs 3
      // fields; longer rows are accepted and their extra fields ignored.
      columnsNeeded = std::max(skillColumn, weightColumn.value_or(0)) + 1;
      continue;
    }
    if (fields.size() < columnsNeeded) {
      parser.refuse(line, "has " + std::to_string(fields.size()) + " fields; the header's " + main +
                              (weightColumn ? " and weight columns need " : " column needs ") +
                              std::to_string(columnsNeeded));
      break;
    }
    // The cap is tested before the push, so exactly kMaxSkillFileRows rows are accepted and the
    // next one is refused.
    if (static_cast<long>(rows.size()) >= kMaxSkillFileRows) {
      parser.refuse(line, "more than " + std::to_string(kMaxSkillFileRows) + " rows; " +
                              kind.fileWord + " holds at most that many");
      break;
    }
    const auto skill = parser.positive(fields, skillColumn, kind.column, line, kind.zeroAllowed);
    // Without a weight column each row weighs 1; a given weight must be above 0.
    const auto weight =
        weightColumn ? parser.positive(fields, *weightColumn, "weight", line) : std::optional(1.0);
    if (!skill || !weight) {
      break;
    }
    // Skills must lie from kMinSkill to most, both ends included; incomes only need to be at most
    // most, since positive already held them at 0 or more.
    if (!kind.zeroAllowed && !(*skill >= kMinSkill && *skill <= kind.most)) {
      parser.refuse(line, main + ": " + numberText(*skill) + " lies beyond the " +
                              numberText(kMinSkill) + " to " + numberText(kind.most) + " " +
                              kind.mostReason);
      break;
    }
    if (kind.zeroAllowed && !(*skill <= kind.most)) {
      parser.refuse(line, main + ": " + numberText(*skill) + " is above " + numberText(kind.most) +
                              ", " + kind.mostReason);
      break;
    }
    if (!(*weight <= kMaxWeight)) {
      parser.refuse(line, "weight: " + numberText(*weight) + " is above the largest weight, " +
                              numberText(kMaxWeight));
      break;
    }
    rows.push_back(Row{*skill, *weight, static_cast<long>(line)});
  }
  if (!parser.error && !haveHeader) {
    parser.refuse(0, "is empty; " + std::string(kind.fileWord) +
                         "'s first line names its columns, such as " + main +
                         ",weight, and each line after it is one row");
  } else if (!parser.error && rows.empty()) {
    parser.refuse(0, "has a header but no rows of " + main + "s");
  }
  // Rows are not empty here, because an empty sample was refused above. The largest weight may be
  // at most kMaxWeight times the smallest: 0.5 and 600 pass only if 600 <= 0.5 * kMaxWeight.
  if (!parser.error) {
    double least = rows.front().weight;
    double most = least;
    for (const Row& row : rows) {
      least = std::min(least, row.weight);
      most = std::max(most, row.weight);
    }
    if (!(most <= least * kMaxWeight)) {
      parser.error = printable(name) + ": the weights span more than a factor of " +
                     numberText(kMaxWeight) + " from least to most";
    }
  }
  return parser.error;
}

}  // namespace

// Rows reach mergedSample in file order; on an error the sample is left as default-constructed.
SkillFileResult parseSkillFile(const std::string& text, const std::string& name) {
  SkillFileResult result;
  std::vector<Row> rows;
  result.error = parseSampleRows(text, name, kSkillColumn, rows);
  if (!result.error) {
    std::vector<WeightedSkill> skills;
    for (const Row& row : rows) {
      skills.push_back({row.skill, row.weight});
    }
    result.sample = mergedSample(std::move(skills));
  }
  return result;
}

// Every row is kept, duplicates included, in three parallel vectors of equal length that share one
// index per row.
IncomeFileResult parseIncomeFile(const std::string& text, const std::string& name) {
  IncomeFileResult result;
  std::vector<Row> rows;
  result.error = parseSampleRows(text, name, kIncomeColumn, rows);
  if (!result.error) {
    for (const Row& row : rows) {
      result.sample.incomes.push_back(row.skill);
      result.sample.weights.push_back(row.weight);
      result.sample.lines.push_back(row.line);
    }
  }
  return result;
}

// A read failure is prefixed with the path; otherwise the path's string names the file in every
// message of the parse.
IncomeFileResult readIncomeFile(const std::filesystem::path& path) {
  std::string text;
  if (const auto problem = readRegularFile(path, kMaxSkillFileBytes, "an income file", text)) {
    IncomeFileResult result;
    result.error = printable(path.string()) + ": " + *problem;
    return result;
  }
  return parseIncomeFile(text, path.string());
}

SkillFileResult readSkillFile(const std::filesystem::path& path) {
  std::string text;
  if (const auto problem = readRegularFile(path, kMaxSkillFileBytes, "a skill file", text)) {
    SkillFileResult result;
    result.error = printable(path.string()) + ": " + *problem;
    return result;
  }
  return parseSkillFile(text, path.string());
}

}  // namespace optimal_tax
