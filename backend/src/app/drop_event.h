// The window's drag-and-drop stream as the page receives it, and the files the
// program is started with (the desktop entry's %F: "Open with Orveth" in a
// file manager), which reach the page as one drop.
//
// The event travels as "shell:drag-drop" with the payload {"type": "over" |
// "leave" | "drop"} and, on "drop", "paths": [absolute paths].
//
// Launch files: the program has no options, so only absolute paths are taken
// from its arguments; anything else is ignored. An argument starting with
// "--" takes the next one as its value (the test build's options), so such a
// value is never taken as a file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orveth::app {

inline constexpr std::string_view kDragDropEvent = "shell:drag-drop";

// The payload of one drag-and-drop event; `paths` only for "drop".
std::string drop_event_payload(std::string_view type,
                               const std::vector<std::string>* paths = nullptr);

// The absolute paths among the program's arguments (argv without argv[0]).
std::vector<std::string> launch_files(std::span<char* const> args);

}  // namespace orveth::app
