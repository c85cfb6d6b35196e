/*
 * Turns native file drags onto the web view into over, leave and drop events for the page, sharing
 * one heap DropState across four drag signals. Motion accepts the drag as a copy and sends over
 * once per drag. Leave is deferred to an idle callback that a later motion or the drop cancels,
 * because GTK sends a leave right before each drop. The drop requests the uri-list, and when the
 * data arrives the paths are sent and the drag is finished. Drags that start inside the program,
 * or that lack text/uri-list, fall through to the web view.
 */
#include "frontends/gtk/drag_drop.h"

#include <string>
#include <string_view>

#include "app/drop_event.h"
#include "app/uri_list.h"
#include "frontends/gtk/bridge.h"

namespace orveth::gtk_host {
namespace {

// Owned by the view through object data and freed with it; the destructor removes a pending leave
// so its callback never runs on freed state.
struct DropState {
  Host& host;
  bool over = false;        // "over" sent for the drag in progress
  bool dropping = false;    // the data requested is the drop's
  guint pending_leave = 0;  // idle source that will report "leave"

  ~DropState() {
    if (pending_leave) g_source_remove(pending_leave);
  }
};

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag from another program that offers a list of URIs.
bool is_file_drag(GdkDragContext* context) {
  // A non-null source widget means the drag started in this program, for example inside the page.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

void emit(DropState& state, std::string_view type, const std::vector<std::string>* paths) {
  emit_to_page(state.host,
               {std::string(app::kDragDropEvent), app::drop_event_payload(type, paths)});
}

void cancel_pending_leave(DropState& state) {
  if (state.pending_leave) g_source_remove(std::exchange(state.pending_leave, 0));
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                   gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  cancel_pending_leave(state);
  // Tells the source on each motion that a drop here would copy.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!state.over) {
    state.over = true;
    // Asking for the data once early lets sources that produce it lazily be ready at the drop.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    emit(state, "over", nullptr);
  }
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!is_file_drag(context) || !state.over) return;
  // Stopping the emission keeps the web view's own handler from seeing a leave it never saw start.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_pending_leave(state);
  // Reported on the next idle pass unless motion or a drop removes it first; this is how the leave
  // GTK sends right before a drop is swallowed.
  state.pending_leave = g_idle_add(
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<DropState*>(data);
        state.pending_leave = 0;
        state.over = false;
        emit(state, "leave", nullptr);
        return G_SOURCE_REMOVE;
      },
      &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                 gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  cancel_pending_leave(state);
  state.dropping = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The early request from the first motion also lands here and is discarded; only the drop's
  // request is turned into paths.
  if (!state.dropping) return;
  state.dropping = false;
  state.over = false;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  const auto paths = app::paths_from_uri_list(
      bytes && length > 0
          ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
          : std::string_view());
  // The drag is reported as successful only when at least one path was read, but the drop event is
  // sent either way, possibly with an empty list.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  emit(state, "drop", &paths);
}

}  // namespace

void connect_drag_drop(WebKitWebView* view, Host& host) {
  auto* state = new DropState{host};
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  // Tying the state to the view's object data frees it when the view is finalized.
  g_object_set_data_full(G_OBJECT(view), "orveth-drop-state", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
}

}  // namespace orveth::gtk_host
