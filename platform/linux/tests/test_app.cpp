// A small GTK3 window whose accessibility tree the desktop tests read and drive: a heading,
// paragraphs, entries (one secret), buttons, a check box, a list, a text view and a hidden
// label. Pressing a button, typing Return in the entry or clicking the click target writes
// into the status label, so a test can see the effect. Whenever its window gets the focus it
// puts CLIPBOARD_TEXT on the clipboard, so a posted Control+V has something to paste even after
// another instance took the clipboard over.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string>

namespace {

constexpr const char* CLIPBOARD_TEXT = "pasted from the clipboard";

GtkWidget* statusLabel = nullptr;

void setStatus(const char* text) {
  gtk_label_set_text(GTK_LABEL(statusLabel), text);
}

void onPress(GtkButton*, gpointer) {
  setStatus("Status: pressed");
}

void onClickTarget(GtkButton*, gpointer) {
  setStatus("Status: clicked");
}

void onEntryActivate(GtkEntry* entry, gpointer) {
  const std::string text = std::string("Submitted: ") + gtk_entry_get_text(entry);
  setStatus(text.c_str());
}

gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), CLIPBOARD_TEXT, -1);
  return FALSE;
}

GtkWidget* labelled(GtkWidget* widget, const char* accessibleName) {
  atk_object_set_name(gtk_widget_get_accessible(widget), accessibleName);
  return widget;
}

GtkWidget* labelWithRole(const char* text, AtkRole role) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  atk_object_set_role(gtk_widget_get_accessible(label), role);
  return label;
}

GtkWidget* makeList() {
  GtkWidget* list = gtk_list_box_new();
  const char* items[] = {"Alpha", "Beta", "Gamma"};
  for (size_t i = 0; i < G_N_ELEMENTS(items); ++i) {
    gtk_container_add(GTK_CONTAINER(list), gtk_label_new(items[i]));
  }
  return list;
}

GtkWidget* makeTextView() {
  GtkWidget* view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "Line one\nLine two", -1);
  return labelled(view, "Notes");
}

void fill(GtkBox* box) {
  gtk_box_pack_start(box, labelWithRole("Test Heading", ATK_ROLE_HEADING), FALSE, FALSE, 0);
  gtk_box_pack_start(box, labelWithRole("First paragraph of text.", ATK_ROLE_PARAGRAPH), FALSE,
                     FALSE, 0);
  statusLabel = labelWithRole("Status: idle", ATK_ROLE_LABEL);
  gtk_box_pack_start(box, statusLabel, FALSE, FALSE, 0);

  GtkWidget* name = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(name), "initial text");
  gtk_box_pack_start(box, labelled(name, "Name"), FALSE, FALSE, 0);

  GtkWidget* secret = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(secret), FALSE);
  gtk_entry_set_text(GTK_ENTRY(secret), "hunter2-secret");
  gtk_box_pack_start(box, labelled(secret, "Password"), FALSE, FALSE, 0);

  GtkWidget* typing = gtk_entry_new();
  g_signal_connect(typing, "activate", G_CALLBACK(onEntryActivate), nullptr);
  gtk_box_pack_start(box, labelled(typing, "Type here"), FALSE, FALSE, 0);

  GtkWidget* press = gtk_button_new_with_label("Press Me");
  g_signal_connect(press, "clicked", G_CALLBACK(onPress), nullptr);
  gtk_box_pack_start(box, press, FALSE, FALSE, 0);

  GtkWidget* target = gtk_button_new_with_label("Click Target");
  g_signal_connect(target, "clicked", G_CALLBACK(onClickTarget), nullptr);
  gtk_box_pack_start(box, target, FALSE, FALSE, 0);

  GtkWidget* check = gtk_check_button_new_with_label("Remember me");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  gtk_box_pack_start(box, check, FALSE, FALSE, 0);

  gtk_box_pack_start(box, makeList(), FALSE, FALSE, 0);
  gtk_box_pack_start(box, makeTextView(), FALSE, FALSE, 0);

  GtkWidget* hidden = gtk_label_new("Hidden text");
  gtk_widget_set_no_show_all(hidden, TRUE);
  gtk_box_pack_start(box, hidden, FALSE, FALSE, 0);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Platform Test Window");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 560);
  gtk_window_move(GTK_WINDOW(window), 40, 40);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  fill(GTK_BOX(box));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);

  g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
  gtk_main();
  return 0;
}
