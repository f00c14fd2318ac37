// A GTK3 stand-in for the assistant's desktop application, for the desktop tests of the built
// promptrelay, and a clipboard holder.
//
//   assistant_test_app cowork STATE_FILE   "New", the "Chat"/"Cowork" radio buttons, composer
//   assistant_test_app chat STATE_FILE     the older interface: a "Chat" button that brings up
//                                          "New chat", composer
//   assistant_test_app clipboard TEXT READY_FILE   owns the clipboard with TEXT, then creates
//                                                  READY_FILE
//
// The window appends what happens to STATE_FILE, one line each: "pid N" at start, "new",
// "cowork", "chat", "new chat", "text:" and the composer's text after each change, "submit:"
// and the composer's text when Return reaches the composer (which, like a chat composer, sends
// instead of starting a new line).
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* COMPOSER_DESCRIPTION = "Write your prompt to Claude";

FILE* stateFile = nullptr;
GtkWidget* mainBox = nullptr;

void record(const std::string& line) {
  std::fprintf(stateFile, "%s\n", line.c_str());
  std::fflush(stateFile);
}

std::string bufferText(GtkTextBuffer* buffer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result(text);
  g_free(text);
  return result;
}

void onTextChanged(GtkTextBuffer* buffer, gpointer) {
  record("text:" + bufferText(buffer));
}

gboolean onComposerKey(GtkWidget* view, GdkEventKey* event, gpointer) {
  const bool isReturn = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (!isReturn || (event->state & GDK_SHIFT_MASK) != 0) return FALSE;
  record("submit:" + bufferText(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  return TRUE;
}

void recordClick(GtkButton*, gpointer line) {
  record(static_cast<const char*>(line));
}

void onCoworkToggled(GtkToggleButton* button, gpointer) {
  if (gtk_toggle_button_get_active(button)) record("cowork");
}

GtkWidget* makeComposer() {
  GtkWidget* view = gtk_text_view_new();
  gtk_widget_set_size_request(view, 400, 120);
  atk_object_set_description(gtk_widget_get_accessible(view), COMPOSER_DESCRIPTION);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed",
                   G_CALLBACK(onTextChanged), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(onComposerKey), nullptr);
  return view;
}

void fillCowork(GtkBox* box) {
  GtkWidget* newButton = gtk_button_new_with_label("New");
  g_signal_connect(newButton, "clicked", G_CALLBACK(recordClick), const_cast<char*>("new"));
  gtk_box_pack_start(box, newButton, FALSE, FALSE, 0);
  GtkWidget* chat = gtk_radio_button_new_with_label(nullptr, "Chat");
  gtk_box_pack_start(box, chat, FALSE, FALSE, 0);
  GtkWidget* cowork = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(chat), "Cowork");
  g_signal_connect(cowork, "toggled", G_CALLBACK(onCoworkToggled), nullptr);
  gtk_box_pack_start(box, cowork, FALSE, FALSE, 0);
}

// The "New chat" button exists only once the chat view was opened.
void onChatView(GtkButton*, gpointer) {
  record("chat");
  GtkWidget* newChat = gtk_button_new_with_label("New chat");
  g_signal_connect(newChat, "clicked", G_CALLBACK(recordClick), const_cast<char*>("new chat"));
  gtk_box_pack_start(GTK_BOX(mainBox), newChat, FALSE, FALSE, 0);
  gtk_widget_show(newChat);
}

void fillOldChat(GtkBox* box) {
  // An icon-like button known by its description only.
  GtkWidget* chat = gtk_button_new_with_label("\xE2\x98\xB0");
  atk_object_set_description(gtk_widget_get_accessible(chat), "Chat");
  g_signal_connect(chat, "clicked", G_CALLBACK(onChatView), nullptr);
  gtk_box_pack_start(box, chat, FALSE, FALSE, 0);
}

int runWindow(bool cowork, const char* statePath) {
  stateFile = std::fopen(statePath, "a");
  if (stateFile == nullptr) return 1;
  record("pid " + std::to_string(getpid()));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Assistant Test Window");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 360);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  mainBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  if (cowork) {
    fillCowork(GTK_BOX(mainBox));
  } else {
    fillOldChat(GTK_BOX(mainBox));
  }
  gtk_box_pack_end(GTK_BOX(mainBox), makeComposer(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), mainBox);
  gtk_widget_show_all(window);
  gtk_main();
  std::fclose(stateFile);
  return 0;
}

int holdClipboard(const char* text, const char* readyPath) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
  gdk_display_sync(gdk_display_get_default());
  FILE* ready = std::fopen(readyPath, "w");
  if (ready == nullptr) return 1;
  std::fclose(ready);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && std::strcmp(argv[1], "cowork") == 0) return runWindow(true, argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "chat") == 0) return runWindow(false, argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "clipboard") == 0) return holdClipboard(argv[2], argv[3]);
  std::fprintf(stderr, "usage: assistant_test_app cowork|chat STATE_FILE | clipboard TEXT READY\n");
  return 2;
}
