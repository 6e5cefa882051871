#include "gui/desktop.h"

#include <QApplication>
#include <QStyleFactory>

#include "gui/desktophost.h"
#include "gui/desktopshell.h"
#include "gui/style.h"
#include "platform/host.h"
#include "shell/morvane.h"

namespace gui {

void PrepareApplication() {
    QApplication::setApplicationDisplayName(QStringLiteral("ERP"));
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    // The standard dialog font of the screens.
    QApplication::setFont(FontOf(plat::TFont{}));
}

int RunDesktop(int argc, char** argv) {
    // Before the application object: Qt reads the factor once, at its start.
    // The setting wins over QT_SCALE_FACTOR from the environment.
    if (const std::optional<double> scale = Morvane::UiScale())
        qputenv("QT_SCALE_FACTOR", QByteArray::number(*scale));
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
