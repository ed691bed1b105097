#pragma once

// The pages of the main window, in tab order.
enum class Page { Status = 0, ProgramSettings = 1, UpsSettings = 2 };
inline constexpr int kPageCount = 3;
