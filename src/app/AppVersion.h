#pragma once

namespace tunelark
{
// The version text users see, reports carry and the update check compares.
inline constexpr const char* applicationVersion = "0.2.12";
} // namespace tunelark
