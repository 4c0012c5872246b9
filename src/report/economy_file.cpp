#include "report/economy_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "model/economy_keys.hpp"

namespace optimal_tax {

namespace {

using Kind = EconomyKey::Kind;

// Builds "name:line: key: message".
std::string located(const std::string& name, std::optional<std::size_t> line,
                    const std::string& key, const std::string& message) {
  std::string text = name;
  if (line) {
    text.push_back(':');
    text.append(std::to_string(*line));
  }
  if (!key.empty()) {
    text.append(": ").append(key);
  }
  return text.append(": ").append(message);
}

const char* typeName(const toml::node& node);

// The value as the file wrote it, for messages.
std::string shown(const toml::node& node) {
  if (const auto text = node.as_string()) {
    std::string quoted(1, '"');
    quoted.append(text->get());
    quoted.push_back('"');
    return quoted;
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
        refuse(path, node, std::string("must be a whole number, not ") + typeName(node));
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
    }
  }

  void readSection(const std::string& section, const toml::node& node) {
    const auto table = node.as_table();
    if (table == nullptr) {
      refuse(section, node,
             std::string("must be a section ([") + section + "]), not " + typeName(node));
      return;
    }
    for (const auto& [keyName, value] : *table) {
      const std::string path = section + "." + std::string(keyName.str());
      const EconomyKey* key = findEconomyKey(path);
      if (key == nullptr) {
        std::string known;
        for (const EconomyKey& k : economyKeys()) {
          if (section == k.section) {
            known += (known.empty() ? "" : ", ") + std::string(k.name);
          }
        }
        refuse(path, value, "unknown key; [" + section + "] holds " + known);
        continue;
      }
      readKey(*key, value);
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

}  // namespace

EconomyFileResult parseEconomy(const std::string& text, const std::string& name) {
  EconomyFileResult result;
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    result.error = located(name, e.source().begin.line, "",
                           "is not a TOML file: " + std::string(e.description()));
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
  reader.checkEconomy();
  result.economy = reader.economy;
  result.error = reader.error;
  return result;
}

EconomyFileResult readEconomyFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) {
    text << in.rdbuf();
  }
  if (!in || in.bad() || std::filesystem::is_directory(path)) {
    EconomyFileResult result;
    const int error = errno != 0 ? errno : EIO;
    result.error = located(
        path.string(), std::nullopt, "",
        std::string("cannot be read: ") +
            (std::filesystem::is_directory(path) ? "Is a directory" : std::strerror(error)));
    return result;
  }
  return parseEconomy(text.str(), path.string());
}

}  // namespace optimal_tax
