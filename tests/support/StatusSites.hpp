// Every agent's status site pointed elsewhere, through the setting its catalogue entry names, so
// that a test reaches no vendor's real status page whichever agents the catalogue holds.
// Test-only; plain functions.
#pragma once

#include <map>
#include <string>

#include "kit/models/Agent.hpp"

namespace tidemark::testing {

// Each agent's status setting as `base` followed by the agent's raw value and "/"
// ("https://127.0.0.1:4443/claude/"), the folders a test's server answers under.
inline std::map<std::string, std::string> statusSitesUnder(const std::string& base) {
  std::map<std::string, std::string> sites;
  for (Agent agent : allAgents)
    sites[std::string(info(agent).statusBaseVariable)] = base + std::string(rawValue(agent)) + "/";
  return sites;
}

// Each agent's status setting as an address on loopback that no server answers.
inline std::map<std::string, std::string> statusSitesNowhere() {
  std::map<std::string, std::string> sites;
  for (Agent agent : allAgents)
    sites[std::string(info(agent).statusBaseVariable)] = "https://127.0.0.1:9/";
  return sites;
}

}  // namespace tidemark::testing
