/*
 * Connects the page to the host through a script injected at document start, which gives the
 * page's own documents window.__SHELL__, and through the "orveth" script message handler.
 * on_message checks the view's address and parses each message. On "ready" it flushes held events;
 * otherwise it routes the command with a resolver. reply_resolver answers each message on the main
 * thread, at most once, as {"ok":…} or {"err":…}. Outgoing events pass through host.events, which
 * decides what emit_to_page sends now and what the ready message releases later. deliver calls the
 * page's __deliver with name and payload as call arguments.
 */
#include "frontends/gtk/bridge.h"

#include <memory>
#include <utility>

#include "app/app_messages.h"
#include "app/page_message.h"
#include "app/page_table.h"
#include "frontends/gtk/main_thread.h"
#include "frontends/gtk/page_scheme.h"
#include "lib/json_writer.h"

namespace orveth::gtk_host {
namespace {

constexpr std::string_view kHandlerName = "orveth";

// Runs in the page's own world before any of its scripts, on every top-level
// document; called with the page's origin and its documents' paths, it gives
// the script object to those documents only (not to an error page, nor to any
// other address).
constexpr const char* kShellScript = R"JS(((origin, documents) => {
  'use strict';
  if (window.__SHELL__) return;
  if (location.protocol + '//' + location.host !== origin) return;
  if (!documents.includes(location.pathname)) return;
  const handler = window.webkit.messageHandlers.orveth;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const listeners = new Map();

  const invoke = (cmd, args = {}) =>
    post({ kind: 'invoke', cmd: String(cmd), args }).then((text) => {
      const reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, 'err')) throw reply.err;
      return reply.ok;
    });

  const listen = (name, cb) => {
    const key = String(name);
    const entry = { cb };
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(key);
      if (set) set.delete(entry);
    });
  };

  const deliver = (name, payloadText) => {
    const set = listeners.get(name);
    if (!set) return;
    const payload = JSON.parse(payloadText);
    for (const entry of [...set]) {
      try {
        entry.cb(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const shell = {
    invoke,
    listen,
    window: { onDragDrop: (cb) => listen('shell:drag-drop', cb) },
    dialog: { open: (options = {}) => invoke('plugin:dialog|open', { options }) },
    process: {
      restart: () => invoke('plugin:process|restart', {}),
      exit: (code = 0) => invoke('plugin:process|exit', { code }),
    },
  };
  Object.defineProperty(shell, '__deliver', { value: deliver });
  Object.defineProperty(window, '__SHELL__', { value: Object.freeze(shell) });

  // Listeners are registered by the page's scripts as it loads; once it has
  // loaded, events may flow.
  window.addEventListener('load', () => setTimeout(() => post({ kind: 'ready' }), 0));
}))JS";

// The shell script, called with the page's origin and documents.
std::string shell_script() {
  // Builds a JSON array such as ["ORIGIN",["/a.html"]] so both values are escaped as JSON
  // literals; swapping its outer brackets turns it into the argument list of the script's
  // function, giving ("ORIGIN",["/a.html"]).
  std::string call;
  JsonWriter out(call);
  out.begin_array();
  out.string(kPageOrigin);
  out.begin_array();
  for (const app::PageFile& file : app::page_files()) {
    if (app::is_page_document(file)) out.string(file.path);
  }
  out.end_array();
  out.end_array();
  // "[origin, [paths]]" becomes the argument list "(origin, [paths])".
  call.front() = '(';
  call.back() = ')';
  return kShellScript + call + ";";
}

constexpr const char* kDeliverBody = "window.__SHELL__.__deliver(name, payload);";

// Sends the name and payload as string arguments of an async function call whose body reads them
// as the parameters name and payload, so neither is parsed as script; the call's result and any
// failure are ignored.
void deliver(WebKitWebView* view, const app::PageEvent& event) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(event.name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(event.payload.c_str()));
  webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

// The ok value is inserted raw, so it must already be serialized JSON, while an error is escaped
// as a JSON string; the page script throws err and otherwise returns ok.
std::string envelope(const Result<std::string>& result) {
  std::string text;
  JsonWriter out(text);
  out.begin_object();
  if (result) {
    out.key("ok").raw(*result);
  } else {
    out.key("err").string(result.error());
  }
  out.end_object();
  return text;
}

// One pending reply to the page. The reply and its script context are
// released on the main thread whichever thread lets go of them last.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Set by the first answer; any later answer for the same reply is dropped.
  bool settled = false;
};

// Takes a reference on the reply and the context, held by a shared PendingReply whose deleter
// releases them on the main thread, so the resolver may be copied and dropped on any thread. Each
// call serializes its result right away and answers the page on the main thread.
Resolver reply_resolver(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  std::shared_ptr<PendingReply> pending(new PendingReply{reply, context}, [](PendingReply* p) {
    on_main_thread([p] {
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    });
  });
  return [pending](Result<std::string> result) {
    on_main_thread([pending, text = envelope(result)] {
      if (std::exchange(pending->settled, true)) return;
      // The reply is the envelope as a string value, which the page script parses with JSON.parse.
      JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    });
  };
}

// State bound to the message signal; the closure's destroy notify deletes it when the handler is
// disconnected.
struct Bridge {
  Host& host;
  app::InvocationRouter& router;
  std::string window_label;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  // Made before any check, so every early return below still answers the page and its promise
  // settles.
  Resolver resolve = reply_resolver(reply, jsc_value_get_context(value));
  // Only the page's own documents may talk to the shell; the message handler
  // itself is reachable from any document the view shows.
  const char* uri = bridge.host.view ? webkit_web_view_get_uri(bridge.host.view) : nullptr;
  if (!uri || !is_page_document(uri)) {
    resolve(make_error(std::string(app::kForeignPageMessage)));
    return TRUE;
  }
  // A non-string message reaches the parser as empty text rather than null.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  Result<app::PageMessage> message = app::parse_page_message(text ? text : "");
  g_free(text);
  if (!message) {
    resolve(make_error(message.error()));
    return TRUE;
  }
  // The page posts ready after its load event; each event held back until then is delivered now,
  // and the ready message itself is answered with null.
  if (message->kind == app::PageMessage::Kind::ready) {
    for (app::PageEvent& event : bridge.host.events.page_ready()) deliver(bridge.host.view, event);
    resolve(std::string("null"));
    return TRUE;
  }
  // The router answers through resolve, now or later; the window label is passed along with the
  // command.
  bridge.router.route(bridge.window_label, message->cmd, std::move(message->args),
                      std::move(resolve));
  return TRUE;
}

}  // namespace

// host.events decides whether the event goes out now or is held until the page says it is ready;
// without a view, nothing is sent.
void emit_to_page(Host& host, app::PageEvent event) {
  if (auto now = host.events.offer(std::move(event)); now && host.view) deliver(host.view, *now);
}

void install_bridge(WebKitUserContentManager* manager, Host& host, app::InvocationRouter& router,
                    std::string window_label) {
  // Top frame only and at document start, so the object exists before any page script runs; the
  // script still checks origin and path itself.
  WebKitUserScript* script =
      webkit_user_script_new(shell_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  // Registered with replies in the default world (no world name), so postMessage in the page
  // returns a promise that reply_resolver settles.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kHandlerName).c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + std::string(kHandlerName);
  // The Bridge lives as long as this connection, and its destroy notify deletes it.
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message),
      new Bridge{host, router, std::move(window_label)},
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
}

}  // namespace orveth::gtk_host
