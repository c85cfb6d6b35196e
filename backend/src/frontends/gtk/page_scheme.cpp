#include "frontends/gtk/page_scheme.h"

namespace orveth::gtk_host {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const app::Context*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const app::PageFile* file = app::find_page_file(path ? path : "");
  auto bytes = file ? app::page_file_bytes(*file) : make_error("not found");
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s",
                                webkit_uri_scheme_request_get_uri(request), bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(bytes->size());
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  const std::string content_type(file->content_type);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // With explicit headers WebKit reads the type from them, not from the setter.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (content_type.starts_with("text/html")) {
    soup_message_headers_append(
        headers, "Content-Security-Policy",
        app::content_security_policy(context.csp, file->script_hashes).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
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

}  // namespace orveth::gtk_host
