// The desktop's services through GTK 4 and GIO: the native file chooser
// (a portal dialog where there is one), default applications, and the file
// manager's ShowItems call.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "toolkit/native/native_services.h"

namespace quibra::toolkit {

namespace {

namespace fs = std::filesystem;

std::string uri_of(const fs::path& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(f);
  std::string s = uri ? uri : "";
  g_free(uri);
  g_object_unref(f);
  return s;
}

// `what` is only the wording for the error; the launch itself uses `uri`. An empty result means
// success.
base::IoResult<void> launch_default(const std::string& uri, std::string_view what) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
  // Built before the error is freed, since it reads err->message.
  std::string msg = fmt::format("could not open {}: {}", what, err ? err->message : "no program for it");
  if (err) g_error_free(err);
  return base::io_error(base::IoErrorKind::Other, std::move(msg));
}

// Carries the caller's callback from pick_paths to the response handler. It lives on the heap
// because pick_paths returns while the dialog is still open; on_pick_response deletes it.
struct PickRequest {
  // GTK does not keep a native dialog alive by itself, so this reference must be held until the
  // response.
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::optional<std::vector<fs::path>>)> done;
};

// Ends a pick: collects the paths, releases the dialog and the request, then reports. A response
// other than accept leaves the result without a value, which the caller reads as cancelled.
void on_pick_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* req = static_cast<PickRequest*>(data);
  std::optional<std::vector<fs::path>> result;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Set before the loop, so an accepted pick with no usable path gives an empty list and not a
    // cancellation.
    result.emplace();
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
      // The list model hands out a new reference for each item, hence the unref at the end of the
      // loop body.
      auto* f = static_cast<GFile*>(g_list_model_get_item(files, i));
      // Null for a file with no local path, such as one on a remote mount; such entries are left
      // out.
      if (char* p = g_file_get_path(f)) {
        result->emplace_back(p);
        g_free(p);
      }
      g_object_unref(f);
    }
    g_object_unref(files);
  }
  // Moved out so that the dialog and request are gone before the callback runs; the callback can
  // then start another pick freely.
  auto done = std::move(req->done);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(req->dialog);
  delete req;
  if (done) done(std::move(result));
}

class GtkNativeServices final : public NativeServices {
 public:
  void pick_paths(const PickOptions& o,
                  std::function<void(std::optional<std::vector<fs::path>>)> done) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (o.kind == PickOptions::Kind::OpenFolders) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (o.kind == PickOptions::Kind::SaveFile) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    auto* req = new PickRequest;
    req->done = std::move(done);
    // A null label makes GTK use its own wording. The dialog has no parent window.
    req->dialog = gtk_file_chooser_native_new(o.title.c_str(), nullptr, action,
                                              o.accept_label.empty() ? nullptr : o.accept_label.c_str(),
                                              nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(req->dialog);
    // Selecting several files has a meaning only for the open and folder actions.
    if (o.kind != PickOptions::Kind::SaveFile) gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    if (o.initial_folder) {
      GFile* folder = g_file_new_for_path(o.initial_folder->c_str());
      // The null error argument means a folder that cannot be set is ignored and the dialog still
      // opens.
      gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
      g_object_unref(folder);
    }
    if (o.kind == PickOptions::Kind::SaveFile && !o.initial_name.empty())
      gtk_file_chooser_set_current_name(chooser, o.initial_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(req->dialog), TRUE);
    // Connected before the dialog is shown; from here the handler owns `req`.
    g_signal_connect(req->dialog, "response", G_CALLBACK(on_pick_response), req);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(req->dialog));
  }

  base::IoResult<void> open_path(const fs::path& path) override {
    return launch_default(uri_of(path), path.string());
  }

  base::IoResult<void> open_url(std::string_view url) override {
    if (!is_openable_url(url))
      return base::io_error(base::IoErrorKind::InvalidInput, fmt::format("{} is not a web or mail address", url));
    // The view need not end in a null, so it is copied into a string for the C call.
    return launch_default(std::string(url), url);
  }

  // Success here means only that a request was started. The file manager's answer comes later on
  // the main loop, and a failure then opens the folder without telling the caller.
  base::IoResult<void> reveal_path(const fs::path& path) override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
      if (err) g_error_free(err);
      return open_parent(path);
    }
    // The "^as" format reads a null-terminated array, so the second entry stays null.
    const char* uris[] = {nullptr, nullptr};
    std::string uri = uri_of(path);
    uris[0] = uri.c_str();
    // Answered later; without a file manager on the bus the folder opens.
    auto* fallback = new fs::path(path);
    // Waits at most 5000 ms for a reply. The variant has copied the strings, so `uri` may go out
    // of scope while the call is pending.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<fs::path*>(data);
          GError* e = nullptr;
          GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e);
          if (v) g_variant_unref(v);
          if (e) {
            g_error_free(e);
            (void)open_parent(*p);
          }
          // The heap copy exists because `path` may be gone by the time of the answer; it is freed
          // on success and failure alike.
          delete p;
        },
        fallback);
    // The pending call keeps its own reference to the connection.
    g_object_unref(bus);
    return {};
  }

 private:
  // "/a/b.txt" opens "/a"; a path with no parent part is used as it is.
  static base::IoResult<void> open_parent(const fs::path& path) {
    fs::path folder = path.has_parent_path() ? path.parent_path() : path;
    return launch_default(uri_of(folder), folder.string());
  }
};

}  // namespace

std::unique_ptr<NativeServices> create_gtk_native_services() { return std::make_unique<GtkNativeServices>(); }

}  // namespace quibra::toolkit
