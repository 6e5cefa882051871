#pragma once
// The desktop client shell: a main window with the shell's menus, the
// screen of the loadable module as a child window, and the host services
// drawn with Qt widgets. Returns the program's exit status.
namespace gui {
int RunDesktop(int argc, char** argv);
// The look of the shell's windows (style, the standard dialog font), once
// the application object exists.
void PrepareApplication();
}
