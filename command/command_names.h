#pragma once

namespace yx::command {}

// The Linux command's own code reaches the command's portable parts under its older name.
namespace yx::cli {
using namespace yx::command;
}  // namespace yx::cli
