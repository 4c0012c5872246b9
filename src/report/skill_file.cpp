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

std::string lowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

struct Row {
  double skill;
  double weight;
};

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
                                 const char* columnName, std::size_t line) {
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
    if (!(value > 0.0)) {
      refuse(line, where + numberText(value) + " is not positive; every " + columnName +
                       " must be above 0");
      return std::nullopt;
    }
    return value;
  }
};

// Distinct skills, rising, each with the weights of its rows added in the
// order the rows came.
SkillSample merged(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& x, const Row& y) { return x.skill < y.skill; });
  SkillSample sample;
  for (const Row& row : rows) {
    if (!sample.skills.empty() && sample.skills.back() == row.skill) {
      sample.weights.back() += row.weight;
    } else {
      sample.skills.push_back(row.skill);
      sample.weights.push_back(row.weight);
    }
  }
  return sample;
}

}  // namespace

SkillFileResult parseSkillFile(const std::string& text, const std::string& name) {
  SkillFileResult result;
  Parser parser{name, std::nullopt};
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  std::size_t line = 0;
  bool haveHeader = false;
  std::size_t skillColumn = 0;
  std::optional<std::size_t> weightColumn;
  std::size_t columnsNeeded = 0;
  std::vector<Row> rows;
  std::vector<std::string> fields;
  while (at < text.size() && !parser.error) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string content = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!content.empty() && content.back() == '\r') {
      content.pop_back();
    }
    if (content.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    if (!splitCsvFields(content, fields)) {
      parser.refuse(line, "a quote is left open");
      break;
    }
    if (!haveHeader) {
      haveHeader = true;
      std::optional<std::size_t> skill;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string column = lowered(fields[k]);
        std::optional<std::size_t>& slot = column == "skill" ? skill : weightColumn;
        if (column != "skill" && column != "weight") {
          continue;
        }
        if (slot) {
          parser.refuse(line, "the header names the column " + column + " twice");
        }
        slot = k;
      }
      if (!skill) {
        const bool semicolons = fields.size() == 1 && content.find(';') != std::string::npos;
        parser.refuse(line, semicolons ? "the header is separated by semicolons; a skill file "
                                         "separates its columns by commas, such as skill,weight"
                                       : "the header of " + std::to_string(fields.size()) +
                                             " columns names no skill column; a skill file's first "
                                             "line names its columns, such as skill,weight");
        break;
      }
      skillColumn = *skill;
      columnsNeeded = std::max(skillColumn, weightColumn.value_or(0)) + 1;
      continue;
    }
    if (fields.size() < columnsNeeded) {
      parser.refuse(line,
                    "has " + std::to_string(fields.size()) + " fields; the header's " +
                        (weightColumn ? "skill and weight columns need " : "skill column needs ") +
                        std::to_string(columnsNeeded));
      break;
    }
    if (static_cast<long>(rows.size()) >= kMaxSkillFileRows) {
      parser.refuse(line, "more than " + std::to_string(kMaxSkillFileRows) +
                              " rows; a skill file holds at most that many");
      break;
    }
    const auto skill = parser.positive(fields, skillColumn, "skill", line);
    const auto weight =
        weightColumn ? parser.positive(fields, *weightColumn, "weight", line) : std::optional(1.0);
    if (!skill || !weight) {
      break;
    }
    if (!(*skill >= kMinSkill && *skill <= kMaxSkill)) {
      parser.refuse(line, "skill: " + numberText(*skill) + " lies beyond the " +
                              numberText(kMinSkill) + " to " + numberText(kMaxSkill) +
                              " a solve can handle in double precision");
      break;
    }
    if (!(*weight <= kMaxWeight)) {
      parser.refuse(line, "weight: " + numberText(*weight) + " is above the largest weight, " +
                              numberText(kMaxWeight));
      break;
    }
    rows.push_back(Row{*skill, *weight});
  }
  if (!parser.error && !haveHeader) {
    parser.refuse(0,
                  "is empty; a skill file's first line names its columns, such as "
                  "skill,weight, and each line after it is one row");
  } else if (!parser.error && rows.empty()) {
    parser.refuse(0, "has a header but no rows of skills");
  }
  result.error = parser.error;
  if (!result.error) {
    result.sample = merged(rows);
    const auto [least, most] =
        std::minmax_element(result.sample.weights.begin(), result.sample.weights.end());
    if (!(*most <= *least * kMaxWeight)) {
      result.error = printable(name) + ": the weights span more than a factor of " +
                     numberText(kMaxWeight) + " from least to most";
    }
  }
  return result;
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
