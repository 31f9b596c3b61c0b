// The program's entry: the repair panel in the generic window shell.
#pragma once

namespace nelvo {

inline constexpr char APP_NAME[] = "Nelvo PDF Repair";

}  // namespace nelvo
