// A GTK 3 window with a little over two thousand accessible objects for the read benchmark:
// sections of rows, each row a label, buttons and check boxes, all inside a scrolled area.

#include <gtk/gtk.h>

#include <string>

namespace qc {

namespace {
// These set the object count: 40 * 5 rows of one label, four buttons and four check boxes give
// 1800 widgets; 200 row boxes, 40 frames and 40 inner boxes bring it to 2080.
constexpr int SECTIONS = 40;
constexpr int ROWS = 5;
constexpr int PER_ROW = 4;

// The returned frame has a floating reference, which the box it is packed into takes over, so the
// caller has nothing to release.
GtkWidget* section(int index) {
  GtkWidget* frame = gtk_frame_new(("Section " + std::to_string(index)).c_str());
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  for (int row = 0; row < ROWS; ++row) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    std::string tag = std::to_string(index) + "." + std::to_string(row);
    gtk_box_pack_start(GTK_BOX(line), gtk_label_new(("Row " + tag).c_str()), FALSE, FALSE, 0);
    for (int i = 0; i < PER_ROW; ++i) {
      // Names are unique across the window: section 3, row 2, position 1 gives "Button 3.2.1" and
      // "Check 3.2.1".
      std::string name = tag + "." + std::to_string(i);
      gtk_box_pack_start(GTK_BOX(line), gtk_button_new_with_label(("Button " + name).c_str()), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(line), gtk_check_button_new_with_label(("Check " + name).c_str()), FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(rows), line, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(frame), rows);
  return frame;
}
}  // namespace

}  // namespace qc

using namespace qc;

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Read benchmark");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
  // Without this, closing the window would leave `gtk_main` running and the process alive.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget* sections = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  for (int i = 0; i < SECTIONS; ++i) gtk_box_pack_start(GTK_BOX(sections), section(i), FALSE, FALSE, 0);
  // A box cannot scroll by itself, so GTK puts a viewport between it and the scrolled window.
  gtk_container_add(GTK_CONTAINER(scrolled), sections);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  // GTK 3 widgets start hidden; this shows the whole tree, so it comes after everything is packed.
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
