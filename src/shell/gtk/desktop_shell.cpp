#include "shell/gtk/desktop_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/json.h"
#include "common/random.h"
#include "common/url.h"
#include "platform/launch.h"
#include "shell/gtk/gtk_support.h"
#include "shell/router.h"

// A GInputStream over a response body, so that WebKit pulls a book file from disk as it needs it
// instead of receiving it whole.
struct VelloraBodyStream {
  GInputStream parent;
  vellora::assets::ResponseBody* body;
  guint64 offset;
};
struct VelloraBodyStreamClass {
  GInputStreamClass parent;
};
G_DEFINE_TYPE(VelloraBodyStream, vellora_body_stream, G_TYPE_INPUT_STREAM)

static gssize vellora_body_stream_read(GInputStream* stream, void* buffer, gsize count,
                                       GCancellable*, GError** error) {
  auto* self = reinterpret_cast<VelloraBodyStream*>(stream);
  auto read = self->body->read(self->offset, static_cast<char*>(buffer), count);
  if (!read) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, read.error().message.c_str());
    return -1;
  }
  self->offset += *read;
  return static_cast<gssize>(*read);
}

static gboolean vellora_body_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

static void vellora_body_stream_finalize(GObject* object) {
  delete reinterpret_cast<VelloraBodyStream*>(object)->body;
  G_OBJECT_CLASS(vellora_body_stream_parent_class)->finalize(object);
}

static void vellora_body_stream_class_init(VelloraBodyStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = vellora_body_stream_finalize;
  G_INPUT_STREAM_CLASS(type)->read_fn = vellora_body_stream_read;
  G_INPUT_STREAM_CLASS(type)->close_fn = vellora_body_stream_close;
}

static void vellora_body_stream_init(VelloraBodyStream* self) {
  self->body = nullptr;
  self->offset = 0;
}

namespace vellora::shell {
namespace {

constexpr const char* kApplicationId = "local.vellora.reader";
constexpr const char* kScheme = "vellora";
constexpr const char* kStartPage = "vellora://app/";
constexpr std::string_view kDragPath = "/__vellora/window/drag";
constexpr std::string_view kFilesDropped = "window:files:dropped";

GInputStream* bodyStream(assets::ResponseBody body) {
  auto* stream =
      static_cast<VelloraBodyStream*>(g_object_new(vellora_body_stream_get_type(), nullptr));
  stream->body = new assets::ResponseBody(std::move(body));
  return G_INPUT_STREAM(stream);
}

std::string readBody(WebKitURISchemeRequest* request) {
  GInputStream* input = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (input == nullptr) return body;
  char buffer[65536];
  gssize got;
  while ((got = g_input_stream_read(input, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
    body.append(buffer, static_cast<std::size_t>(got));
  }
  return body;
}

assets::HttpRequest toRequest(WebKitURISchemeRequest* request) {
  assets::HttpRequest converted;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  converted.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string raw = path != nullptr ? path : "/";
  // Paths arrive escaped; the routes and the content server read them decoded, as in browser mode.
  converted.path = percentDecode(raw).value_or(raw);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<assets::HttpRequest*>(data)->headers.emplace_back(name, value);
        },
        &converted);
  }
  return converted;
}

void finish(WebKitURISchemeRequest* request, assets::HttpResponse answer, bool head) {
  std::string type(answer.header("Content-Type"));
  std::uint64_t size = head ? 0 : answer.body.size();
  GInputStream* stream = bodyStream(head ? assets::ResponseBody() : std::move(answer.body));
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type stays among the headers too: scripts read it from there.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

struct DesktopShell::State {
  DesktopShell* shell = nullptr;
  const Bridge* bridge = nullptr;
  DesktopOptions options;
  std::string token = randomHex(32);
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last mouse press on the page: a window drag asked for by the title strip starts from it.
  struct Press {
    guint button = 1;
    gint rootX = 0;
    gint rootY = 0;
    guint32 time = GDK_CURRENT_TIME;
  } lastPress;

  // Requests being answered on threads of their own. The shell waits for them before it goes, so
  // that no thread outlives the bridge it calls.
  std::mutex requestsMutex;
  std::condition_variable requestsChanged;
  int requestsInFlight = 0;

  void createWindow();
  WebKitWebContext* createContext();
  void handle(WebKitURISchemeRequest* request);
  void startDrag();
  void waitForRequests();
};

namespace {

using State = DesktopShell::State;

WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer data) {
  return static_cast<State*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), data);
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<State*>(data)->lastPress = {event->button, static_cast<gint>(event->x_root),
                                          static_cast<gint>(event->y_root), event->time};
  return FALSE;  // the page gets the press as well
}

// Files dropped on the window reach the page as absolute paths; WebKit's own handling (showing the
// file in the view) is refused in onDecidePolicy.
void onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (paths.empty()) return;
  json::Writer arguments;
  arguments.beginArray();
  write(arguments, paths);
  arguments.endArray();
  static_cast<State*>(data)->shell->emit(kFilesDropped, arguments.take());
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri.starts_with("vellora:") || uri.starts_with("about:")) return FALSE;
  // Links out of the program open in the user's browser; anything else (a dropped file, a
  // file:// link) is not shown in the window.
  if (uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:")) {
    (void)static_cast<State*>(data)->shell->openURL(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void onViewClose(WebKitWebView*, gpointer data) { static_cast<State*>(data)->shell->quit(); }

// However the one window goes (the page's close button, the desktop, a failed start), the program
// is ending: the host cuts short what requests in flight wait on, and the application, which the
// window alone held, ends its run.
void onWindowDestroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->window = nullptr;
  state->view = nullptr;
  if (state->bridge->stopping) state->bridge->stopping();
}

void onActivate(GApplication*, gpointer data) {
  auto* state = static_cast<State*>(data);
  // A later activation is a second launch of the program.
  if (state->window != nullptr) {
    if (state->bridge->secondInstance) state->bridge->secondInstance();
    return;
  }
  state->createWindow();
  if (state->bridge->startup) state->bridge->startup(*state->shell);
}

}  // namespace

WebKitWebContext* DesktopShell::State::createContext() {
  WebKitWebContext* context = nullptr;
  if (options.webviewDataFolder.empty()) {
    context = webkit_web_context_new();
  } else {
    std::string cache = options.webviewDataFolder + "/cache";
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", options.webviewDataFolder.c_str(),
                                        "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  webkit_web_context_register_uri_scheme(
      context, kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<State*>(data)->handle(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
  return context;
}

void DesktopShell::State::createWindow() {
  window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window, "Vellora");
  gtk_window_set_default_size(window, 1480, 1000);
  gtk_widget_set_size_request(GTK_WIDGET(window), 920, 680);
  gtk_window_set_decorated(window, FALSE);  // the front end draws its own title strip
  gtk_window_set_resizable(window, TRUE);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #F8F7F3; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitWebContext* context = createContext();
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(context);
  // Without a GPU, Mesa draws GL on the CPU, and WebKit's compositing through it made every frame
  // slower and held far more memory than drawing the page directly (2,400 library cards: scrolling
  // 38 s against 12 s, the page 547 MB against 311 MB).
  if (!gpuDrawing()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GdkRGBA background{248 / 255.0, 247 / 255.0, 243 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  // The page learns that it runs in the desktop window, and the run's token for its calls. Only
  // the top frame gets it: frames (the recharge dialog) must not reach the host.
  std::string script =
      "window.__VELLORA_SHELL__ = Object.freeze({kind: \"desktop\", token: \"" + token + "\"});";
  WebKitUserScript* userScript =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                         userScript);
  webkit_user_script_unref(userScript);

  g_signal_connect(view, "button-press-event", G_CALLBACK(onButtonPress), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "close", G_CALLBACK(onViewClose), this);

  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroy), this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, kStartPage);
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void DesktopShell::State::startDrag() {
  gtk_window_begin_move_drag(window, static_cast<gint>(lastPress.button), lastPress.rootX,
                             lastPress.rootY, lastPress.time);
}

void DesktopShell::State::handle(WebKitURISchemeRequest* request) {
  assets::HttpRequest converted = toRequest(request);
  std::string body = readBody(request);
  bool head = converted.method == "HEAD";
  bool hostCall = converted.path.starts_with(kCallPrefix) || converted.path == kDragPath;
  // Calls on the host come from the program's own page, which alone knows the run's token.
  if (hostCall && converted.header("X-Vellora-Token") != token) {
    return finish(request, assets::HttpResponse::text(403, "Forbidden"), head);
  }
  if (converted.path == kDragPath) {
    startDrag();
    return finish(request, assets::HttpResponse{.status = 204, .headers = {}, .body = {}}, head);
  }
  // Each request is answered on a thread of its own, so calls and file reads overlap and the
  // window never waits for them.
  g_object_ref(request);
  {
    std::lock_guard lock(requestsMutex);
    ++requestsInFlight;
  }
  std::thread([this, request, converted = std::move(converted), body = std::move(body),
               head]() mutable {
    assets::HttpResponse answer = answerRequest(*bridge, converted, body);
    auto shared = std::make_shared<assets::HttpResponse>(std::move(answer));
    onMainThread([request, shared, head] {
      finish(request, std::move(*shared), head);
      g_object_unref(request);
    });
    std::lock_guard lock(requestsMutex);
    --requestsInFlight;
    requestsChanged.notify_all();
  }).detach();
}

void DesktopShell::State::waitForRequests() {
  std::unique_lock lock(requestsMutex);
  while (requestsInFlight > 0) {
    // A request may be waiting on the main thread (a file dialog), so the loop keeps turning.
    lock.unlock();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    lock.lock();
    requestsChanged.wait_for(lock, std::chrono::milliseconds(20));
  }
}

DesktopShell::DesktopShell() : state_(std::make_unique<State>()) { state_->shell = this; }

DesktopShell::~DesktopShell() = default;

Status DesktopShell::run(const Bridge& bridge, const DesktopOptions& options) {
  State& state = *state_;
  state.bridge = &bridge;
  state.options = options;
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);

  GApplicationFlags flags =
      options.singleInstance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  state.application = gtk_application_new(kApplicationId, flags);
  g_signal_connect(state.application, "activate", G_CALLBACK(onActivate), &state);
  // The command line is the program's own; a second launch's arguments are ignored.
  int status = g_application_run(G_APPLICATION(state.application), 0, nullptr);
  // Released before the wait, so that a new launch meanwhile starts a program of its own instead
  // of handing over to this ending one.
  g_object_unref(state.application);
  state.application = nullptr;
  state.waitForRequests();
  if (status != 0)
    return fail("the desktop window could not run (status " + std::to_string(status) + ")");
  return {};
}

void DesktopShell::emit(std::string_view event, std::string_view argumentsJson) {
  json::Writer detail;
  detail.beginObject();
  detail.field("name", event);
  detail.key("args");
  detail.value(json::parse(argumentsJson).value_or(json::Value::array()));
  detail.endObject();
  std::string script =
      "window.dispatchEvent(new CustomEvent(\"vellora:host-event\", {detail: " + detail.take() +
      "}));";
  onMainThread([state = state_.get(), script = std::move(script)] {
    if (state->view == nullptr) return;
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void DesktopShell::setFullscreen(bool on) {
  onMainThread([state = state_.get(), on] {
    if (state->window == nullptr) return;
    on ? gtk_window_fullscreen(state->window) : gtk_window_unfullscreen(state->window);
  });
}

void DesktopShell::minimise() {
  onMainThread([state = state_.get()] {
    if (state->window != nullptr) gtk_window_iconify(state->window);
  });
}

void DesktopShell::toggleMaximise() {
  onMainThread([state = state_.get()] {
    if (state->window == nullptr) return;
    gtk_window_is_maximized(state->window) ? gtk_window_unmaximize(state->window)
                                           : gtk_window_maximize(state->window);
  });
}

void DesktopShell::showWindow() {
  onMainThread([state = state_.get()] {
    if (state->window == nullptr) return;
    gtk_window_deiconify(state->window);
    gtk_window_present(state->window);
  });
}

void DesktopShell::quit() {
  onMainThread([state = state_.get()] {
    // The window goes at once, not when the requests in flight have been answered.
    if (state->window != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(state->window));
    } else if (state->application != nullptr) {
      g_application_quit(G_APPLICATION(state->application));
    }
  });
}

Result<std::vector<std::string>> DesktopShell::openFilesDialog(const FilesDialog& dialog) {
  return onMainThreadAndWait<Result<std::vector<std::string>>>(
      [state = state_.get(), &dialog] { return chooseFiles(state->window, dialog); });
}

Result<std::string> DesktopShell::openFolderDialog(const std::string& title) {
  return onMainThreadAndWait<Result<std::string>>(
      [state = state_.get(), &title] { return chooseFolder(state->window, title); });
}

Result<std::string> DesktopShell::saveFileDialog(const SaveDialog& dialog) {
  return onMainThreadAndWait<Result<std::string>>(
      [state = state_.get(), &dialog] { return chooseSaveFile(state->window, dialog); });
}

void DesktopShell::showErrorDialog(const std::string& title, const std::string& message) {
  onMainThreadAndWait<bool>([state = state_.get(), &title, &message] {
    GtkWidget* dialog = gtk_message_dialog_new(state->window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  });
}

Status DesktopShell::openURL(const std::string& url) { return platform::launchUri(url); }

}  // namespace vellora::shell
