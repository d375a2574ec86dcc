// The contents `init` can put into a new database. Both run inside the
// caller's transaction.
#pragma once

#include <string>

#include "config_writer.hpp"
#include "icon_file.hpp"
#include "portal_admin.hpp"

namespace kiv::portal {

// Stores an icon made by MakeIconImages under a fixed ID.
ConfigWriter::Id AddIcon(ConfigWriter& writer, const std::string& name, IconShape shape, int color,
                         ConfigWriter::Id id);

// A small plant: groups, items, attributes of every data format, one-minute
// samples for three time series, alarms, icons, users, groups and
// permissions. Only the administrator has a password.
void BuildDemoPlant(ConfigWriter& writer, Connection& connection, const InitOptions& options,
                    const std::string& adminHash);

// The self-test fixture, with fixed IDs:
//   logins  1 the administrator (all rights), 2 group "SelfTestGroup",
//           3 user "selftest" (no password, member of 2)
//   items   1 "Self-Test Plant" (group), 2 "Area 1" (group, in 1),
//           3 "System" (read-only group), 4 "Pump 1" and 5 "Pump 2" (in 2),
//           16 "Permission Test" (group) with 17 "Element A" and 18
//           "Element B"
//   item permissions 1-8 on items 1-5 and 16; the only permission on the
//           level below item 16 is number 9: item 18, login 2 (a group),
//           flags 31, so that its row reads 9,18,2,5,31.
void BuildSelfTestFixture(ConfigWriter& writer, Connection& connection, const InitOptions& options,
                          const std::string& adminHash);

}  // namespace kiv::portal
