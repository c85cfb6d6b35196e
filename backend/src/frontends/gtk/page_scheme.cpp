/*
 * Serves the page's custom scheme from the page table. serve looks up the request path: a hit is
 * answered with its bytes through respond, and a miss gets a fixed 404 document that carries the
 * window page's policy. respond builds the stream, status and headers, and adds the content
 * security policy only for HTML. The handler reads the Context through a borrowed pointer, so that
 * Context must stay alive. The address helpers build and test URIs under kPageOrigin.
 */
#include "frontends/gtk/page_scheme.h"

#include <span>
#include <string>

namespace orveth::gtk_host {
namespace {

constexpr std::string_view kNotFoundPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><meta charset=\"utf-8\"><title>Not found</title>"
    "<p>Not found</p></html>\n";

// Answers `request` with `body` and the page's headers; documents carry the
// policy with `script_hashes`.
void respond(WebKitURISchemeRequest* request, const app::Context& context, guint status,
             const char* reason, std::string_view content_type, const std::string& body,
             std::span<const std::string_view> script_hashes) {
  // g_bytes_new copies the body, and the stream keeps its own reference to the bytes, so ours is
  // dropped at once and `body` is not needed after respond returns.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  // A string_view need not end in NUL; the copy gives the C calls a terminated string.
  const std::string type(content_type);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // With explicit headers WebKit reads the type from them, not from the setter.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Only HTML gets a policy, matched on the prefix of the given type, so "text/html;
  // charset=utf-8" counts.
  if (type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                app::content_security_policy(context.csp, script_hashes).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // Finishing hands the response to WebKit; our reference is released after it.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const app::Context*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as the empty path, which is answered as a miss unless the table holds
  // it.
  const app::PageFile* file = app::find_page_file(path ? path : "");
  if (!file) {
    // The window page's policy: its script hash keeps 'unsafe-inline' off.
    const app::PageFile* page = app::find_page_file("/" + context.window.page);
    respond(request, context, 404, "Not Found", "text/html; charset=utf-8",
            std::string(kNotFoundPage),
            page ? page->script_hashes : std::span<const std::string_view>());
    return;
  }
  auto bytes = app::page_file_bytes(*file);
  // A table entry whose bytes cannot be produced fails the request with its URI and cause rather
  // than answering 404.
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s: %s",
                                webkit_uri_scheme_request_get_uri(request), bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  respond(request, context, 200, "OK", file->content_type, *bytes, file->script_hashes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const app::Context& context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                         const_cast<app::Context*>(&context), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context), scheme.c_str());
}

std::string page_address(std::string_view page) {
  return std::string(kPageOrigin) + "/" + std::string(page);
}

bool is_page_address(std::string_view uri) {
  return uri.starts_with(std::string(kPageOrigin) + "/");
}

bool is_page_document(std::string_view uri) {
  if (!is_page_address(uri)) return false;
  std::string_view path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  const app::PageFile* file = app::find_page_file(path);
  return file && app::is_page_document(*file);
}

}  // namespace orveth::gtk_host
