// The page's own origin: a custom URI scheme, registered as secure, served
// from the page table. Every response carries its Content-Type and
// "X-Content-Type-Options: nosniff"; documents also carry the content security
// policy with their script hashes added to script-src. A path the table does
// not hold is answered 404 with a short document that has no script and
// carries the window page's policy, so no address on this origin escapes it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/context.h"

namespace orveth::gtk_host {

inline constexpr std::string_view kPageScheme = "orveth";
inline constexpr std::string_view kPageOrigin = "orveth://localhost";

// `context` must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const app::Context& context);

// The address of a page file ("index.html").
std::string page_address(std::string_view page);

// True when `uri` is on the page's own origin.
bool is_page_address(std::string_view uri);

// True when `uri` is one of the page table's documents on the page's own
// origin (query and fragment aside): the only documents the shell talks to.
bool is_page_document(std::string_view uri);

}  // namespace orveth::gtk_host
