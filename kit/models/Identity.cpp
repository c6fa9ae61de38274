#include "kit/models/Identity.hpp"

#include <array>
#include <ostream>

namespace tidemark {

Identity Identity::merged(const Identity& other) const {
  return Identity{other.plan ? other.plan : plan, other.email ? other.email : email,
                  other.name ? other.name : name, other.accountId ? other.accountId : accountId};
}

Identity::Tip Identity::tip(Agent agent) const {
  std::optional<std::string> planText;
  if (plan) planText = *plan + " plan";
  if (name && !name->empty()) {
    std::string detail;
    bool first = true;
    for (const std::optional<std::string>* part :
         std::array<const std::optional<std::string>*, 2>{&email, &planText}) {
      if (!*part) continue;
      if (!first) detail += " \u00B7 ";
      detail += **part;
      first = false;
    }
    return {name, detail};
  }
  if (email && !email->empty()) return {email, planText};
  if (planText) return {std::string(title(agent)) + " \u00B7 " + *planText, std::nullopt};
  return {};
}

void PrintTo(const Identity& i, std::ostream* os) {
  *os << "Identity{plan=" << i.plan.value_or("-") << ", email=" << i.email.value_or("-")
      << ", name=" << i.name.value_or("-") << ", accountId=" << i.accountId.value_or("-") << "}";
}

}  // namespace tidemark
