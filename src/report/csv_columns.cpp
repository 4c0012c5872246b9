/*
 * Reads named numeric columns out of CSV text. splitCsvFields and numberInField turn one line into
 * fields and one field into a number, and fieldText decides how much of a bad field a message may
 * echo. parseCsvColumns walks the text line by line: the first non-blank line goes to
 * Reader::findColumns for the wanted columns' positions, and each later line is checked for its
 * field count and the row limit, then field by field through Reader::field. Reader keeps only the
 * first error, and the loop stops once one is set.
 */
#include "report/csv_columns.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "files/message_text.hpp"
#include "model/economy_keys.hpp"

namespace optimal_tax {

// A quote may open anywhere in a field and only toggles quoting: a"b" reads as ab. Inside quotes a
// doubled quote is one literal quote.
bool splitCsvFields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted) {
      if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        field.push_back('"');
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field is pushed after the loop, so "a," gives two fields and a line without commas
  // gives one.
  fields.push_back(field);
  // Trimming runs after unquoting, so blanks inside the quotes go too: ` " x " ` becomes x.
  for (std::string& f : fields) {
    const auto first = f.find_first_not_of(" \t");
    const auto last = f.find_last_not_of(" \t");
    f = first == std::string::npos ? "" : f.substr(first, last - first + 1);
  }
  // A line that ends inside quotes still leaves its fields filled; only the return value tells.
  return !quoted;
}

FieldNumber numberInField(const std::string& field, double& value) {
  if (field.empty()) {
    return FieldNumber::NotANumber;
  }
  // strtod sets errno on overflow but never clears it, so a stale ERANGE would otherwise mark an
  // infinity as out of range.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  // Anything strtod leaves unread makes the field no number: "3kg" is refused, not read as 3.
  if (end != field.c_str() + field.size()) {
    return FieldNumber::NotANumber;
  }
  if (std::isfinite(value)) {
    return FieldNumber::Finite;
  }
  // strtod reads "inf" and "nan" as such; an overflowing number it marks.
  return errno == ERANGE ? FieldNumber::OutOfRange : FieldNumber::NotANumber;
}

// A field longer than 24 bytes, or holding any byte isprint rejects, is reported only by its
// length, e.g. "a field of 30 bytes".
std::string fieldText(const std::string& field) {
  constexpr std::size_t kQuotedFieldBytes = 24;
  const bool printableField =
      field.size() <= kQuotedFieldBytes && std::all_of(field.begin(), field.end(), [](char c) {
        return std::isprint(static_cast<unsigned char>(c)) != 0;
      });
  if (printableField) {
    return quotedValue(field);
  }
  return "a field of " + std::to_string(field.size()) + " bytes";
}

namespace {

std::string lowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Joins a column's names for the missing-column message: "income or optimum_income".
std::string namesText(const CsvColumn& column) {
  std::string text;
  for (std::size_t k = 0; k < column.names.size(); ++k) {
    text += (k == 0 ? "" : " or ") + column.names[k];
  }
  return text;
}

// Holds the file's name for messages and the first error only; refuse ignores later calls, so the
// earliest problem is the one reported.
struct Reader {
  const std::string& name;
  std::optional<std::string> error;

  void refuse(std::size_t line, const std::string& message) {
    if (!error) {
      error = printable(name) + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message;
    }
  }

  // The header's column for each wanted column, or false (and the error said).
  bool findColumns(const std::vector<std::string>& header, const std::vector<CsvColumn>& wanted,
                   std::size_t line, std::vector<std::size_t>& at) {
    // Names are tried in preference order, and for each name the header is scanned left to right;
    // the header cell is lowered but the candidate is not, so the candidate names must already be
    // lower case to match.
    for (const CsvColumn& column : wanted) {
      std::optional<std::size_t> found;
      for (const std::string& candidate : column.names) {
        for (std::size_t k = 0; k < header.size() && !found; ++k) {
          if (lowered(header[k]) == candidate) {
            found = k;
          }
        }
        if (found) {
          break;
        }
      }
      if (!found) {
        refuse(line, "the header of " + std::to_string(header.size()) + " columns names no " +
                         namesText(column) + " column; the first line names the columns");
        return false;
      }
      // Positions are appended in the order of wanted, so at[k] is wanted[k]'s column.
      at.push_back(*found);
    }
    return true;
  }

  std::optional<double> field(const std::vector<std::string>& fields, std::size_t column,
                              const CsvColumn& wanted, std::size_t line) {
    double value = 0.0;
    // Messages use the preferred name even where the header matched another one.
    const std::string& columnName = wanted.names.front();
    const std::string where = columnName + " (column " + std::to_string(column + 1) + "): ";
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
    // The lower bound may be strict and the upper is always included: with least 0 excluded a
    // consumption of 0 is refused, while a value equal to most passes.
    const bool aboveLeast = wanted.leastIncluded ? value >= wanted.least : value > wanted.least;
    if (!aboveLeast || value > wanted.most) {
      refuse(line, where + numberText(value) + " lies beyond " +
                       (wanted.leastIncluded ? "from " : "above ") + numberText(wanted.least) +
                       " to " + numberText(wanted.most) + ", where every " + columnName + " lies");
      return std::nullopt;
    }
    return value;
  }
};

}  // namespace

// On error, columns may be partly filled and of unequal lengths, because a bad field stops its row
// after earlier fields were stored; read them only when error is empty.
CsvColumnsResult parseCsvColumns(const std::string& text, const std::string& name,
                                 const std::vector<CsvColumn>& wanted, const std::string& what,
                                 long maxRows) {
  CsvColumnsResult result;
  result.columns.resize(wanted.size());
  Reader reader{name, std::nullopt};
  // A UTF-8 byte-order mark is skipped so that the first header name still matches.
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  std::size_t line = 0;
  bool haveHeader = false;
  std::vector<std::size_t> columnAt;
  std::size_t columnsNeeded = 0;
  long rows = 0;
  std::vector<std::string> fields;
  while (at < text.size() && !reader.error) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string content = text.substr(at, end - at);
    // Past the last line end equals the text's size, so at moves beyond it and the loop ends.
    at = end + 1;
    ++line;
    // Drops the carriage return of CRLF line ends, which would otherwise end the last field and
    // make it no number.
    if (!content.empty() && content.back() == '\r') {
      content.pop_back();
    }
    // Blank lines are skipped but were already counted, so the line numbers in messages match the
    // file.
    if (content.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    if (!splitCsvFields(content, fields)) {
      reader.refuse(line, "a quote is left open");
      break;
    }
    if (!haveHeader) {
      haveHeader = true;
      if (!reader.findColumns(fields, wanted, line, columnAt)) {
        break;
      }
      // Rows need fields up to the rightmost wanted column: with wanted columns at positions 0 and
      // 3 a row needs at least four fields, and further fields are ignored.
      columnsNeeded = *std::max_element(columnAt.begin(), columnAt.end()) + 1;
      continue;
    }
    if (fields.size() < columnsNeeded) {
      reader.refuse(line, "has " + std::to_string(fields.size()) +
                              " fields; the header's columns need " +
                              std::to_string(columnsNeeded));
      break;
    }
    // Checked before the row is read, so exactly maxRows rows pass and the next data line is
    // refused.
    if (rows >= maxRows) {
      reader.refuse(line, "more than " + std::to_string(maxRows) + " rows; " + what +
                              " holds at most that many");
      break;
    }
    for (std::size_t k = 0; k < wanted.size() && !reader.error; ++k) {
      if (const auto value = reader.field(fields, columnAt[k], wanted[k], line)) {
        result.columns[k].push_back(*value);
      }
    }
    // Records the row's line in the file so callers can name it later, as when incomes fail to
    // rise.
    result.lines.push_back(line);
    ++rows;
  }
  if (!reader.error && !haveHeader) {
    reader.refuse(0, "is empty; the first line of " + what + " names its columns");
  } else if (!reader.error && rows == 0) {
    reader.refuse(0, "has a header but no rows");
  }
  result.error = reader.error;
  return result;
}

}  // namespace optimal_tax
