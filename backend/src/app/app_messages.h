// The desktop program's own texts, in one place; "{}" marks a placeholder,
// filled with fill() from lib/fill.h.
#pragma once

#include <string_view>

namespace orveth::app {

// Start-up failures (fatal): the cause, the error.
inline constexpr std::string_view kContextThreadFailed =
    "the configuration thread could not be started: {}";
inline constexpr std::string_view kContextFailed = "the configuration could not be built: {}";
inline constexpr std::string_view kBuildFailed = "running the application failed: {}";
inline constexpr std::string_view kSetupFailed =
    "setting up the application failed: setup step: {}";
// The context: the window's page.
inline constexpr std::string_view kPageMissing = "the page table has no {}";
// The page table: the file's path.
inline constexpr std::string_view kCorruptPageFile = "Corrupt page file {}";

// Shell commands: component, command, window.
inline constexpr std::string_view kNotAllowed = "{}.{} not allowed on window {}";
// Component, command, the product name.
inline constexpr std::string_view kNotSupported = "{}.{} is not supported by {}";
// A component that could not initialise: its name, the error.
inline constexpr std::string_view kComponentFailed = "{}: {}";

// A page message that is not one the page's script object sends.
inline constexpr std::string_view kMalformedPageMessage = "malformed message from the page";
// A message from a document that is not one of the page's own.
inline constexpr std::string_view kForeignPageMessage =
    "messages are answered only for the page's own documents";

// The "shell" component: the address; the cause.
inline constexpr std::string_view kOpenRefused = "Not allowed to open address {}";
inline constexpr std::string_view kOpenFailed = "Failed to open address: {}";

}  // namespace orveth::app
