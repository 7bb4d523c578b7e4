/*
 * Answers one query by passing it through parsing, alias lookup, column selection, the alias's
 * reader and the table layout. Each stage can end the run with a message in *err, and *out is
 * written only when there are devices to show. The alias table ties a name to its columns and to
 * the function that reads its devices.
 */
#include "wmic/tool.h"

#include <algorithm>
#include <cctype>

#include "wmic/query.h"
#include "wmic/table.h"

namespace wmic {

namespace {

struct Alias {
  const char* name;
  std::vector<std::string> properties;  // in the order the columns are shown
  std::vector<Device> (*read)(const Roots&);
};

const std::vector<Alias>& aliases() {
  // Built on the first call and kept until exit, so the pointers find_alias returns stay valid.
  static const std::vector<Alias> table = {
      {"cpu",
       {"DeviceID", "Manufacturer", "Name", "NumberOfCores", "NumberOfLogicalProcessors",
        "ProcessorId"},
       read_processors},
      {"baseboard", {"Manufacturer", "Product", "SerialNumber", "Version"}, read_baseboards},
      {"memorychip",
       {"Capacity", "Manufacturer", "PartNumber", "SerialNumber", "Speed"},
       read_memory_chips},
      {"diskdrive", {"Index", "Model", "SerialNumber", "Size"}, read_disk_drives},
  };
  return table;
}

const Alias* find_alias(const std::string& name) {
  for (const Alias& alias : aliases()) {
    if (same_name(alias.name, name)) return &alias;
  }
  return nullptr;
}

// The columns asked for, spelt as the tool spells them, in the tool's column order.
bool select_columns(const Alias& alias, const std::vector<std::string>& asked,
                    std::vector<std::string>* columns) {
  // "get" without properties shows every column of the alias.
  if (asked.empty()) {
    *columns = alias.properties;
    return true;
  }
  columns->clear();
  // Walking the alias's own list fixes order and spelling and drops duplicates: "size, INDEX,
  // Size" for diskdrive gives Index, Size.
  for (const std::string& property : alias.properties) {
    const bool wanted = std::any_of(asked.begin(), asked.end(), [&](const std::string& name) {
      return same_name(name, property);
    });
    if (wanted) columns->push_back(property);
  }
  // One unknown name fails the whole query, even though the known ones are already in *columns.
  return std::all_of(asked.begin(), asked.end(), [&](const std::string& name) {
    return std::any_of(alias.properties.begin(), alias.properties.end(),
                       [&](const std::string& property) { return same_name(name, property); });
  });
}

}  // namespace

int run_query(const std::vector<std::string>& args, const Roots& roots, std::string* out,
              std::string* err) {
  Query query;
  std::string reason;
  if (!parse_query(args, &query, &reason)) {
    *err = "ERROR:\r\nDescription = " + reason + "\r\n";
    return 1;
  }
  const Alias* alias = find_alias(query.alias);
  if (alias == nullptr) {
    *err = query.alias + " - Alias not found.\r\n";
    return 1;
  }
  std::vector<std::string> columns;
  if (!select_columns(*alias, query.properties, &columns)) {
    *err = "ERROR:\r\nDescription = Invalid query\r\n";
    return 1;
  }

  // The hardware is read only after the query has proved valid.
  const std::vector<Device> devices = alias->read(roots);
  if (devices.empty()) {
    *err = "No Instance(s) Available.\r\n";
    // No devices is still an answered query, hence exit code 0 with a message.
    return 0;
  }
  std::vector<std::vector<std::string>> rows;
  for (const Device& device : devices) {
    std::vector<std::string> row;
    for (const std::string& column : columns) {
      const auto found = device.find(column);
      // A property the device lacks becomes an empty cell, which keeps later cells under their own
      // headers.
      row.push_back(found == device.end() ? "" : found->second);
    }
    rows.push_back(std::move(row));
  }
  *out = format_table(columns, rows);
  return 0;
}

}  // namespace wmic
