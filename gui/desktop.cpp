#include "gui/desktop.h"

#include <QApplication>
#include <QStyleFactory>

#include "gui/desktophost.h"
#include "gui/desktopshell.h"
#include "gui/style.h"
#include "platform/host.h"

namespace gui {

void PrepareApplication() {
    QApplication::setApplicationDisplayName(QStringLiteral("ERP"));
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    // The standard dialog font of the screens.
    QApplication::setFont(FontOf(plat::TFont{}));
}

int RunDesktop(int argc, char** argv) {
    QApplication app(argc, argv);
    PrepareApplication();

    DesktopShell shell;
    plat::SetHost(&shell.Host());
    shell.show();
    const int status = app.exec();
    shell.Shutdown();
    plat::SetHost(nullptr);
    return status;
}

}  // namespace gui
