// A small GTK3 window whose text the desktop tests capture with the built winscribe: a heading,
// paragraphs, a text entry, a password entry, buttons, a check box, a list, a hidden label and
// a label scrolled far outside the window's frame.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstddef>

namespace {

constexpr const char* WINDOW_TITLE = "Capture Test Window";
constexpr const char* SECRET = "hunter2-secret";
constexpr int OFF_WINDOW_Y = 3000;

GtkWidget* labelWithRole(const char* text, AtkRole role) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  atk_object_set_role(gtk_widget_get_accessible(label), role);
  return label;
}

GtkWidget* named(GtkWidget* widget, const char* accessibleName) {
  atk_object_set_name(gtk_widget_get_accessible(widget), accessibleName);
  return widget;
}

// A list whose rows carry their text, as a list of items reads out on a desktop: the row is
// named and its visible label is only decoration.
GtkWidget* makeList() {
  GtkWidget* list = gtk_list_box_new();
  const char* items[] = {"Alpha", "Beta", "Gamma"};
  for (size_t i = 0; i < G_N_ELEMENTS(items); ++i) {
    GtkWidget* row = gtk_list_box_row_new();
    GtkWidget* label = gtk_label_new(items[i]);
    atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_FILLER);
    gtk_container_add(GTK_CONTAINER(row), label);
    gtk_container_add(GTK_CONTAINER(list), named(row, items[i]));
  }
  return list;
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

void fill(GtkBox* box) {
  gtk_box_pack_start(box, labelWithRole("Capture Heading", ATK_ROLE_HEADING), FALSE, FALSE, 0);
  gtk_box_pack_start(box, labelWithRole("First paragraph of text.", ATK_ROLE_PARAGRAPH), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(box, labelWithRole("Second paragraph.", ATK_ROLE_PARAGRAPH), FALSE, FALSE, 0);

  GtkWidget* name = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(name), "entry text");
  gtk_box_pack_start(box, named(name, "Name"), FALSE, FALSE, 0);

  GtkWidget* secret = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(secret), FALSE);
  gtk_entry_set_text(GTK_ENTRY(secret), SECRET);
  gtk_box_pack_start(box, named(secret, "Password"), FALSE, FALSE, 0);

  gtk_box_pack_start(box, gtk_button_new_with_label("Save"), FALSE, FALSE, 0);
  gtk_box_pack_start(box, gtk_button_new_with_label("Cancel"), FALSE, FALSE, 0);

  GtkWidget* check = gtk_check_button_new_with_label("Remember me");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  gtk_box_pack_start(box, check, FALSE, FALSE, 0);

  gtk_box_pack_start(box, makeList(), FALSE, FALSE, 0);

  GtkWidget* hidden = gtk_label_new("Hidden text");
  gtk_widget_set_no_show_all(hidden, TRUE);
  gtk_box_pack_start(box, hidden, FALSE, FALSE, 0);

  gtk_box_pack_start(box, makeOffWindowArea(), FALSE, FALSE, 0);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), WINDOW_TITLE);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 520);
  gtk_window_move(GTK_WINDOW(window), 40, 40);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  fill(GTK_BOX(box));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
