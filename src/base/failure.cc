/*
 * Renders a failure as text by following its cause() links from the outermost inwards.
 */
#include "base/failure.h"

#include <vector>

namespace kvar {

std::string Failure::render_report() const {
  std::string out = "Error: " + message_ + "\n";
  std::vector<const Failure*> causes;
  for (const Failure* c = cause(); c != nullptr; c = c->cause()) causes.push_back(c);
  if (causes.empty()) return out;
  // The heading appears once, however many causes follow; a lone cause goes unnumbered, while
  // several are numbered from 0, the outermost first.
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    out += "    " + causes[0]->message() + "\n";
    return out;
  }
  for (size_t i = 0; i < causes.size(); ++i) {
    out += "    " + std::to_string(i) + ": " + causes[i]->message() + "\n";
  }
  return out;
}

}  // namespace kvar
