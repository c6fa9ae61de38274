// One labelled link of an agent's catalogue.
#pragma once

#include <string>

namespace tidemark {

struct AgentLink {
  std::string title;   // label shown to the user
  std::string url;     // absolute https address
  std::string symbol;  // icon name shown beside the label

  // Two links with the same address share one identity (and may still differ).
  const std::string& id() const { return url; }
  bool operator==(const AgentLink&) const = default;
};

}  // namespace tidemark
