#!/usr/bin/python3
"""A GTK 3 Open dialog showing a folder of many files: a long list for winscribe to capture.

    open_dialog.py APPLICATION_ID FOLDER

The application registers APPLICATION_ID, which the desktop reports as its bundle identifier,
and shows one file-chooser dialog on FOLDER. It quits when the dialog is closed.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    application_id, folder = sys.argv[1], sys.argv[2]
    app = Gtk.Application(application_id=application_id)

    def on_activate(application):
        dialog = Gtk.FileChooserDialog(title="Open", action=Gtk.FileChooserAction.OPEN)
        dialog.add_button("_Cancel", Gtk.ResponseType.CANCEL)
        dialog.add_button("_Open", Gtk.ResponseType.ACCEPT)
        dialog.set_default_size(900, 700)
        dialog.set_current_folder(folder)
        application.add_window(dialog)
        dialog.connect("response", lambda d, _response: d.destroy())
        dialog.show_all()

    app.connect("activate", on_activate)
    # GApplication would read the arguments as files to open.
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
