// The generated context: the configuration the shell runs with — the window,
// the page table and its policy, the permission set and the window icon —
// built once at start and never changed afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/page_table.h"
#include "app/permissions.h"
#include "app/window_icon.h"
#include "lib/config.h"
#include "lib/result.h"

namespace orveth::app {

struct Context {
  config::WindowSettings window;
  std::vector<config::CspDirective> csp;
  PermissionSet permissions;
  std::span<const PageFile> pages;
  std::span<const std::uint8_t, kWindowIconSide * kWindowIconSide * 4> window_icon;
};

// Error: "the page table has no {page}" when the window's page is missing.
Result<Context> build_context();

}  // namespace orveth::app
