// A small GTK3 window whose accessibility tree the desktop tests read, drive and capture. One
// source, built once per layout (TEST_APP_LAYOUT): the executable's name is its window class,
// which the tests know it by.
//
// "platform": a heading, a paragraph, a status label, entries (one secret), buttons, a check
// box, a list, a text view and a hidden label. Pressing a button, typing Return in the entry
// or clicking the click target writes into the status label, so a test can see the effect.
// Whenever its window gets the focus it puts CLIPBOARD_TEXT on the clipboard, so a posted
// Control+V has something to paste even after another instance took the clipboard over.
//
// "capture": what winscribe captures: a heading, paragraphs, a text entry, a password entry,
// buttons, a check box, a list of named rows, a hidden label and a label scrolled far outside
// the window's frame.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

constexpr const char* CLIPBOARD_TEXT = "pasted from the clipboard";
constexpr const char* SECRET = "hunter2-secret";
constexpr int OFF_WINDOW_Y = 3000;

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

GtkWidget* named(GtkWidget* widget, const char* accessibleName) {
  atk_object_set_name(gtk_widget_get_accessible(widget), accessibleName);
  return widget;
}

GtkWidget* labelWithRole(const char* text, AtkRole role) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  atk_object_set_role(gtk_widget_get_accessible(label), role);
  return label;
}

void pack(GtkBox* box, GtkWidget* widget) {
  gtk_box_pack_start(box, widget, FALSE, FALSE, 0);
}

GtkWidget* entry(const char* text, const char* accessibleName, bool secret) {
  GtkWidget* widget = gtk_entry_new();
  if (secret) gtk_entry_set_visibility(GTK_ENTRY(widget), FALSE);
  gtk_entry_set_text(GTK_ENTRY(widget), text);
  return named(widget, accessibleName);
}

GtkWidget* checkedBox() {
  GtkWidget* check = gtk_check_button_new_with_label("Remember me");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  return check;
}

GtkWidget* hiddenLabel() {
  GtkWidget* hidden = gtk_label_new("Hidden text");
  gtk_widget_set_no_show_all(hidden, TRUE);
  return hidden;
}

constexpr const char* LIST_ITEMS[] = {"Alpha", "Beta", "Gamma"};

// A list whose rows are plain labels.
GtkWidget* makeLabelList() {
  GtkWidget* list = gtk_list_box_new();
  for (const char* item : LIST_ITEMS)
    gtk_container_add(GTK_CONTAINER(list), gtk_label_new(item));
  return list;
}

// A list whose rows carry their text, as a list of items reads out on a desktop: the row is
// named and its visible label is only decoration.
GtkWidget* makeNamedRowList() {
  GtkWidget* list = gtk_list_box_new();
  for (const char* item : LIST_ITEMS) {
    GtkWidget* row = gtk_list_box_row_new();
    GtkWidget* label = gtk_label_new(item);
    atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_FILLER);
    gtk_container_add(GTK_CONTAINER(row), label);
    gtk_container_add(GTK_CONTAINER(list), named(row, item));
  }
  return list;
}

GtkWidget* makeTextView() {
  GtkWidget* view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "Line one\nLine two", -1);
  return named(view, "Notes");
}

// A short scrolled area whose content holds a label far below what it shows.
GtkWidget* makeOffWindowArea() {
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_layout_set_size(GTK_LAYOUT(layout), 400, OFF_WINDOW_Y + 100);
  gtk_layout_put(GTK_LAYOUT(layout), labelWithRole("Far away text", ATK_ROLE_LABEL), 0,
                 OFF_WINDOW_Y);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 40);
  gtk_container_add(GTK_CONTAINER(scrolled), layout);
  return scrolled;
}

GtkWidget* button(const char* label, GCallback onClicked) {
  GtkWidget* widget = gtk_button_new_with_label(label);
  if (onClicked != nullptr) g_signal_connect(widget, "clicked", onClicked, nullptr);
  return widget;
}

void fillPlatform(GtkBox* box) {
  pack(box, labelWithRole("Test Heading", ATK_ROLE_HEADING));
  pack(box, labelWithRole("First paragraph of text.", ATK_ROLE_PARAGRAPH));
  statusLabel = labelWithRole("Status: idle", ATK_ROLE_LABEL);
  pack(box, statusLabel);
  pack(box, entry("initial text", "Name", false));
  pack(box, entry(SECRET, "Password", true));
  GtkWidget* typing = entry("", "Type here", false);
  g_signal_connect(typing, "activate", G_CALLBACK(onEntryActivate), nullptr);
  pack(box, typing);
  pack(box, button("Press Me", G_CALLBACK(onPress)));
  pack(box, button("Click Target", G_CALLBACK(onClickTarget)));
  pack(box, checkedBox());
  pack(box, makeLabelList());
  pack(box, makeTextView());
  pack(box, hiddenLabel());
}

void fillCapture(GtkBox* box) {
  pack(box, labelWithRole("Capture Heading", ATK_ROLE_HEADING));
  pack(box, labelWithRole("First paragraph of text.", ATK_ROLE_PARAGRAPH));
  pack(box, labelWithRole("Second paragraph.", ATK_ROLE_PARAGRAPH));
  pack(box, entry("entry text", "Name", false));
  pack(box, entry(SECRET, "Password", true));
  pack(box, button("Save", nullptr));
  pack(box, button("Cancel", nullptr));
  pack(box, checkedBox());
  pack(box, makeNamedRowList());
  pack(box, hiddenLabel());
  pack(box, makeOffWindowArea());
}

struct Layout {
  const char* title;
  int height;
  void (*fill)(GtkBox*);
  bool setsClipboardOnFocus;
};

constexpr Layout PLATFORM_LAYOUT{"Platform Test Window", 560, fillPlatform, true};
constexpr Layout CAPTURE_LAYOUT{"Capture Test Window", 520, fillCapture, false};

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const Layout& layout =
      std::string_view(TEST_APP_LAYOUT) == "capture" ? CAPTURE_LAYOUT : PLATFORM_LAYOUT;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), layout.title);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, layout.height);
  gtk_window_move(GTK_WINDOW(window), 40, 40);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  layout.fill(GTK_BOX(box));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);

  if (layout.setsClipboardOnFocus) {
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
  }
  gtk_main();
  return 0;
}
