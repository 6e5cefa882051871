#pragma once
// What the desktop tests share: the Qt application on the offscreen
// platform (set up once for the program), the reference server on a freshly
// seeded database, the shell window with the desktop host installed, and a
// script of answers for the modal windows that operator actions open.
//
//   guitest::Desktop desk;
//   guitest::ModalScript answers;
//   answers.Expect("the deletion question", [](QWidget& box) { guitest::ClickButton(box, "&Sim"); });
//   QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
//   EXPECT_TRUE(answers.Done());
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace gui {
class DesktopShell;
}

namespace guitest {

// The reference application server on a freshly seeded database.
class AppServer {
public:
    AppServer();    // seeds and starts it; Ok() tells whether it listens
    ~AppServer();   // stops it
    bool Ok() const { return port_ > 0; }
    // Stops it now: the shell's next call finds no server.
    void Stop();
    int Port() const { return port_; }
    std::string DbPath() const;
    const std::string& Log() const { return log_; }

private:
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    std::string log_;
};

// The shell's main window, shown, with the desktop host installed.
class Desktop {
public:
    Desktop();
    ~Desktop();   // closes the windows, unloads the module, uninstalls the host
    gui::DesktopShell& Shell() { return *shell_; }
    // The client area of a child window, by the name of its form.
    QWidget* Client(const std::string& formName) const;
    template <class W>
    W* Find(const std::string& formName, const std::string& controlName) const {
        QWidget* client = Client(formName);
        return client ? client->findChild<W*>(QString::fromStdString(controlName)) : nullptr;
    }

private:
    std::unique_ptr<gui::DesktopShell> shell_;
};

// Answers modal windows in the order they appear. A window that appears
// with no step left fails the test and is closed.
class ModalScript {
public:
    ModalScript();
    ~ModalScript();   // steps never used fail the test
    void Expect(std::string what, std::function<void(QWidget&)> step);
    bool Done() const { return steps_.empty(); }

private:
    void Poll();
    struct Step {
        std::string what;
        std::function<void(QWidget&)> run;
    };
    std::deque<Step> steps_;
    QTimer timer_;
    QPointer<QWidget> handled_;
};

// Lets queued events run (layouts, deferred deletions).
void Settle();
// A left click in the middle of the widget (or at a point of it).
void Click(QWidget* widget, QPoint at = {});
// The text of a message box.
QString MessageText(QWidget& box);
// Clicks the button of a dialog whose text is the one given.
void ClickButton(QWidget& dialog, const QString& text);
// A window manager gives the activation back to the window under a menu or
// a dialog that closed; the offscreen platform leaves it on the closed one.
// This gives it back: to the open modal dialog, else the shell.
void GiveBackActivation();
// The widget that takes the keys now: the open menu, else the focused
// widget, else the active window.
QWidget* KeyboardTarget();
// A key pressed where the keyboard's input goes (KeyboardTarget).
void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Opens the combo box's list and clicks the entry with the text.
void ChooseInCombo(QComboBox& combo, const QString& text);
// Saves the widget as screenshots/NAME.png in the build folder, with the
// windows over it (an open menu) drawn where they stand.
void SaveScreenshot(QWidget& widget, const std::string& name, const std::vector<QWidget*>& over = {});

}  // namespace guitest
