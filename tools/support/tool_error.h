// The tool's one kind of failure: a message for one line on stderr and a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace tabscatter::tool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tabscatter::tool
