/*
 * Runs the GUI tests against a real server process and a real desktop window, without a screen. A
 * global test environment creates the one QApplication before the tests start; AppServer seeds a
 * database and serves it on a free port, and Desktop shows the shell and installs its host. Modal
 * windows block the code that opens them, so ModalScript must have its steps queued beforehand and
 * runs them from a timer. The free functions send mouse and key events and first make sure that
 * the right window is active, because the offscreen platform has no window manager to do so.
 */
#include "gui_harness.h"

#include <sys/prctl.h>

#include <csignal>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

#include "gui/desktop.h"
#include "gui/desktophost.h"
#include "gui/desktopshell.h"
#include "platform/host.h"

namespace guitest {

namespace {

// One application object for the whole program, on the offscreen platform.
class QtEnvironment : public testing::Environment {
public:
    // Qt picks its platform while QApplication is constructed, so the variable must be set before.
    // A value already in the environment wins, which lets the tests run on a visible screen.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        gui::PrepareApplication();
        // A caret that does not blink keeps the screenshots the same from run to run.
        QApplication::setCursorFlashTime(0);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps referring to argc and argv for its whole life, so they are members and
    // not locals of SetUp.
    int argc_ = 1;
    char name_[9] = "test_gui";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new QtEnvironment);

QString Bin(const char* program) { return QStringLiteral(SUP_BIN_DIR "/") + QLatin1String(program); }

}  // namespace

// ---- AppServer

AppServer::AppServer() {
    QProcess seed;
    seed.setProcessChannelMode(QProcess::MergedChannels);
    // Seeding is a separate run that must end before the server opens the same database file.
    seed.start(Bin("appserver"), {"seed", "--db", QString::fromStdString(DbPath())});
    if (!seed.waitForFinished(60000) || seed.exitCode() != 0) {
        // The port is left unset and the log holds the output, with standard error merged in.
        log_ = "seed failed: " + seed.readAll().toStdString();
        return;
    }
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server dies with the test, even when the test crashes.
    server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide. The number chosen is read from the server's output.
    server_.start(Bin("appserver"), {"serve", "--db", QString::fromStdString(DbPath()), "--port", "0"});
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    // Up to 200 waits of 100 ms, about 20 seconds. The output is collected across rounds because
    // the announcement may arrive in pieces.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        server_.waitForReadyRead(100);
        out += server_.readAllStandardOutput();
        if (const auto match = listening.match(QString::fromUtf8(out)); match.hasMatch())
            port_ = match.captured(1).toInt();
        // Checked after reading, so the last words of a server that exited early still reach the
        // log.
        if (server_.state() == QProcess::NotRunning) break;
    }
    if (port_ == 0) log_ = "server did not start: " + out.toStdString();
}

AppServer::~AppServer() { Stop(); }

// Asks the server to end and kills it if it has not done so within 5 seconds. A second call
// returns at once, so the destructor may follow an explicit Stop.
void AppServer::Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(2000);
}

std::string AppServer::DbPath() const { return dir_.filePath(QStringLiteral("sup09401.db")).toStdString(); }

// ---- Desktop

Desktop::Desktop() : shell_(std::make_unique<gui::DesktopShell>()) {
    // The host belongs to the shell, so it is installed only once the shell exists and, at the
    // end, removed before the shell is destroyed.
    plat::SetHost(&shell_->Host());
    shell_->show();
    shell_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(shell_.get()));
    Settle();
}

Desktop::~Desktop() {
    // Shutdown runs while the host is still installed; only then is the global pointer cleared and
    // the shell deleted.
    shell_->Shutdown();
    plat::SetHost(nullptr);
    shell_.reset();
    Settle();
}

// Looks the form up by its Qt object name and gives null when there is none.
QWidget* Desktop::Client(const std::string& formName) const {
    return shell_->findChild<QWidget*>(QString::fromStdString(formName));
}

// ---- ModalScript

ModalScript::ModalScript() {
    timer_.setInterval(10);
    // A modal window runs its own event loop inside the call that opened it. The timer keeps
    // firing in that loop, which is how a step can act while the test's own code is blocked.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

ModalScript::~ModalScript() {
    timer_.stop();
    // Steps still queued belong to windows that never opened; without this a missing dialog would
    // go unnoticed.
    for (const Step& step : steps_) ADD_FAILURE() << "expected a modal window that never came: " << step.what;
}

void ModalScript::Expect(std::string what, std::function<void(QWidget&)> step) {
    steps_.push_back({std::move(what), std::move(step)});
}

void ModalScript::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A window already handled is skipped, since it may still be active on the next ticks, 10 ms
    // apart.
    if (!modal || modal == handled_ || !modal->isVisible()) return;
    handled_ = modal;
    if (steps_.empty()) {
        ADD_FAILURE() << "unexpected modal window \"" << modal->windowTitle().toStdString()
                      << "\": " << MessageText(*modal).toStdString();
        // Closing the unexpected window ends its event loop, so the test fails instead of hanging.
        modal->close();
        return;
    }
    Step step = std::move(steps_.front());
    // The step leaves the queue before it runs, so the destructor does not also report it as a
    // window that never came.
    steps_.pop_front();
    // The step may close and delete the window; QPointer then turns null, where a plain pointer
    // would dangle.
    QPointer<QWidget> window = modal;
    step.run(*modal);
    // A step that stopped early must not leave the test waiting.
    if (window && window->isVisible()) {
        ADD_FAILURE() << "the window of \"" << step.what << "\" stayed open";
        window->close();
    }
}

// ---- helpers

void Settle() {
    // Processing events does not by itself carry out every deleteLater, so those deletions are
    // sent explicitly. Several rounds are made because handling one event can post others.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void Click(QWidget* widget, QPoint at) {
    ASSERT_NE(widget, nullptr);
    // The window manager gives the window back once a dialog over it closed;
    // the offscreen platform has none.
    if (QWidget* window = widget->window(); !window->isActiveWindow() && window->windowType() != Qt::Popup) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // A null point, which is also (0, 0), stands for the centre, so the exact top left corner
    // cannot be asked for.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

QString MessageText(QWidget& box) {
    if (auto* message = qobject_cast<QMessageBox*>(&box)) return message->text();
    return box.windowTitle();
}

void ClickButton(QWidget& dialog, const QString& text) {
    // The text must match exactly, including any ampersand that marks a shortcut, and hidden
    // buttons are passed over.
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button \"" << text.toStdString() << "\" in " << dialog.windowTitle().toStdString();
    // Lets a modal dialog's loop end after the failure.
    dialog.close();
}

void GiveBackActivation() {
    // An open popup takes the keys itself, and activating another window could close it.
    if (QApplication::activePopupWidget()) return;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    // A modal dialog comes first, because it blocks the windows below it; only without one is a
    // visible main window chosen.
    QWidget* window = QApplication::activeModalWidget();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!window && top->isVisible() && qobject_cast<QMainWindow*>(top)) window = top;
    if (!window) return;
    window->activateWindow();
    // Qt counts the window under a closed menu active already; the widgets'
    // focus comes back with the activation itself.
    EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
}

// Follows the order in which Qt delivers keys: the open popup, then the focused widget, then the
// active window. May be null when there is none of them.
QWidget* KeyboardTarget() {
    GiveBackActivation();
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    return QApplication::activeWindow();
}

void Press(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = KeyboardTarget();
    ASSERT_NE(target, nullptr) << "no window takes the keys";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void ChooseInCombo(QComboBox& combo, const QString& text) {
    const int index = combo.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo.showPopup();
    // A release right after the list opened counts as the opening click.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QAbstractItemView* list = combo.view();
    // Cut to the visible part of the list, so that the centre of a partly hidden entry still lies
    // where a click can land.
    const QRect entry = list->visualRect(list->model()->index(index, 0)).intersected(list->viewport()->rect());
    Click(list->viewport(), entry.center());
    Settle();
}

// Into the build folder: a test run never changes the checkout. The shots in
// docs/screenshots are copied from there when the window changes.
void SaveScreenshot(QWidget& widget, const std::string& name, const std::vector<QWidget*>& over) {
    const QString dir = QStringLiteral(SUP_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + ".png";
    QPixmap shot = widget.grab();
    {
        QPainter painter(&shot);
        // Grabbing a widget leaves out other top-level windows, so dialogs and popups are painted
        // on top, in the given order. Their screen position is converted to the widget's
        // coordinates, and null entries are skipped.
        for (QWidget* window : over)
            if (window) painter.drawPixmap(widget.mapFromGlobal(window->mapToGlobal(QPoint(0, 0))), window->grab());
    }
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

}  // namespace guitest
