/*
 * Implements the page's "dialog" component and the native handling of the page's alert() and
 * confirm(). Arguments are read with bounded string readers into FileDialogOptions or a message
 * and title. A native file chooser or a GTK message box is then shown modal on the host window.
 * Each dialog keeps its answer callback on the heap and answers from its response signal, freeing
 * that state there. Message boxes report only whether the user agreed: ask and confirm map this to
 * true or false, and message answers null. Script dialogs reuse the same message box but answer
 * WebKit's dialog object instead of a resolver.
 */
#include "frontends/gtk/dialog_component.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/arguments.h"
#include "lib/json_writer.h"

namespace orveth::gtk_host {
namespace {

// The longest texts a dialog takes: GTK lays out a long text for seconds,
// holding the window, so a longer one is refused.
constexpr std::size_t kMaxTitleBytes = 1024;
constexpr std::size_t kMaxMessageBytes = 16 * 1024;
constexpr std::size_t kMaxFilterTextBytes = 1024;  // a filter's name, an extension

// Each reader refuses a string longer than its bound with read_string_at_most's error, before the
// text can reach GTK.
Result<std::string> read_title(const Json& value) {
  return read_string_at_most(value, kMaxTitleBytes);
}
Result<std::string> read_message(const Json& value) {
  return read_string_at_most(value, kMaxMessageBytes);
}
Result<std::string> read_filter_text(const Json& value) {
  return read_string_at_most(value, kMaxFilterTextBytes);
}

// One named group of extensions; an empty name or an empty list is passed to GTK as it is.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The "options" of open and save: {title, directory, multiple, filters:
// [{name, extensions}]}, every key optional.
struct FileDialogOptions {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// Stops at the first extension that fails and returns its error; an empty array gives no
// extensions.
Result<std::vector<std::string>> read_extensions(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> extensions;
  for (const Json& item : value) {
    auto extension = read_filter_text(item);
    if (!extension) return make_error(extension.error());
    extensions.push_back(std::move(extension).value());
  }
  return extensions;
}

// A missing name becomes empty text and missing extensions an empty list, so {"name":"Images"}
// gives a filter named Images with no patterns.
Result<FileFilter> read_filter(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct DialogFilter");
  auto name = read_optional_field(value, "name", &read_filter_text);
  if (!name) return make_error(name.error());
  auto extensions = read_optional_field(value, "extensions", &read_extensions);
  if (!extensions) return make_error(extensions.error());
  return FileFilter{name->value_or(""), extensions->value_or(std::vector<std::string>())};
}

Result<std::vector<FileFilter>> read_filters(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<FileFilter> filters;
  for (const Json& item : value) {
    auto filter = read_filter(item);
    if (!filter) return make_error(filter.error());
    filters.push_back(std::move(filter).value());
  }
  return filters;
}

// Keys are read in order and the first one that fails decides the error; absent keys keep the
// defaults of no title, files rather than folders, one file and no filters.
Result<FileDialogOptions> read_file_dialog_options(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct DialogOptions");
  FileDialogOptions options;
  auto title = read_optional_field(value, "title", &read_title);
  if (!title) return make_error(title.error());
  options.title = std::move(title).value();
  auto directory = read_optional_field(value, "directory", &read_bool);
  if (!directory) return make_error(directory.error());
  options.directory = directory->value_or(false);
  auto multiple = read_optional_field(value, "multiple", &read_bool);
  if (!multiple) return make_error(multiple.error());
  options.multiple = multiple->value_or(false);
  auto filters = read_optional_field(value, "filters", &read_filters);
  if (!filters) return make_error(filters.error());
  options.filters = std::move(filters)->value_or(std::vector<FileFilter>());
  return options;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& extension : entry.extensions) {
      // Extensions match whatever their case ("*.[jJ][pP][gG]").
      std::string pattern = "*.";
      // Each letter becomes a bracket of both cases, and any other character stays as it is: "Jpg"
      // gives "*.[jJ][pP][gG]" and "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
      for (char c : extension) {
        const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
        pattern += lower == upper ? std::string(1, c) : std::string{'[', lower, upper, ']'};
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Heap state of one open file chooser, owned from the moment it is shown by the response handler,
// which answers once and frees it along with the chooser reference.
struct FileDialog {
  GtkFileChooserNative* chooser;
  bool multiple;
  Resolver resolve;
};

// Answers null on any response other than accept. Otherwise it answers a list of every chosen path
// when multiple is set, or only the first path when it is not.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<FileDialog*>(data);
  std::string result;
  JsonWriter out(result);
  if (response != GTK_RESPONSE_ACCEPT) {
    out.null();
  } else {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    if (pending->multiple) out.begin_array();
    for (GSList* name = names; name; name = name->next) {
      out.string(static_cast<const char*>(name->data));
      // A single-file dialog writes only the first name.
      if (!pending->multiple) break;
    }
    if (pending->multiple) out.end_array();
    // An accepted single-file dialog that returned no names still answers null; a multiple one
    // answers an empty list.
    if (!names && !pending->multiple) out.null();
    g_slist_free_full(names, g_free);
  }
  pending->resolve(std::move(result));
  // Drops the reference from gtk_file_chooser_native_new once the answer has been sent.
  g_object_unref(pending->chooser);
  delete pending;
}

// resolve is moved from here, so the caller must not use it after this call.
void show_file_dialog(Host& host, GtkFileChooserAction action, const FileDialogOptions& options,
                      Resolver& resolve) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  // Only an open dialog becomes a folder picker; a save dialog ignores directory, and it ignores
  // multiple too (below).
  if (!save && options.directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const std::string title = options.title.value_or(save ? "Save File" : "Open File");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(host.window), action, save ? "_Save" : "_Open", "_Cancel");
  const bool multiple = !save && options.multiple;
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  // GTK asks before a save replaces an existing file.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // From here the response handler owns this state and the resolver moved into it.
  auto* pending = new FileDialog{chooser, multiple, std::move(resolve)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// An OK-only box shows as information, and the two two-button kinds show as questions.
enum class Buttons { ok, yes_no, ok_cancel };

// A modal message box; `done` hears whether the user agreed (OK or Yes).
template <class Done>
void show_message(Host& host, const std::string& title, const std::string& text, Buttons buttons,
                  Done done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(host.window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      buttons == Buttons::ok ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      buttons == Buttons::ok       ? GTK_BUTTONS_OK
      : buttons == Buttons::yes_no ? GTK_BUTTONS_YES_NO
                                   : GTK_BUTTONS_OK_CANCEL,
      "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The callback is moved to the heap and deleted by the closure's destroy notify. Any response
  // other than OK or Yes counts as not agreed, including Cancel, No or closing the box. The box is
  // destroyed after its first response.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        (*static_cast<Done*>(data))(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new Done(std::move(done)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Serves open and save as file choosers and message, ask and confirm as message boxes; call
// returns false for any other command.
class DialogComponent final : public app::Component {
 public:
  explicit DialogComponent(Host& host) : host_(host) {}

  std::string_view name() const override { return "dialog"; }

  bool call(std::string_view command, const Json& args, Resolver& resolve) override {
    if (command == "open" || command == "save") {
      auto options = optional_argument(args, command, "options", &read_file_dialog_options);
      if (!options) {
        resolve(make_error(options.error()));
        return true;
      }
      show_file_dialog(
          host_, command == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
          options->value_or(FileDialogOptions()), resolve);
      return true;
    }
    // The button kind is chosen before the command is checked; an unknown command falls to
    // ok_cancel, but the next line returns false before that value is used.
    const Buttons buttons = command == "message" ? Buttons::ok
                            : command == "ask"   ? Buttons::yes_no
                                                 : Buttons::ok_cancel;
    if (command != "message" && command != "ask" && command != "confirm") return false;
    // message is required and title is optional; the first argument that fails answers the page
    // with its error.
    auto message = argument(args, command, "message", &read_message);
    if (!message) {
      resolve(make_error(message.error()));
      return true;
    }
    auto title = optional_argument(args, command, "title", &read_title);
    if (!title) {
      resolve(make_error(title.error()));
      return true;
    }
    // Without a title, the product name is used. The page is answered only when the box closes:
    // null for message, true or false for ask and confirm.
    show_message(
        host_, title->value_or(std::string(config::kProductName)), *message, buttons,
        [buttons, resolve = std::move(resolve)](bool agreed) {
          resolve(std::string(buttons == Buttons::ok ? "null" : agreed ? "true" : "false"));
        });
    return true;
  }

 private:
  Host& host_;
};

// Takes over alert and confirm only; returning FALSE leaves prompt and any other kind to WebKit's
// own handling.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  // Held by a reference so it can be answered after this handler returns; the callback closes it
  // and then releases it.
  webkit_script_dialog_ref(dialog);
  show_message(host, std::string(config::kProductName), webkit_script_dialog_get_message(dialog),
               type == WEBKIT_SCRIPT_DIALOG_ALERT ? Buttons::ok : Buttons::ok_cancel,
               [dialog, type](bool agreed) {
                 // Only a confirm records the answer; closing the dialog is what lets the page's
                 // alert() or confirm() call return.
                 if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                   webkit_script_dialog_confirm_set_confirmed(dialog, agreed);
                 }
                 webkit_script_dialog_close(dialog);
                 webkit_script_dialog_unref(dialog);
               });
  return TRUE;
}

}  // namespace

std::unique_ptr<app::Component> make_dialog_component(Host& host) {
  return std::make_unique<DialogComponent>(host);
}

// Registered with the host's address, so host must outlive the view.
void connect_script_dialogs(WebKitWebView* view, Host& host) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &host);
}

}  // namespace orveth::gtk_host
